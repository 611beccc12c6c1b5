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

// Frames too large to stay in the cache (a float frame of 3001x530 is just over that size): the
// download writes its buffer past the caches, the upload fetches its rows ahead. Through the row
// routines both give the threads' values bit for bit (NaN apart, whose bits are the
// arithmetic's), to the odd texel at a row's end (3001 wide, so every other row starts off the
// vector alignment), and the same status.
TEST_F(FrameEdges, LargeFramesGiveWhatTheThreadsGive) {
  const std::size_t w = 3001, h = 530;
  std::vector<float> values(w * h * 4);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> code(-0.3f, 1.6f);
  for (float& v : values) v = code(rng);
  const auto same_bits = [&](const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    int reported = 0;
    for (std::size_t i = 0; i < a.size() && reported < 5; ++i)
      if (std::memcmp(&a[i], &b[i], 4) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) {
        ++reported;
        ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": threads " << a[i] << ", rows " << b[i];
      }
  };
  for (const Format& f : {formats()[0], formats()[1]})
    for (bool finite : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (finite ? " finite" : " a NaN in the last texel"));
      const float4* input = device(std::vector<float4>(reinterpret_cast<const float4*>(values.data()),
                                                       reinterpret_cast<const float4*>(values.data()) + w * h));
      for (const char* kernel : {"kernel_texture_to_buffer", "kernel_texture_to_buffer_acescct_ap0",
                                 "kernel_buffer_to_texture", "kernel_buffer_to_texture_ap0_acescct"}) {
        SCOPED_TRACE(kernel);
        const bool upload = std::strstr(kernel, "buffer_to_texture") != nullptr;
        if (upload && !finite) continue;  // frames enter held: the NaN case is the download's
        std::vector<float> results[2];
        unsigned raised[2] = {7, 7};
        for (int rows = 0; rows < 2; ++rows) {
          Texture2D texture(w, h, f.desc, f.half, f.texel_size);
          if (upload) {
            run(kernel, {&input, texture.record}, w, h, rows == 1);
            results[rows] = values_of(texture, f);
            raised[rows] = 0;
          } else {
            // The texture from the plain upload (which holds the NaN at 0), then its last texel
            // as the case asks.
            run("kernel_buffer_to_texture", {&input, texture.record}, w, h, false);
            if (!finite) {
              const float4 last{0.4f, 0.4f, not_a_number, 0.4f};
              if (f.half) {
                const ushort4 h4{float_to_half(last.x), float_to_half(last.y), 0x7e00, float_to_half(last.w)};
                ASSERT_EQ(cudaSuccess, cudaMemcpy2DToArray(texture.array, (w - 1) * 8, h - 1, &h4, 8, 8, 1,
                                                           cudaMemcpyHostToDevice));
              } else {
                ASSERT_EQ(cudaSuccess, cudaMemcpy2DToArray(texture.array, (w - 1) * 16, h - 1, &last, 16, 16, 1,
                                                           cudaMemcpyHostToDevice));
              }
            }
            float4* buffer = device(std::vector<float4>(w * h));
            unsigned* status = device(std::vector<unsigned>{0});
            run(kernel, {texture.record, &buffer, &status}, w, h, rows == 1);
            results[rows].resize(w * h * 4);
            ASSERT_EQ(cudaSuccess, cudaMemcpy(results[rows].data(), buffer, w * h * 16, cudaMemcpyDeviceToHost));
            ASSERT_EQ(cudaSuccess, cudaMemcpy(&raised[rows], status, sizeof(unsigned), cudaMemcpyDeviceToHost));
          }
        }
        same_bits(results[0], results[1]);
        EXPECT_EQ(raised[0], raised[1]);
        if (!upload) {
          EXPECT_EQ(raised[1], finite ? 0u : 1u);
        }
      }
    }
}
