// kernel_morvanta_pass through the raw layer, with texture records laid out as the GPU
// library lays them out.
#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records.h"

namespace {

using morvanta::kernels::test::Texture2D;

class PassKernel : public morvanta::kernels::test::KernelModule {
 protected:
  void SetUp() override {
    KernelModule::SetUp();
    ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&pass_, module_, "kernel_morvanta_pass"));
  }
  // The launch shape the GPU library uses: 16 x 16 blocks over the destination.
  CUresult run(Texture2D& src, Texture2D& dst) {
    void* params[] = {src.record, dst.record};
    const unsigned gx = unsigned(dst.width + 15) / 16, gy = unsigned(dst.height + 15) / 16;
    return cuLaunchKernel(pass_, gx, gy, 1, 16, 16, 1, 0, nullptr, params, nullptr);
  }

  CUfunction pass_ = nullptr;
};

TEST_F(PassKernel, TakesTwoTextureRecords) {
  for (size_t i = 0; i < 2; ++i) {
    size_t offset = 0, size = 0;
    ASSERT_EQ(CUDA_SUCCESS, cuFuncGetParamInfo(pass_, i, &offset, &size));
    EXPECT_EQ(96 * i, offset);
    EXPECT_EQ(96u, size);
  }
  size_t offset = 0, size = 0;
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuFuncGetParamInfo(pass_, 2, &offset, &size));
}

TEST_F(PassKernel, CopiesFloatTexturesExactly) {
  // An odd size, so that the last blocks hang over the edges.
  const std::size_t w = 37, h = 21;
  std::vector<float4> texels(w * h);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-1e6f, 1e6f);
  for (auto& t : texels) t = float4{any(rng), any(rng), any(rng), any(rng)};
  Texture2D src(w, h, cudaCreateChannelDesc<float4>(), false, 16);
  Texture2D dst(w, h, cudaCreateChannelDesc<float4>(), false, 16);
  src.upload(texels);
  ASSERT_EQ(CUDA_SUCCESS, run(src, dst));
  const auto got = dst.download<float4>();
  ASSERT_EQ(0, std::memcmp(texels.data(), got.data(), texels.size() * sizeof(float4)));
}

TEST_F(PassKernel, ConvertsBetweenRecordFormats) {
  const std::size_t w = 3, h = 2;
  // 1, -2, 0.5, 0 as half bits, in every texel.
  std::vector<ushort4> halves(w * h, ushort4{0x3c00, 0xc000, 0x3800, 0x0000});
  Texture2D half_src(w, h, cudaCreateChannelDesc<ushort4>(), true, 16);
  Texture2D float_dst(w, h, cudaCreateChannelDesc<float4>(), false, 16);
  half_src.upload(halves);
  ASSERT_EQ(CUDA_SUCCESS, run(half_src, float_dst));
  for (const auto& t : float_dst.download<float4>()) {
    EXPECT_EQ(1.0f, t.x);
    EXPECT_EQ(-2.0f, t.y);
    EXPECT_EQ(0.5f, t.z);
    EXPECT_EQ(0.0f, t.w);
  }
  // Floats into 8 bits: scaled, rounded and clamped.
  Texture2D bytes_dst(w, h, cudaCreateChannelDesc<uchar4>(), false, 4);
  ASSERT_EQ(CUDA_SUCCESS, run(float_dst, bytes_dst));
  for (const auto& t : bytes_dst.download<uchar4>()) {
    EXPECT_EQ(255, t.x);
    EXPECT_EQ(0, t.y);
    EXPECT_EQ(128, t.z);
    EXPECT_EQ(0, t.w);
  }
  // Floats into a half record, and back.
  Texture2D half_dst(w, h, cudaCreateChannelDesc<ushort4>(), true, 16);
  ASSERT_EQ(CUDA_SUCCESS, run(float_dst, half_dst));
  for (const auto& t : half_dst.download<ushort4>()) {
    EXPECT_EQ(0x3c00, t.x);
    EXPECT_EQ(0xc000, t.y);
  }
}

TEST_F(PassKernel, ResamplesAnotherSizeBilinearly) {
  Texture2D src(2, 2, cudaCreateChannelDesc<float4>(), false, 16);
  src.upload(std::vector<float4>{{0, 0, 0, 1}, {4, 0, 0, 1}, {8, 0, 0, 1}, {12, 0, 0, 1}});
  Texture2D dst(4, 4, cudaCreateChannelDesc<float4>(), false, 16);
  ASSERT_EQ(CUDA_SUCCESS, run(src, dst));
  const auto got = dst.download<float4>();
  // Destination texel (1, 1) lies a quarter of the way from source texel (0, 0) to (1, 1).
  EXPECT_EQ(3.0f, got[1 * 4 + 1].x);
  EXPECT_EQ(9.0f, got[2 * 4 + 2].x);
  EXPECT_EQ(0.0f, got[0].x) << "mirrored at the edge";
  EXPECT_EQ(1.0f, got[5].w);
}

}  // namespace
