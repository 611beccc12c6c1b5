// The fast blur: its reduction steps and pair weights, and its response against a direct
// Gaussian computed here from the Gaussian's formula.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "PipelineTestSupport.h"
#include "morvanta/gpu/Config.h"
#include "morvanta/processor/kernels/FastBlur.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// Full Gaussian of the blur of radius s: n = 4 ceil(s) - 1 taps, sigma = 2s/3.
std::vector<double> direct_gaussian(double s) {
  // For whole s the count is 4s - 1, so it is odd and has a centre tap: s = 1 gives 3 taps, s = 17
  // gives 67. The radius must be above 0, because s = 0 would make n = -1 and the cast to size_t a
  // huge length.
  const int n = 4 * static_cast<int>(std::ceil(s)) - 1;
  const double sigma = 2.0 * s / 3.0;
  std::vector<double> w(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    // n / 2 is an integer division, so i - n / 2 is a whole number of texels from the centre: for
    // n = 3 it runs -1, 0, 1.
    const double d = (i - n / 2) / sigma;
    w[static_cast<std::size_t>(i)] = std::exp(-0.5 * d * d);
    sum += w[static_cast<std::size_t>(i)];
  }
  // The formula's constant factor is left out above; dividing by the sum makes the taps add up to
  // 1 instead.
  for (auto& v : w) v /= sum;
  return w;
}

TEST(FastBlur, RadiusGivesStepAndPairCount) {
  struct Case {
    float radius;
    float step;
    int count;
  };
  // s = r / sqrt(2); halved while above 17; count = (n/2 + 1) / 2 with n = 4 ceil(s) - 1.
  for (const Case c : {Case{0.0f, 1.0f, 1}, Case{1.0f, 1.0f, 1}, Case{24.0f, 1.0f, 17}, Case{25.0f, 2.0f, 9},
                       Case{100.0f, 8.0f, 9}, Case{200.0f, 16.0f, 9}}) {
    // Null textures are enough here, since only the options are read and process is not called.
    // Radius 24 gives s = 16.97, so n = 67 and count = 34 / 2 = 17 at step 1. Radius 25 gives s =
    // 17.68, halved once to 8.84, so n = 35 and count = 18 / 2 = 9 at step 2. Radius 200 is halved
    // four times, hence step 16.
    FastBlur blur(queue(), nullptr, nullptr, c.radius, false, "");
    EXPECT_EQ(blur.get_options().step, c.step) << c.radius;
    EXPECT_EQ(blur.get_options().count, c.count) << c.radius;
    ASSERT_TRUE(blur.get_options().weights);
    EXPECT_EQ(blur.get_options().weights->get_length(), sizeof(float) * static_cast<std::size_t>(c.count));
  }
  // Going from a large radius to a small one shows that set_radius starts again from step 1 and
  // does not build on the earlier step. For radius 3, s = 2.12, n = 11 and count = 6 / 2 = 3.
  FastBlur blur(queue(), nullptr, nullptr, 150.0f, false, "");
  EXPECT_EQ(blur.get_options().step, 8.0f);
  blur.set_radius(3.0f);
  EXPECT_EQ(blur.get_options().step, 1.0f);
  EXPECT_EQ(blur.get_options().count, 3);
}

TEST(FastBlur, PairsFoldTheFullKernelForEveryRadius) {
  for (const auto type : {math::gaussian, math::optical_flow}) {
    for (int r = 0; r <= 200; ++r) {
      // Repeats the reduction so that the kernel is asked for at the radius the blur would use on
      // its reduced texture, at most 17.
      float s = static_cast<float>(r) / 1.4142135f;
      while (s > 17.0f) s *= 0.5f;
      std::vector<float> weights, offsets;
      float sigma = -1.0f;
      int count = 0;
      math::get_kernel_weights(type, s, weights, offsets, sigma, count);
      ASSERT_EQ(weights.size(), static_cast<std::size_t>(count));
      ASSERT_EQ(offsets.size(), static_cast<std::size_t>(count));

      // The full kernel the pairs stand for.
      std::vector<double> full;
      if (type == math::gaussian) {
        // direct_gaussian cannot take s = 0, so radius 0 is compared with a three-tap identity
        // kernel, which still folds into one pair.
        full = r == 0 ? std::vector<double>{0.0, 1.0, 0.0} : direct_gaussian(s);
      } else {
        float fs = 0.0f;
        int size = 0;
        // Here the reference is the library's own unfolded kernel, so for this type the test
        // proves the folding and not the shape of the curve.
        for (float v : math::get_separable_optical_flow(s, fs, size)) full.push_back(v);
        ASSERT_EQ(full.size(), static_cast<std::size_t>(size));
      }
      const int n = static_cast<int>(full.size());
      // An odd length gives a centre tap, and an even n / 2 + 1 lets the centre and one side split
      // into whole pairs. With n = 4c - 1 that side has 2c taps, hence c pairs.
      ASSERT_EQ(n % 2, 1) << r;
      ASSERT_EQ((n / 2 + 1) % 2, 0) << r;
      ASSERT_EQ(count, (n / 2 + 1) / 2) << r;

      // Both sides of every pair add up to the whole kernel.
      const double total = 2.0 * std::accumulate(weights.begin(), weights.end(), 0.0);
      // The weights cover one side with half of the centre, so twice their sum is the whole
      // kernel.
      EXPECT_NEAR(total, 1.0, 1e-5) << r;

      // Undoing the linear interpolation gives back one side, the centre halved.
      const int c = n / 2;
      for (int j = 0; j < count; ++j) {
        // Pair j stands for the taps at distances 2j and 2j + 1 and is read with one interpolated
        // sample between them; the fraction says how the weight is shared. For s = 1 the taps are
        // 0.197, 0.606, 0.197: pair 0 has weight 0.303 + 0.197 = 0.5 and offset 0.197 / 0.5 =
        // 0.394.
        const double frac = offsets[static_cast<std::size_t>(j)] - 2 * j;
        ASSERT_GE(frac, -1e-6);
        ASSERT_LE(frac, 1.0 + 1e-6);
        const double near = weights[static_cast<std::size_t>(j)] * (1.0 - frac);
        const double far = weights[static_cast<std::size_t>(j)] * frac;
        // The centre tap belongs to the pair on either side, so each carries half of it; the other
        // taps are met on one side only and keep their full weight.
        const double expect_near = (j == 0 ? 0.5 : 1.0) * full[static_cast<std::size_t>(c - 2 * j)];
        EXPECT_NEAR(near, expect_near, 1e-6) << r << " pair " << j;
        EXPECT_NEAR(far, full[static_cast<std::size_t>(c - 2 * j - 1)], 1e-6) << r << " pair " << j;
      }
    }
  }
}

TEST(FastBlur, SmallRadiusKernels) {
  std::vector<float> weights, offsets;
  float sigma = 0.0f;
  int count = 0;
  math::get_kernel_weights(math::gaussian, 0.5f, weights, offsets, sigma, count);
  // Sigma is 2s / 3, and s = 0.5 is rounded up to 1 for the tap count: n = 3, one pair.
  EXPECT_FLOAT_EQ(sigma, 1.0f / 3.0f);
  EXPECT_EQ(count, 1);
  int size = 0;
  const auto w = math::get_separable_optical_flow(1.0f, sigma, size);
  // The flow kernel is wider than the Gaussian at the same radius: 11 taps against 3 for s = 1.
  EXPECT_FLOAT_EQ(sigma, 2.0f);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(w.size(), 11u);
  // A value that names neither kernel type must throw and not fall through to one of them.
  EXPECT_THROW(math::get_kernel_weights(static_cast<math::KernelWeightsType>(7), 1.0f, weights, offsets, sigma, count),
               std::invalid_argument);
}

// A radius that is not a number from 0 to the largest the blur takes is refused at the entry,
// before any loop or integer conversion sees it, and leaves a blur as it was.
TEST(FastBlur, RadiiItDoesNotTakeAreRefused) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  FastBlur kept(queue(), nullptr, nullptr, 3.0f, false, "");
  // The list holds values just past each end, -0.001 and 0.1 % above the largest, beside the
  // extreme ones. NaN compares false with both bounds, so a check for being too small or too large
  // would not catch it by itself.
  for (const float r : {inf, -inf, nan, -1.0f, -1e-3f, math::largest_blur_radius * 1.001f, 1e9f,
                        std::numeric_limits<float>::max()}) {
    SCOPED_TRACE(r);
    EXPECT_THROW(FastBlur(queue(), nullptr, nullptr, r, false, ""), std::invalid_argument);
    EXPECT_THROW(FastBlur(queue(), nullptr, nullptr, r, math::optical_flow, false, ""), std::invalid_argument);
    EXPECT_THROW(kept.set_radius(r), std::invalid_argument);
    // The object is shared by all the rounds, so a refused radius that had been stored would show
    // here.
    EXPECT_EQ(kept.get_radius(), 3.0f);
    std::vector<float> weights, offsets;
    float sigma = 0.0f;
    int count = 0, size = 0;
    // The kernel functions are called directly as well, so they have to refuse the radius
    // themselves and cannot rely on the class.
    for (const auto type : {math::gaussian, math::optical_flow})
      EXPECT_THROW(math::get_kernel_weights(type, r, weights, offsets, sigma, count), std::invalid_argument);
    EXPECT_THROW(math::get_separable_optical_flow(r, sigma, size), std::invalid_argument);
  }
  // Both ends of the range are accepted.
  for (const float r : {0.0f, math::largest_blur_radius}) EXPECT_NO_THROW(kept.set_radius(r)) << r;
}

// Runs the blur with the work textures in the given format.
std::vector<float> blur_image(const std::shared_ptr<TextureHolder>& source, float radius,
                              TextureDesc::PixelFormat work_format) {
  // The work format is read from a global, so it is set before the blur is built and put back
  // after process, or later tests would run in this format.
  const auto kept = config::low_res_pixel_format;
  config::low_res_pixel_format = work_format;
  const auto destination = make_texture(source->get_width(), source->get_height(), {});
  FastBlur(queue(), source, destination, radius, false, "").process();
  config::low_res_pixel_format = kept;
  return pixels(destination);
}

TEST(FastBlur, ImpulseResponseIsTheGaussian) {
  // At radius 24 the kernel reaches 33 texels from its centre. The impulse sits at 40, so the
  // whole response fits in the 81 texels and edge handling plays no part.
  constexpr std::size_t size = 81;
  std::vector<float> data(size * size * 4, 0.0f);
  const std::size_t centre = size / 2;
  for (int ch = 0; ch < 4; ++ch) data[(centre * size + centre) * 4 + ch] = 1.0f;
  const auto impulse = make_texture(size, size, data);

  struct Case {
    float radius;
    TextureDesc::PixelFormat format;
    double tolerance;  // relative to the peak
  };
  for (const Case c : {Case{6.0f, TextureDesc::rgba32f, 1e-5}, Case{24.0f, TextureDesc::rgba32f, 1e-5},
                       Case{6.0f, TextureDesc::rgba16f, 2e-3}, Case{24.0f, TextureDesc::rgba16f, 2e-3}}) {
    // Both radii give s below 17, so the blur runs at step 1 and its result can be compared tap
    // for tap with the unreduced Gaussian.
    const auto g = direct_gaussian(c.radius / 1.4142135);
    const int half = static_cast<int>(g.size()) / 2;
    const auto out = blur_image(impulse, c.radius, c.format);
    ASSERT_EQ(out.size(), data.size());
    // The blur is separable, so the response at an offset is the product of two taps and its peak
    // is the centre tap squared.
    const double peak = g[static_cast<std::size_t>(half)] * g[static_cast<std::size_t>(half)];
    double worst = 0.0;
    for (std::size_t y = 0; y < size; ++y) {
      for (std::size_t x = 0; x < size; ++x) {
        const int dx = static_cast<int>(x) - static_cast<int>(centre);
        const int dy = static_cast<int>(y) - static_cast<int>(centre);
        double expect = 0.0;
        // Beyond the last tap the expected value stays exactly 0, so a kernel that reaches too far
        // counts as an error too.
        if (std::abs(dx) <= half && std::abs(dy) <= half)
          expect = g[static_cast<std::size_t>(dx + half)] * g[static_cast<std::size_t>(dy + half)];
        worst = std::max(worst, std::fabs(out[(y * size + x) * 4 + 1] - expect));
      }
    }
    EXPECT_LT(worst / peak, c.tolerance) << "radius " << c.radius << " format " << c.format;
  }
}

TEST(FastBlur, ZeroRadiusCopiesAndLargeRadiiKeepFlatFields) {
  std::vector<float> data(48 * 40 * 4);
  // The multiplication scatters the values k / 999 over 0 to 1. Most of these do not fit a 16-bit
  // float exactly, so the exact comparison below would fail if radius 0 went through the work
  // format.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>((i * 7919) % 1000) / 999.0f;
  const auto noisy = make_texture(48, 40, data);
  EXPECT_EQ(blur_image(noisy, 0.0f, TextureDesc::rgba16f), data);

  const auto flat = make_texture(96, 64, 0.25f, 0.5f, 0.75f, 1.0f);
  // These radii use steps 2, 8 and 16. A flat field stays flat only if the weights add up to 1 and
  // the borders bring in no other colour.
  for (const float radius : {25.0f, 100.0f, 200.0f}) {
    const auto out = blur_image(flat, radius, TextureDesc::rgba16f);
    ASSERT_EQ(out.size(), 96u * 64u * 4u);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      ASSERT_NEAR(out[i + 0], 0.25f, 1e-3f) << radius;
      ASSERT_NEAR(out[i + 1], 0.5f, 1e-3f) << radius;
      ASSERT_NEAR(out[i + 2], 0.75f, 1e-3f) << radius;
    }
  }
}

TEST(FastBlur, LaunchesReductionPassesAndEnlargement) {
  const auto source = make_texture(128, 64, 0.5f, 0.5f, 0.5f);
  const auto destination = make_texture(128, 64, {});
  struct Case {
    float radius;
    std::vector<std::string> names;
    std::size_t work_width;
  };
  // The work width is the frame's divided by the step: 128 at step 1, 128 / 2 = 64 for radius 25
  // and 128 / 8 = 16 for radius 100. Step 2 has its own reduction kernel, while step 8 reduces
  // with the bilinear one.
  const std::vector<Case> cases = {
      {24.0f, {"kernel_convolve2_line", "kernel_convolve2_line"}, 128},
      {25.0f, {"kernel_morvanta_pass", "kernel_convolve2_line", "kernel_convolve2_line", "kernel_bilinear"}, 64},
      {100.0f, {"kernel_bilinear", "kernel_convolve2_line", "kernel_convolve2_line", "kernel_bilinear"}, 16},
  };
  for (const auto& c : cases) {
    FastBlur blur(queue(), source, destination, c.radius, false, "");
    // Tracing starts once the blur is built, so the names compared below are those process
    // launches.
    LaunchTrace trace;
    blur.process();
    const auto launches = trace.take();
    EXPECT_EQ(LaunchTrace::names(launches), c.names) << c.radius;
    for (const auto& l : launches) {
      EXPECT_EQ(l.result, 0);
      if (l.kernel != "kernel_convolve2_line") continue;
      ASSERT_EQ(l.params.size(), 6u);
      EXPECT_EQ(param<std::uint64_t>(l, 1, 24), c.work_width) << c.radius;
      EXPECT_EQ(param<int>(l, 4), blur.get_options().count);
    }
    // With four launches the line passes stand at 1 and 2, after the reduction; with two they
    // stand at 0 and 1. One has its first direction component set and the other its second, so the
    // two run along different axes.
    EXPECT_EQ(param<float>(launches[c.names.size() == 2 ? 0 : 1], 5, 0), 1.0f);
    EXPECT_EQ(param<float>(launches[c.names.size() == 2 ? 1 : 2], 5, 4), 1.0f);
  }
}

}  // namespace
}  // namespace morvanta
