// Checks that a kernel's row routine gives what its threads give: the kernel is launched on
// the same texels twice, once through its row routine and once thread by thread, in every
// texture format, and the two results are compared texel by texel.
#pragma once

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

namespace morvanta::kernels::test {


struct Format {
  const char* name;
  cudaChannelFormatDesc desc;
  bool half;
  std::size_t texel_size;
};

inline const std::vector<Format>& formats() {
  static const std::vector<Format> all = {
      {"float", cudaCreateChannelDesc<float4>(), false, 16},
      {"half", cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindFloat), true, 16},
      {"unorm16", cudaCreateChannelDesc<ushort4>(), false, 8},
      {"unorm8", cudaCreateChannelDesc<uchar4>(), false, 4},
  };
  return all;
}

inline float half_to_float(std::uint16_t h) {
  const int e = (h >> 10) & 0x1f, m = h & 0x3ff;
  const float sign = (h & 0x8000) ? -1.0f : 1.0f;
  if (e == 0) return sign * std::ldexp(float(m), -24);
  if (e == 31) return m ? NAN : sign * INFINITY;
  return sign * std::ldexp(float(m | 0x400), e - 25);
}

inline std::uint16_t float_to_half(float f) {  // round toward zero: the test only needs plausible values
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint16_t sign = std::uint16_t((x >> 16) & 0x8000);
  const int e = int((x >> 23) & 0xff) - 127 + 15;
  if (e <= 0) return sign;
  if (e >= 31) return std::uint16_t(sign | 0x7c00);
  return std::uint16_t(sign | (e << 10) | ((x >> 13) & 0x3ff));
}

// Texels as floats, whatever the format.
inline std::vector<float> values_of(const Texture2D& t, const Format& f) {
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
inline void fill(Texture2D& t, const Format& f, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> code(-0.3f, 1.4f);
  const std::size_t n = t.width * t.height;
  std::vector<float> v(n * 4);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = code(rng);
  if (f.texel_size == 16 && !f.half && v.size() > 12) {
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

using Bytes = std::vector<unsigned char>;

// One kernel's parameters after the source and destination records; or, where the records
// stand elsewhere in its list, `arguments` builds the whole list from them.
struct Case {
  const char* kernel;
  std::function<std::vector<Bytes>()> extra;
  std::function<std::vector<Bytes>(const Bytes& source, const Bytes& destination)> arguments = nullptr;
};

template <class T>
Bytes bytes_of(const T& v) {
  std::vector<unsigned char> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

class RowRoutines : public KernelModule {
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

  void launch(const Case& c, const Texture2D& source, const Texture2D& destination, bool rows) {
    morvanta::cuda_cpu::testing::set_row_routines(rows);
    CUfunction f = nullptr;
    ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, module_, c.kernel));
    const Bytes s(source.record, source.record + 96), d(destination.record, destination.record + 96);
    std::vector<Bytes> args;
    if (c.arguments) {
      args = c.arguments(s, d);
    } else {
      args = {s, d};
      const std::vector<Bytes> extra = c.extra();
      args.insert(args.end(), extra.begin(), extra.end());
    }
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
      launch(c, in_place ? destination : source, destination, rows == 1);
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

  // The kernel through rows and through threads on the given float texels, uploaded in format
  // f (float or half), compared within that format's precision.
  void compare_texels(const Case& c, const Format& f, const std::vector<float4>& texels, std::size_t w,
                      std::size_t h) {
    SCOPED_TRACE(std::string(c.kernel) + " " + f.name);
    std::vector<float> results[2];
    for (int rows = 0; rows < 2; ++rows) {
      Texture2D source(w, h, f.desc, f.half, f.texel_size), destination(w, h, f.desc, f.half, f.texel_size);
      if (f.half) {
        std::vector<ushort4> halves(texels.size());
        for (std::size_t i = 0; i < texels.size(); ++i)
          halves[i] = ushort4{float_to_half(texels[i].x), float_to_half(texels[i].y), float_to_half(texels[i].z),
                              float_to_half(texels[i].w)};
        source.upload(halves);
      } else {
        source.upload(texels);
      }
      launch(c, source, destination, rows == 1);
      results[rows] = values_of(destination, f);
    }
    const float relative = f.half ? 1.0e-3f : 2.0e-6f;
    int reported = 0;
    for (std::size_t i = 0; i < results[0].size() && reported < 5; ++i) {
      const float a = results[0][i], b = results[1][i];
      if (a == b || (std::isnan(a) && std::isnan(b))) continue;
      if (!(std::fabs(a - b) <= relative * std::fmax(1.0f, std::fabs(a)))) {
        ++reported;
        ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": threads " << a << ", rows " << b;
      }
    }
  }

  std::vector<void*> buffers_;
};

// Rows of 300 (three chunks) whose codes lie in the working form's log segment, for kernels
// that shift codes there instead of decoding them, with a few texels (one chunk each) that a
// shift must not take: just below the break (a gain over 1 takes it above), just above it (a
// gain under 1 takes it below), and beyond the decoding's clamp.
constexpr std::size_t log_rows_width = 300, log_rows_height = 4;
inline std::vector<float4> log_segment_rows() {
  const std::size_t w = log_rows_width, h = log_rows_height;
  std::vector<float4> texels(w * h);
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> code(0.2f, 1.3f);
  for (auto& t : texels) t = float4{code(rng), code(rng), code(rng), 1.0f};
  texels[1 * w + 140].y = 0.16f;
  texels[2 * w + 5].z = 0.17f;
  texels[3 * w + 290].x = 8.0f;
  return texels;
}

}  // namespace morvanta::kernels::test
