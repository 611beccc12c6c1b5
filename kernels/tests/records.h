// Texture records of kernel tests, laid out as the GPU library lays them out, over arrays of
// the raw layer.
#pragma once

#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace morvanta::kernels::test {

// Host side of a 2D texture as kernels receive it: 96 bytes with the objects at fixed offsets.
struct Texture2D {
  // The tests pass a pointer to these bytes as a kernel argument, so the layout must match byte
  // for byte. Bytes the constructor doesn't write stay zero.
  unsigned char record[96] = {};
  cudaArray_t array = nullptr;
  cudaTextureObject_t texture = 0;
  cudaSurfaceObject_t surface = 0;
  // elem is the array's bytes per texel, taken from the first channel's bits times four channels:
  // 32 bits gives 16, 16 bits gives 8. It sizes the copies and can differ from texel_size: half
  // textures may pass 16 there while elem is 8.
  std::size_t width = 0, height = 0, elem = 0;

  Texture2D(std::size_t w, std::size_t h, cudaChannelFormatDesc desc, bool half, std::size_t texel_size)
      : width(w), height(h), elem(std::size_t(desc.x / 8) * 4) {
    // The load/store flag is required for the surface object created on this array below. EXPECT
    // is used because ASSERT returns from the function, which a constructor doesn't allow.
    EXPECT_EQ(cudaSuccess, cudaMallocArray(&array, &desc, w, h, cudaArraySurfaceLoadStore));
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    EXPECT_EQ(cudaSuccess, cudaCreateSurfaceObject(&surface, &res));
    cudaTextureDesc td{};
    // Mirror addressing works only with normalized coordinates, so it depends on normalizedCoords
    // below.
    td.addressMode[0] = td.addressMode[1] = cudaAddressModeMirror;
    // Linear filtering needs float texels; integer channels read as their element type must use
    // point sampling.
    td.filterMode = (desc.f == cudaChannelFormatKindFloat) ? cudaFilterModeLinear : cudaFilterModePoint;
    td.readMode = cudaReadModeElementType;
    td.normalizedCoords = 1;
    EXPECT_EQ(cudaSuccess, cudaCreateTextureObject(&texture, &res, &td, nullptr));
    // Widened to 64 bits because each field is copied into the record as exactly 8 bytes.
    const std::uint64_t w64 = w, h64 = h, ts = texel_size, mem = reinterpret_cast<std::uintptr_t>(array);
    std::memcpy(record + 8, &texture, 8);
    std::memcpy(record + 16, &surface, 8);
    std::memcpy(record + 24, &w64, 8);
    std::memcpy(record + 32, &h64, 8);
    record[40] = 1;
    // Half bits may sit in an unsigned 16-bit array, so the channel description alone can't tell
    // them from integers.
    record[41] = half ? 1 : 0;
    std::memcpy(record + 48, &ts, 8);
    std::memcpy(record + 56, &mem, 8);
  }
  ~Texture2D() {
    // The objects refer to the array, so they go before it.
    cudaDestroyTextureObject(texture);
    cudaDestroySurfaceObject(surface);
    cudaFreeArray(array);
  }
  // A copy would destroy the same handles twice.
  Texture2D(const Texture2D&) = delete;
  Texture2D& operator=(const Texture2D&) = delete;
  template <class T>
  void upload(const std::vector<T>& texels) {
    // T must be elem bytes wide and texels must hold width * height entries, row by row without
    // padding.
    ASSERT_EQ(cudaSuccess, cudaMemcpy2DToArray(array, 0, 0, texels.data(), width * elem, width * elem, height,
                                               cudaMemcpyHostToDevice));
  }
  template <class T>
  std::vector<T> download() const {
    std::vector<T> out(width * height);
    EXPECT_EQ(cudaSuccess, cudaMemcpy2DFromArray(out.data(), width * elem, array, 0, 0, width * elem, height,
                                                 cudaMemcpyDeviceToHost));
    return out;
  }
};

// Host side of a 3D texture as kernels receive it: 104 bytes, float RGBA texels.
struct Texture3D {
  unsigned char record[104] = {};
  cudaArray_t array = nullptr;
  cudaTextureObject_t texture = 0;
  cudaSurfaceObject_t surface = 0;

  Texture3D(std::size_t w, std::size_t h, std::size_t d) {
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    // For arrays the extent counts texels, not bytes.
    EXPECT_EQ(cudaSuccess, cudaMalloc3DArray(&array, &desc, make_cudaExtent(w, h, d), cudaArraySurfaceLoadStore));
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    EXPECT_EQ(cudaSuccess, cudaCreateSurfaceObject(&surface, &res));
    cudaTextureDesc td{};
    td.addressMode[0] = td.addressMode[1] = td.addressMode[2] = cudaAddressModeMirror;
    td.filterMode = cudaFilterModeLinear;
    td.readMode = cudaReadModeElementType;
    td.normalizedCoords = 1;
    EXPECT_EQ(cudaSuccess, cudaCreateTextureObject(&texture, &res, &td, nullptr));
    const std::uint64_t w64 = w, h64 = h, d64 = d, ts = 16, mem = reinterpret_cast<std::uintptr_t>(array);
    std::memcpy(record + 8, &texture, 8);
    std::memcpy(record + 16, &surface, 8);
    std::memcpy(record + 24, &w64, 8);
    std::memcpy(record + 32, &h64, 8);
    // Depth takes offset 40, which moves the fields after it 8 bytes further than in the 2D
    // record: the flag to 48, texel size to 56, array to 64.
    std::memcpy(record + 40, &d64, 8);
    record[48] = 1;
    std::memcpy(record + 56, &ts, 8);
    std::memcpy(record + 64, &mem, 8);
  }
  ~Texture3D() {
    cudaDestroyTextureObject(texture);
    cudaDestroySurfaceObject(surface);
    cudaFreeArray(array);
  }
  Texture3D(const Texture3D&) = delete;
  Texture3D& operator=(const Texture3D&) = delete;
};

// The bundle's kernel module, loaded into the primary context of device 0.
class KernelModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CUDA_SUCCESS, cuInit(0));
    // The runtime API also uses the primary context, so arrays and textures made with cuda calls
    // are visible to kernels launched through cu calls.
    ASSERT_EQ(CUDA_SUCCESS, cuDevicePrimaryCtxRetain(&ctx_, 0));
    ASSERT_EQ(CUDA_SUCCESS, cuCtxPushCurrent(ctx_));
    path_ = std::string(std::getenv("MORVANTA_INSTALLATION_PATH")) + "/Contents/Resources/default.fatbin";
    ASSERT_EQ(CUDA_SUCCESS, cuModuleLoad(&module_, path_.c_str())) << path_;
  }
  void TearDown() override {
    // Unloading needs the module's context current, so it comes before the pop.
    cuModuleUnload(module_);
    cuCtxPopCurrent(nullptr);
  }

  CUcontext ctx_ = nullptr;
  CUmodule module_ = nullptr;
  std::string path_;
};

}  // namespace morvanta::kernels::test
