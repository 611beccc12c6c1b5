// The frame's edge values where it enters and leaves the textures: the upload kernels hold
// NaN, infinities and values beyond the working form per channel (README, "What the monitor
// shows"), into float and half-float textures, through their row routines and their threads
// alike; the download kernels raise their status word for a texel that is not finite and for
// no other. Expected values come from the published ACEScct and AP0/AP1 formulas.
#include <cmath>
#include <limits>
#include <vector>

#include "morvanta/cuda_cpu/testing.h"
#include "morvanta/testing/ReferenceColour.h"
#include "records.h"
#include "row_check.h"

namespace {

using namespace morvanta::kernels::test;
namespace ref = morvanta::testing::reference;

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr double code_limit = 65504;

double held(double v, double low, double high) { return std::isnan(v) ? 0.0 : std::fmin(std::fmax(v, low), high); }

// Every edge value alone in each channel (the others an 18% grey), and in all four; then
// values that are within the range and enter unchanged.
std::vector<float4> edge_pixels(float grey) {
  std::vector<float4> pixels;
  for (float v : {not_a_number, inf, -inf, 1e30f, -1e30f, -7000.0f, 70000.0f, -70000.0f, 300.0f}) {
    for (int k = 0; k < 4; ++k) {
      float c[4] = {grey, grey, grey, 1.0f};
      c[k] = v;
      pixels.push_back({c[0], c[1], c[2], c[3]});
    }
    pixels.push_back({v, v, v, v});
  }
  for (float v : {-0.05f, 0.0f, 0.18f, 1.0f, 16.0f, 200.0f})
    pixels.push_back({v, grey, 0.5f * v, 0.5f});
  return pixels;
}

class FrameEdges : public RowRoutines {
 protected:
  template <class T>
  T* device(const std::vector<T>& v) {
    void* p = nullptr;
    EXPECT_EQ(cudaSuccess, cudaMalloc(&p, v.size() * sizeof(T)));
    EXPECT_EQ(cudaSuccess, cudaMemcpy(p, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice));
    allocated_.push_back(p);
    return static_cast<T*>(p);
  }
  void TearDown() override {
    for (void* p : allocated_) cudaFree(p);
    RowRoutines::TearDown();
  }

  void run(const char* kernel, std::vector<void*> args, std::size_t w, std::size_t h, bool rows) {
    morvanta::cuda_cpu::testing::set_row_routines(rows);
    CUfunction f = nullptr;
    ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, module_, kernel));
    const unsigned bx = 16, by = 8;
    ASSERT_EQ(CUDA_SUCCESS, cuLaunchKernel(f, unsigned((w + bx - 1) / bx), unsigned((h + by - 1) / by), 1, bx, by, 1,
                                           0, nullptr, args.data(), nullptr));
    ASSERT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
  }

  std::vector<void*> allocated_;
};

struct Upload {
  const char* kernel;
  float grey;                                         // an 18% grey in the host's encoding
  ref::Rgb (*expected)(const float4&);                // the ACEScct codes the rule gives
};

ref::Rgb held_codes(const float4& p) {
  return {held(p.x, -code_limit, code_limit), held(p.y, -code_limit, code_limit), held(p.z, -code_limit, code_limit)};
}

// AP0 light held between the light of code -65504 and that of code 1, before and after AP1.
ref::Rgb encoded_ap0(const float4& p) {
  const double low = ref::acescct_decode(-code_limit), high = ref::acescct_decode(1.0);
  const auto hold = [&](double v) { return held(v, low, high); };
  return ref::each(ref::each(ref::ap0_to_ap1(ref::each(ref::Rgb{p.x, p.y, p.z}, hold)), hold), ref::acescct_encode);
}

}  // namespace

TEST_F(FrameEdges, UploadsHoldEveryChannelWithinTheWorkingForm) {
  const Upload uploads[] = {
      {"kernel_buffer_to_texture", float(ref::acescct_encode(0.18)), held_codes},
      {"kernel_buffer_to_texture_ap0_acescct", 0.18f, encoded_ap0},
  };
  for (const Upload& u : uploads)
    for (const Format& f : {formats()[0], formats()[1]})
      for (bool rows : {false, true}) {
        SCOPED_TRACE(std::string(u.kernel) + " " + f.name + (rows ? " rows" : " threads"));
        const std::vector<float4> pixels = edge_pixels(u.grey);
        const std::size_t w = pixels.size();
        const float4* buffer = device(pixels);
        Texture2D texture(w, 1, f.desc, f.half, f.texel_size);
        run(u.kernel, {&buffer, texture.record}, w, 1, rows);
        const std::vector<float> texels = values_of(texture, f);
        // Float textures keep the codes to float precision, half-float ones to 11 bits.
        const double relative = f.half ? 1e-3 : 2e-6, absolute = f.half ? 1e-4 : 1e-6;
        for (std::size_t i = 0; i < w; ++i) {
          const ref::Rgb codes = u.expected(pixels[i]);
          const double alpha = held(pixels[i].w, -code_limit, code_limit);
          const double expected[4] = {codes[0], codes[1], codes[2], alpha};
          for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(texels[4 * i + k], expected[k], absolute + relative * std::fabs(expected[k]))
                << "pixel (" << pixels[i].x << ", " << pixels[i].y << ", " << pixels[i].z << ", " << pixels[i].w
                << ") channel " << k;
        }
      }
}

TEST_F(FrameEdges, DownloadsRaiseTheirStatusForTexelsThatAreNotFinite) {
  struct Texels {
    const char* name;
    std::size_t at;  // the texel that holds `value` in channel `channel`
    int channel;
    float value;
    unsigned status;
  };
  // A frame wider than a chunk of a row, so that the odd texel can sit in any chunk.
  const std::size_t w = 300, h = 3;
  const Texels cases[] = {
      {"finite", 0, 0, 65504.0f, 0}, {"NaN first", 0, 0, not_a_number, 1},      {"+Inf last", w * h - 1, 2, inf, 1},
      {"-Inf", w + 137, 1, -inf, 1}, {"NaN alpha", 2 * w + 9, 3, not_a_number, 1}, {"largest float", 5, 0, 3.4e38f, 0},
  };
  for (const char* kernel : {"kernel_texture_to_buffer", "kernel_texture_to_buffer_acescct_ap0"})
    for (const Format& f : {formats()[0], formats()[1]})
      for (bool rows : {false, true})
        for (const Texels& c : cases) {
          if (f.half && std::isfinite(c.value) && std::fabs(c.value) > 65504.0f) continue;
          SCOPED_TRACE(std::string(kernel) + " " + f.name + (rows ? " rows " : " threads ") + c.name);
          std::vector<float> values(w * h * 4, 0.4f);
          values[4 * c.at + std::size_t(c.channel)] = c.value;
          Texture2D texture(w, h, f.desc, f.half, f.texel_size);
          if (f.half) {
            std::vector<ushort4> texels(w * h);
            for (std::size_t i = 0; i < w * h; ++i)
              texels[i] = {float_to_half(values[4 * i]), float_to_half(values[4 * i + 1]),
                           float_to_half(values[4 * i + 2]), float_to_half(values[4 * i + 3])};
            texture.upload(texels);
          } else {
            std::vector<float4> texels(w * h);
            std::memcpy(texels.data(), values.data(), values.size() * sizeof(float));
            texture.upload(texels);
          }
          float4* buffer = device(std::vector<float4>(w * h));
          unsigned* status = device(std::vector<unsigned>{0});
          run(kernel, {texture.record, &buffer, &status}, w, h, rows);
          unsigned raised = 7;
          ASSERT_EQ(cudaSuccess, cudaMemcpy(&raised, status, sizeof raised, cudaMemcpyDeviceToHost));
          EXPECT_EQ(raised, c.status);
        }
}
