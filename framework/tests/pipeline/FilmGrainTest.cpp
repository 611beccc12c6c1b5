/*
 * Checks the grain kernels from both ends: the numbers they derive from the state, and the pixels
 * they leave on a frame. Derived values are read from the kernel itself or, after process, from
 * the parameters of the traced launches. The statistical tests paint a flat grey, run the kernel
 * that grain.type selects, read the destination back and reduce it to a mean and deviation per
 * channel. Seeds are drawn at random, so seeds and noise are judged by range, order or tolerance
 * and not by exact pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "PipelineTestSupport.h"
#include "morvanta/gpu/kernels/GaussianBlur.h"
#include "morvanta/processor/kernels/FastBlur.h"
#include "morvanta/testing/ReferenceColour.h"
#include "morvanta/processor/kernels/FilmGrainKernels.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// The working form's KVX log, from its published definition.
float kvx(double l) { return float(testing::reference::kvx_encode(l)); }


// Available and enabled are separate switches and both are set; the other grain settings keep
// their defaults unless a test changes them.
State grain_state() {
  State s;
  s.grain.available = true;
  s.grain.enabled = true;
  return s;
}

// A grain kernel on a device whose 2D textures are at most `limit` texels wide and high.
class SmallDeviceGrain : public FilmGrainKernel {
 public:
  SmallDeviceGrain(const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, std::uint64_t limit)
      : FilmGrainKernel(queue(), state, source, destination, false, ""), limit_(limit) {}
  // The same limit is reported for each texture type. The override only has an effect because
  // make_grain_desc asks for its limits through this virtual method.
  TextureInfo get_texture_info(TextureDesc::Type) const override { return {limit_, limit_, 1}; }

 private:
  std::uint64_t limit_;
};

TEST(FilmGrain, ScaleFactorAndGrainTextureFollowTheCanvas) {
  const auto source = make_texture(1920, 1080, 0.4f, 0.4f, 0.4f);
  const auto destination = make_texture(1920, 1080, {});
  FilmGrainKernel kernel(queue(), grain_state(), source, destination, false, "");
  // The larger of the two ratios is taken, so that the grain covers the canvas in both directions:
  // 5200 / 1920 = 2.708 and 3100 / 1080 = 2.870.
  EXPECT_NEAR(kernel.get_grain_scale_factor(), std::max(5200.0f / 1920.0f, 3100.0f / 1080.0f), 1e-6f);
  EXPECT_NEAR(kernel.get_grain_scale_factor(), 2.870f, 5e-4f);
  const TextureDesc desc = kernel.make_grain_desc();
  // 1920 x 2.87037 = 5511.1, cut to a whole 5511; the height comes out at exactly 3100.
  EXPECT_EQ(desc.width, 5511u);
  EXPECT_EQ(desc.height, 3100u);
  EXPECT_EQ(desc.pixel_format, TextureDesc::rgba16f);
  EXPECT_EQ(desc.mem_flags, 8);

  // Each side is limited by itself: 5511 drops to 4096 while 3100 already fits, so the proportions
  // are not kept.
  SmallDeviceGrain small(grain_state(), source, destination, 4096);
  EXPECT_EQ(small.make_grain_desc().width, 4096u);
  EXPECT_EQ(small.make_grain_desc().height, 3100u);

  // Without textures there is no grain texture, and nothing runs.
  FilmGrainKernel bare(queue(), grain_state(), nullptr, nullptr, false, "");
  EXPECT_EQ(bare.make_grain_desc().width, 0u);
  EXPECT_FALSE(bare.make_grain_texture());
  LaunchTrace trace;
  bare.process();
  EXPECT_TRUE(trace.take().empty());

  // A view port scales the canvas by its share of the frame.
  kernel.set_view_port(ViewPortHolder::Make({0, 0}, {0.5f, 0.5f}, {1920, 1080}, {1920, 1080}));
  EXPECT_NEAR(kernel.get_grain_scale_factor(), 3100.0f * 0.5f / 1080.0f, 1e-6f);
}

TEST(FilmGrain, SofteningAndRadiusByResolutionType) {
  const auto destination = make_texture(1920, 1080, {});
  State s = grain_state();
  s.grain.amount.value = 60.0f;
  // The amount of 60 enters as 0.6, and k = 0.3 x 0.36 + 0.42 + 0.05 = 0.578.
  const float a = 0.6f, k = 0.3f * a * a + 0.7f * a + 0.05f;
  const float factor = 3100.0f / 1080.0f;
  // Dividing by the scale factor makes the radius smaller where the canvas is enlarged more.
  const float r = 1.0f * s.grain.resolution_factor.get_normalized_value(false) / factor;
  struct Case {
    std::uint32_t type;
    float multiplier;
    bool optical;
  };
  // Types 0 and 2 share the multiplier 1.6 but not the softener: type 0 gets the optical one,
  // types 1 and 2 the fast blur. The legacy radius has one multiplier for all three.
  for (const Case c : {Case{0, 1.6f, true}, Case{1, 1.2f, false}, Case{2, 1.6f, false}}) {
    s.grain.resolution_type = static_cast<states::Grain::ResolutionType>(c.type);
    // The source is null, so the size behind the radius can only come from the destination.
    FilmGrainKernel kernel(queue(), s, nullptr, destination, false, "");
    EXPECT_NEAR(kernel.get_resolution_radius(), r * c.multiplier * k, 1e-5f) << c.type;
    EXPECT_NEAR(kernel.get_resolution_radius_legacy(), r * 1.87f * s.grain.amount.get_effective_value(), 1e-5f);
    const auto softener = impl::make_grain_softener(queue(), c.type, 2.0f, false, "");
    EXPECT_EQ(dynamic_cast<OpticalResolution*>(softener.get()) != nullptr, c.optical) << c.type;
    EXPECT_EQ(dynamic_cast<FastBlur*>(softener.get()) != nullptr, !c.optical) << c.type;
  }
}

TEST(FilmGrain, OptionsFromTheState) {
  State s = grain_state();
  s.grain.color.value = 30.0f;
  s.grain.is_colored = false;
  s.grain.scale.value = 20.0f;
  auto o = grain_options(s);
  // With colour off the amount of 30 is ignored and the option is 1; with it on, the same setting
  // arrives as 0.3.
  EXPECT_EQ(o.color, 1.0f);
  // The scale option is held between 0.5 and 1.4 at least for these settings: 20 ends at 1.4 and
  // 0.2 at 0.5.
  EXPECT_EQ(o.scale, 1.4f);
  EXPECT_EQ(o.option_a, 1);
  EXPECT_EQ(o.option_b, 1);
  EXPECT_FALSE(o.is_8bit);
  s.grain.is_colored = true;
  s.grain.scale.value = 0.2f;
  o = grain_options(s);
  EXPECT_FLOAT_EQ(o.color, 0.3f);
  EXPECT_EQ(o.scale, 0.5f);

  // The generator takes the clamped scale, the resampler the unclamped normalised one.
  s.grain.scale.value = 20.0f;
  const auto source = make_texture(64, 36, 0.4f, 0.4f, 0.4f);
  const auto destination = make_texture(64, 36, {});
  FilmGrainKernel kernel(queue(), s, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  const auto launches = trace.take();
  // The launches are looked up by name and not by position, so softening passes in between do not
  // disturb the test.
  const auto generator = std::find_if(launches.begin(), launches.end(),
                                      [](const auto& l) { return l.kernel == "kernel_film_grain_generator"; });
  const auto resampler = std::find_if(launches.begin(), launches.end(),
                                      [](const auto& l) { return l.kernel == "kernel_film_grain_resampler"; });
  // Both iterators are dereferenced below, so a missing launch has to end the test here.
  ASSERT_NE(generator, launches.end());
  ASSERT_NE(resampler, launches.end());
  EXPECT_EQ(param<float>(*generator, 4), 1.4f);
  EXPECT_FLOAT_EQ(param<float>(*generator, 6), 0.3f);
  // The seed differs from run to run, so only its range can be checked.
  const float seed = param<float>(*generator, 8);
  EXPECT_GE(seed, 0.0f);
  EXPECT_LE(seed, 1.0f);
  EXPECT_EQ(param<float>(*resampler, 3), s.grain.scale.get_normalized_value(false));
  EXPECT_EQ(param<float>(*resampler, 4), s.grain.amount.get_effective_value());
  EXPECT_EQ(param<float>(*resampler, 5), s.grain.shadows.get_effective_value());
  EXPECT_EQ(param<float>(*resampler, 7), s.grain.highlights.get_effective_value());
  // The resampler reads and writes the destination; the generator fills the grain texture,
  // here at its largest, 6 times the frame a side (the canvas would be 3100 / 36 times).
  EXPECT_EQ(param<std::uint64_t>(*resampler, 0, 16), param<std::uint64_t>(*resampler, 1, 16));
  // 64 x 6 = 384 and 36 x 6 = 216.
  EXPECT_EQ(param<std::uint64_t>(*generator, 1, 24), 384u);
  EXPECT_EQ(param<std::uint64_t>(*generator, 1, 32), 216u);
}

TEST(FilmGrain, EnginesDrawSeedsInTheUnitRangeFromManyThreads) {
  constexpr int threads = 8, draws = 2000;
  // Each thread appends to its own inner vector and the outer one has its full size before they
  // start, so the test needs no lock and any race would lie in the draw functions.
  std::vector<std::vector<float>> seen(threads);
  {
    // The inner block matters: the jthreads join when the vector is destroyed at its end, so the
    // values are read only after the last draw.
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (int i = 0; i < draws; ++i) {
          seen[t].push_back(draw_grain_generator_seed());
          seen[t].push_back(draw_scan_grain_seed());
        }
      });
  }
  double sum = 0.0;
  std::size_t count = 0;
  for (const auto& values : seen)
    for (float v : values) {
      ASSERT_GE(v, 0.0f);
      ASSERT_LE(v, 1.0f);
      sum += v;
      ++count;
    }
  // There are 8 x 2000 x 2 = 32000 values. The mean of that many uniform draws has a standard
  // deviation of about 0.289 / 179 = 0.0016, so a tolerance of 0.02 does not fail by chance.
  EXPECT_NEAR(sum / double(count), 0.5, 0.02);
}

// The grain texture's area is at most 36 times the frame's (its sides 6 times the frame's),
// whatever the frame's aspect or the canvas; below that the canvas rule holds as it is.
TEST(FilmGrain, GrainTextureAreaStaysWithinItsMultipleOfTheFrame) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::size_t w, h;
    float canvas_w, canvas_h;
    std::uint64_t grain_w, grain_h;
  };
  // For 640 x 360 the canvas asks for 3100 / 360 = 8.61 times a side, so the limit of 6 gives 3840
  // x 2160. An infinite canvas ends at the same limit, 16 x 6 = 96 by 12 x 6 = 72, whereas NaN
  // must give an empty size and not the limit.
  for (const Case c : {
           Case{1920, 1080, 5200, 3100, 5511, 3100},  // 1920 x 3100 / 1080, as the canvas rule gives
           Case{3000, 1, 5200, 3100, 18000, 6},       // 3100 times a side unbounded
           Case{1, 3000, 5200, 3100, 6, 18000},
           Case{640, 360, 5200, 3100, 3840, 2160},    // 8.61 times a side unbounded
           Case{16, 12, 400000, 300000, 96, 72},
           Case{16, 12, inf, inf, 96, 72},
           Case{16, 12, nan, nan, 0, 0},              // no number: no texture
       }) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    State s = grain_state();
    s.grain.canvas_size = {c.canvas_w, c.canvas_h};
    const auto source = make_texture(c.w, c.h, 0.4f, 0.4f, 0.4f);
    const auto destination = make_texture(c.w, c.h, {});
    FilmGrainKernel kernel(queue(), s, source, destination, false, "");
    const TextureDesc desc = kernel.make_grain_desc();
    EXPECT_EQ(desc.width, c.grain_w);
    EXPECT_EQ(desc.height, c.grain_h);
    // The product is taken in double, so neither side of the comparison can wrap around.
    EXPECT_LE(double(desc.width) * double(desc.height), 36.0 * double(c.w) * double(c.h));
  }
}

// Figures for the three colour channels; alpha is left out. equal_channels starts true and a
// single differing pixel clears it.
struct Stats {
  double mean[3]{};
  double sd[3]{};
  bool equal_channels = true;
};

// Expects RGBA floats with at least one pixel, since the sums are divided by the pixel count. The
// deviation needs the finished mean, so the data is walked twice.
Stats stats_of(const std::vector<float>& out) {
  Stats s;
  const std::size_t n = out.size() / 4;
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) s.mean[c] += out[4 * i + c];
    // The comparison is exact: grain without colour has to put the very same value in all three
    // channels.
    if (out[4 * i] != out[4 * i + 1] || out[4 * i] != out[4 * i + 2]) s.equal_channels = false;
  }
  for (double& m : s.mean) m /= double(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) s.sd[c] += (out[4 * i + c] - s.mean[c]) * (out[4 * i + c] - s.mean[c]);
  for (double& v : s.sd) v = std::sqrt(v / double(n));
  return s;
}

// Grain over a flat frame of the given linear grey, in the working form. The canvas is four
// times the frame, as a 5200 x 3100 canvas is about three times a 1920 x 1080 frame.
Stats grain_on_flat(State s, float linear, std::size_t w = 320, std::size_t h = 180) {
  // The scale factor becomes 4 for any frame size, which stays under the limit of 6 a side. The
  // state is taken by value, so the caller's canvas is unchanged.
  s.grain.canvas_size = {float(w) * 4.0f, float(h) * 4.0f};
  const float code = kvx(linear);
  const auto source = make_texture(w, h, code, code, code);
  const auto destination = make_texture(w, h, {});
  // Type 0 runs the film grain and other values the scan grain; the callers pass 0 or 1.
  if (s.grain.type == 0) {
    FilmGrainKernel kernel(queue(), s, source, destination, false, "");
    kernel.process();
  } else {
    ScanGrainKernel kernel(queue(), s, source, destination, false, "");
    kernel.process();
  }
  return stats_of(pixels(destination));
}

TEST(FilmGrain, StatisticsFollowAmountToneWeightsAndColour) {
  for (std::uint32_t type : {0u, 1u}) {
    State s = grain_state();
    s.grain.type = type;
    const float grey = kvx(0.18f);

    // The deviation grows with the amount; the mean stays on the grey.
    double previous = 0.0;
    // previous starts at 0 and the comparison is strict, so even amount 0 must leave some grain.
    for (float amount : {0.0f, 30.0f, 70.0f, 100.0f}) {
      s.grain.amount.value = amount;
      const Stats st = grain_on_flat(s, 0.18f);
      EXPECT_GT(st.sd[1], previous) << type << " amount " << amount;
      previous = st.sd[1];
      // The mean may drift by 1 % of the grey's log code, so the grain may not visibly lighten or
      // darken the frame.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(st.mean[c], grey, 0.01 * grey) << type << " amount " << amount;
      EXPECT_GT(st.sd[1], 5e-4) << type;
    }

    // Shadows favoured: most grain on a dark frame; highlights favoured: on a bright one.
    s.grain.amount.value = 60.0f;
    const float dark = 0.002f, mid = 0.18f, bright = 0.9f;
    for (const bool shadows : {true, false}) {
      s.grain.shadows.value = shadows ? 100.0f : 0.0f;
      s.grain.midtones.value = 0.0f;
      s.grain.highlights.value = shadows ? 0.0f : 100.0f;
      // With the midtones at 0 and one end at 100, the middle grey has to fall between the two
      // ends, so the order of all three levels is checked.
      const double d = grain_on_flat(s, dark).sd[1], m = grain_on_flat(s, mid).sd[1],
                   b = grain_on_flat(s, bright).sd[1];
      if (shadows) {
        EXPECT_GT(d, m) << type;
        EXPECT_GT(m, b) << type;
      } else {
        EXPECT_GT(b, m) << type;
        EXPECT_GT(m, d) << type;
      }
    }

    // Colour off: three equal channels; on: channels that differ.
    s.grain.is_colored = false;
    // A small frame is enough, because only the equality of channels counts here and no statistic
    // is taken.
    EXPECT_TRUE(grain_on_flat(s, 0.18f, 64, 36).equal_channels) << type;
    s.grain.is_colored = true;
    EXPECT_FALSE(grain_on_flat(s, 0.18f, 64, 36).equal_channels) << type;
  }
}

TEST(ScanGrain, ArgumentsFromTheState) {
  State s = grain_state();
  s.grain.type = 1;
  // The frame is very wide and low, so the height decides the factor: 3100 / 20 = 155 against 5200
  // / 3840 = 1.35.
  const auto source = make_texture(3840, 20, 0.4f, 0.4f, 0.4f);
  const auto destination = make_texture(3840, 20, {});
  ScanGrainKernel kernel(queue(), s, source, destination, false, "");
  EXPECT_NEAR(kernel.get_grain_scale_factor(), 3100.0f / 20.0f, 1e-3f);
  LaunchTrace trace;
  kernel.process();
  const auto launches = trace.take();
  ASSERT_FALSE(launches.empty());
  // The grain has to be the last launch; the test does not mind others before it.
  const auto& l = launches.back();
  EXPECT_EQ(l.kernel, "kernel_scan_grain");
  EXPECT_FLOAT_EQ(param<float>(l, 2), 1.0f * 2.4f * 2.0f);
  // The scan grain takes half of the effective amount, whereas the film grain's resampler takes it
  // whole.
  EXPECT_FLOAT_EQ(param<float>(l, 3), s.grain.amount.get_effective_value() * 0.5f);
  EXPECT_EQ(param<float>(l, 7), s.grain.cluster_size);
  EXPECT_EQ(param<int>(l, 8), 1);
  EXPECT_FLOAT_EQ(param<float>(l, 9), s.grain.color.get_value());
  EXPECT_EQ(param<float>(l, 10), s.grain.rotation);
  EXPECT_GE(param<float>(l, 11), 0.0f);
  EXPECT_LE(param<float>(l, 11), 1.0f);
}

}  // namespace
}  // namespace morvanta
