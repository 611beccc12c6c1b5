// Kernels with a row routine give what their threads give: every such kernel is launched on
// the same texels twice, once through its row routine and once thread by thread, in every
// texture format, at sizes that are not whole blocks, with a source of another size, and in
// place. A row routine that read or wrote the wrong texels, converted a format differently or
// mishandled the row's end would show here.
#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "morvanta/cuda_cpu/testing.h"
#include "records.h"

namespace {

using morvanta::kernels::test::Texture2D;
using morvanta::kernels::test::Texture3D;

struct Format {
  const char* name;
  cudaChannelFormatDesc desc;
  bool half;
  std::size_t texel_size;
};

const std::vector<Format>& formats() {
  static const std::vector<Format> all = {
      {"float", cudaCreateChannelDesc<float4>(), false, 16},
      {"half", cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindFloat), true, 16},
      {"unorm16", cudaCreateChannelDesc<ushort4>(), false, 8},
      {"unorm8", cudaCreateChannelDesc<uchar4>(), false, 4},
  };
  return all;
}

float half_to_float(std::uint16_t h) {
  const int e = (h >> 10) & 0x1f, m = h & 0x3ff;
  const float sign = (h & 0x8000) ? -1.0f : 1.0f;
  if (e == 0) return sign * std::ldexp(float(m), -24);
  if (e == 31) return m ? NAN : sign * INFINITY;
  return sign * std::ldexp(float(m | 0x400), e - 25);
}

std::uint16_t float_to_half(float f) {  // round toward zero: the test only needs plausible values
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint16_t sign = std::uint16_t((x >> 16) & 0x8000);
  const int e = int((x >> 23) & 0xff) - 127 + 15;
  if (e <= 0) return sign;
  if (e >= 31) return std::uint16_t(sign | 0x7c00);
  return std::uint16_t(sign | (e << 10) | ((x >> 13) & 0x3ff));
}

// Texels as floats, whatever the format.
std::vector<float> values_of(const Texture2D& t, const Format& f) {
  std::vector<float> out;
  const std::size_t n = t.width * t.height * 4;
  if (f.texel_size == 16 && !f.half) {
    for (const float4& v : t.download<float4>()) out.insert(out.end(), {v.x, v.y, v.z, v.w});
  } else if (f.half) {
    for (const ushort4& v : t.download<ushort4>())
      out.insert(out.end(), {half_to_float(v.x), half_to_float(v.y), half_to_float(v.z), half_to_float(v.w)});
  } else if (f.texel_size == 8) {
    for (const ushort4& v : t.download<ushort4>())
      out.insert(out.end(), {v.x / 65535.0f, v.y / 65535.0f, v.z / 65535.0f, v.w / 65535.0f});
  } else {
    for (const uchar4& v : t.download<uchar4>())
      out.insert(out.end(), {v.x / 255.0f, v.y / 255.0f, v.z / 255.0f, v.w / 255.0f});
  }
  EXPECT_EQ(n, out.size());
  return out;
}

// Code values over the working range and beyond, with a few non-finite ones.
void fill(Texture2D& t, const Format& f, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> code(-0.3f, 1.4f);
  const std::size_t n = t.width * t.height;
  std::vector<float> v(n * 4);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = code(rng);
  if (f.texel_size == 16 && !f.half) {
    v[1] = NAN;
    v[6] = INFINITY;
    v[9] = -INFINITY;
    v[12] = 3.0e38f;
  }
  if (f.texel_size == 16 && !f.half) {
    std::vector<float4> texels(n);
    std::memcpy(texels.data(), v.data(), v.size() * 4);
    t.upload(texels);
  } else if (f.half) {
    std::vector<ushort4> texels(n);
    for (std::size_t i = 0; i < n; ++i)
      texels[i] = ushort4{float_to_half(v[4 * i]), float_to_half(v[4 * i + 1]), float_to_half(v[4 * i + 2]),
                          float_to_half(v[4 * i + 3])};
    t.upload(texels);
  } else if (f.texel_size == 8) {
    std::vector<ushort4> texels(n);
    for (auto& x : texels) x = ushort4{std::uint16_t(rng()), std::uint16_t(rng()), std::uint16_t(rng()), std::uint16_t(rng())};
    t.upload(texels);
  } else {
    std::vector<uchar4> texels(n);
    for (auto& x : texels)
      x = uchar4{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    t.upload(texels);
  }
}

// One kernel's parameters after the source and destination records.
struct Case {
  const char* kernel;
  std::function<std::vector<std::vector<unsigned char>>()> extra;
};

template <class T>
std::vector<unsigned char> bytes_of(const T& v) {
  std::vector<unsigned char> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

class RowRoutines : public morvanta::kernels::test::KernelModule {
 protected:
  void TearDown() override {
    morvanta::cuda_cpu::testing::set_row_routines(true);
    for (void* p : buffers_) cudaFree(p);
    KernelModule::TearDown();
  }

  const float* device_floats(const std::vector<float>& v) {
    void* p = nullptr;
    EXPECT_EQ(cudaSuccess, cudaMalloc(&p, v.size() * 4));
    EXPECT_EQ(cudaSuccess, cudaMemcpy(p, v.data(), v.size() * 4, cudaMemcpyHostToDevice));
    buffers_.push_back(p);
    return static_cast<const float*>(p);
  }

  void launch(const char* kernel, const Texture2D& source, const Texture2D& destination,
              const std::vector<std::vector<unsigned char>>& extra, bool rows) {
    morvanta::cuda_cpu::testing::set_row_routines(rows);
    CUfunction f = nullptr;
    ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, module_, kernel));
    std::vector<std::vector<unsigned char>> args = {
        std::vector<unsigned char>(source.record, source.record + 96),
        std::vector<unsigned char>(destination.record, destination.record + 96)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<void*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    const unsigned bx = 16, by = 8;
    const unsigned gx = unsigned((destination.width + bx - 1) / bx), gy = unsigned((destination.height + by - 1) / by);
    ASSERT_EQ(CUDA_SUCCESS, cuLaunchKernel(f, gx, gy, 1, bx, by, 1, 0, nullptr, pointers.data(), nullptr));
    ASSERT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
  }

  // The kernel through rows and through threads, on fresh copies of the same texels.
  void compare(const Case& c, const Format& f, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh,
               bool in_place) {
    SCOPED_TRACE(std::string(c.kernel) + " " + f.name + " source " + std::to_string(sw) + "x" + std::to_string(sh) +
                 " destination " + std::to_string(dw) + "x" + std::to_string(dh) + (in_place ? " in place" : ""));
    std::vector<float> results[2];
    for (int rows = 0; rows < 2; ++rows) {
      Texture2D source(sw, sh, f.desc, f.half, f.texel_size);
      Texture2D destination(dw, dh, f.desc, f.half, f.texel_size);
      fill(source, f, 7);
      fill(destination, f, 11);
      launch(c.kernel, in_place ? destination : source, destination, c.extra(), rows == 1);
      results[rows] = values_of(destination, f);
    }
    const float step = f.texel_size == 4 ? 1.0f / 255.0f : (f.texel_size == 8 && !f.half ? 1.0f / 65535.0f : 0.0f);
    const float relative = f.half ? 1.0e-3f : 2.0e-6f;
    int reported = 0;
    for (std::size_t i = 0; i < results[0].size() && reported < 5; ++i) {
      const float a = results[0][i], b = results[1][i];
      if (std::isnan(a) && std::isnan(b)) continue;
      const bool same = a == b || std::fabs(a - b) <= step + relative * std::fmax(1.0f, std::fabs(a));
      if (!same) {
        ++reported;
        ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": threads " << a << ", rows " << b;
      }
    }
  }

  std::vector<void*> buffers_;
};

TEST_F(RowRoutines, GiveWhatTheThreadsGive) {
  // A table that is not the identity: rows must read the same cells.
  Texture3D table(17, 17, 17);
  {
    std::vector<float4> cells(17 * 17 * 17);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.1f, 1.2f);
    for (auto& c : cells) c = float4{u(rng), u(rng), u(rng), 1.0f};
    cudaMemcpy3DParms p{};
    p.srcPtr = make_cudaPitchedPtr(cells.data(), 17 * 16, 17, 17);
    p.dstArray = table.array;
    p.extent = make_cudaExtent(17, 17, 17);
    p.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaSuccess, cudaMemcpy3D(&p));
  }
  struct TransferA {
    unsigned char enabled, reserved[3];
    float values[6];
  };
  struct TransferB {
    unsigned char enabled, reserved[3];
    float values[10];
  };
  const TransferA rec709{1, {}, {1.0f / 0.45f, 0.081f, 1.0f / 1.099f, 0.099f / 1.099f, 1.0f, 0.0f}};
  const TransferB acescct{1, {}, {1.0f / 17.52f, 9.72f / 17.52f, 0.0f, 0.0078125f, 10.5402377f, 0, 0, 0, 0, 0}};
  float forward[16] = {0.9f, 0.05f, 0.02f, 0, 0.08f, 0.9f, 0.03f, 0, 0.02f, 0.05f, 0.95f, 0, 0.01f, -0.01f, 0, 1};
  float inverse[16] = {1.1f, -0.05f, -0.02f, 0, -0.08f, 1.1f, -0.03f, 0, -0.02f, -0.05f, 1.05f, 0, 0, 0, 0, 1};
  std::vector<unsigned char> table_record(table.record, table.record + 104);
  auto stream = [&](int direction, bool lut, bool func) {
    return [=] {
      return std::vector<std::vector<unsigned char>>{
          table_record, bytes_of(rec709), bytes_of(acescct), bytes_of(forward), bytes_of(inverse),
          bytes_of(direction), bytes_of(lut), bytes_of(func), bytes_of(0.75f)};
    };
  };
  std::vector<float> zone_colours(48);
  for (std::size_t i = 0; i < zone_colours.size(); ++i) zone_colours[i] = float((i * 37) % 48) / 47.0f;
  const float* colours = device_floats(zone_colours);

  const std::vector<Case> cases = {
      {"kernel_stream_transform_ext", stream(0, true, true)},
      {"kernel_stream_transform_ext", stream(1, true, true)},
      {"kernel_stream_transform_ext", stream(0, false, true)},
      {"kernel_falseColor", [=] { return std::vector<std::vector<unsigned char>>{bytes_of(colours), bytes_of(16)}; }},
      {"kernel_falseColor", [=] { return std::vector<std::vector<unsigned char>>{bytes_of(colours), bytes_of(5)}; }},
      {"kernel_falseColor", [=] { return std::vector<std::vector<unsigned char>>{bytes_of(colours), bytes_of(0)}; }},
      {"kernel_clipping_colors", [] { return std::vector<std::vector<unsigned char>>{bytes_of(0.1f), bytes_of(0.9f)}; }},
  };
  for (const Case& c : cases) {
    for (const Format& f : formats()) {
      compare(c, f, 37, 21, 37, 21, false);    // rows end inside a block
      compare(c, f, 23, 30, 37, 21, false);    // a source of another size
      compare(c, f, 300, 5, 300, 5, false);    // rows longer than a chunk of texels
      compare(c, f, 37, 21, 37, 21, true);     // in place
    }
  }
}

}  // namespace
