/*
 * Tests the film print in its two stages: a 65-point cube is baked from the print settings, then
 * each frame is looked up in it and mixed in by a strength. The strength comes from the static
 * get_strength, which is checked on its own against a formula. The kernel tests then follow the
 * launches to show when a bake happens, and read pixels to check the grading, the neutral case and
 * the output limits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PipelineTestSupport.h"
#include "morvanta/testing/ReferenceColour.h"
#include "morvanta/processor/kernels/FilmPrintKernel.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// The working form's KVX log, from its published definition.
float kvx(double l) { return float(testing::reference::kvx_encode(l)); }
float linear(double v) { return float(testing::reference::kvx_decode(v)); }


TEST(FilmPrint, StrengthTable) {
  // The strength follows ln(1 + 500 v) for a small slider value v and reaches 1 where 500 v = e -
  // 1, at v of about 0.00344. At 0.9 of that it is ln(2.546), about 0.935; at 1.1 the formula
  // would give 1.06, so the result is held at 1. Exposure of either sign, or the emulation switch,
  // gives 1 directly.
  const float threshold = (std::exp(1.0f) - 1.0f) / 500.0f;
  struct Case {
    float exposure, contrast_value, emulation;
    float expected;
  };
  // Contrast slider -50..50 maps to -0.5..0.5: a value v gives v / 100.
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0.0f},
      {0.0f, 0.0f, 1, 1.0f},
      {2.0f, 30.0f, 1, 1.0f},
      {3.0f, 0.0f, 0, 1.0f},
      {-3.0f, 0.0f, 0, 1.0f},
      {0.0f, threshold * 0.9f * 100.0f, 0, std::log(1.0f + 500.0f * threshold * 0.9f)},
      {0.0f, threshold * 1.1f * 100.0f, 0, 1.0f},
  };
  for (const auto& c : cases) {
    State s;
    s.print.exposure = c.exposure;
    s.print.tonal_contrast.value = c.contrast_value;
    s.print.print_film_emulation = c.emulation != 0;
    EXPECT_NEAR(FilmPrintKernel::get_strength(s), c.expected, 1e-5f) << c.exposure << " " << c.contrast_value;
  }
  State below;
  // A negative density counts by its magnitude: 0.99 of the threshold gives about 0.994, just
  // short of full strength, and 1.01 is capped at exactly 1.
  below.print.color_density.value = -threshold * 0.99f * 100.0f;
  EXPECT_LT(FilmPrintKernel::get_strength(below), 1.0f);
  State above;
  above.print.color_density.value = -threshold * 1.01f * 100.0f;
  EXPECT_EQ(FilmPrintKernel::get_strength(above), 1.0f);
}

TEST(FilmPrint, BakesOnceOverTheWholeCubeAndAgainAfterEachUpdate) {
  State s;
  s.print.exposure = 1.0f;
  s.print.tonal_contrast.value = 10.0f;
  s.print.color_density.value = -20.0f;
  s.print.print_density = 3.5f;
  const float grey = kvx(0.18f);
  const auto source = make_texture(3, 2, grey, grey, grey, 0.5f);
  const auto destination = make_texture(3, 2, {});
  FilmPrintKernel kernel(queue(), s, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  kernel.process();
  auto launches = trace.take();
  ASSERT_EQ(LaunchTrace::names(launches),
            (std::vector<std::string>{"kernel_film_print_lut", "kernel_film_print", "kernel_film_print"}));
  const auto& bake = launches[0];
  // Width and height are launched in whole blocks and may overshoot 65, so only a lower bound
  // holds for them; the depth must match exactly.
  EXPECT_GE(bake.grid[0] * bake.block[0], 65u);
  EXPECT_GE(bake.grid[1] * bake.block[1], 65u);
  EXPECT_EQ(bake.grid[2] * bake.block[2], 65u);
  EXPECT_EQ(param<std::uint64_t>(bake, 1, 24), 65u);
  EXPECT_EQ(param<std::uint64_t>(bake, 1, 40), 65u);
  EXPECT_EQ(param<float>(bake, 2), 1.0f);
  EXPECT_EQ(param<bool>(bake, 3), false);
  EXPECT_FLOAT_EQ(param<float>(bake, 4), 0.1f);
  EXPECT_EQ(param<float>(bake, 5), 3.5f);
  EXPECT_FLOAT_EQ(param<float>(bake, 6), -0.2f);
  EXPECT_EQ(param<int>(bake, 7), 200);
  // A non-zero exposure puts the strength at 1, so the frame comes wholly from the cube.
  EXPECT_EQ(param<float>(launches[1], 3), 1.0f);

  // The State is the same as before, yet the cube is baked again: an update alone marks it stale,
  // without comparing values. take() has already emptied the trace, so only the new launches are
  // listed.
  kernel.update_state(s);
  kernel.process();
  EXPECT_EQ(LaunchTrace::names(trace.take()),
            (std::vector<std::string>{"kernel_film_print_lut", "kernel_film_print"}));

  // One stop up with 10% more contrast about grey: grey goes to grey + 1/18 x 1.1 (the KVX
  // log holds 18 stops per unit). Alpha stays.
  const auto out = pixels(destination);
  // The tolerance leaves room for interpolation between the cube's points.
  EXPECT_NEAR(out[0], grey + 1.1f / 18.0f, 2e-3f);
  EXPECT_NEAR(out[0], out[1], 2e-3f);
  EXPECT_EQ(out[3], 0.5f);
}

TEST(FilmPrint, NeutralSettingsLeaveThePictureAndTheLimiterHoldsTheRange) {
  State s;
  const auto source = make_texture(3, 1, {0.05f, 0.3f, 0.9f, 1.0f, 0.42f, 0.42f, 0.42f, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f});
  const auto destination = make_texture(3, 1, {});
  {
    FilmPrintKernel kernel(queue(), s, source, destination, false, "");
    kernel.process();
    // With default settings the strength is 0, and the frame must come back exactly, with no
    // interpolation error from the cube.
    EXPECT_EQ(pixels(destination), pixels(source));
  }
  s.print.print_film_emulation = true;
  s.print.print_density = 3.0f;
  FilmPrintKernel kernel(queue(), s, source, destination, false, "");
  kernel.process();
  const auto out = pixels(destination);
  // Three decades placed with grey: two below (0.0018) and one above (1.8).
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) {
    // The index list skips 3, 7 and 11, the alphas. The third pixel holds codes 1 and 0, far
    // outside the print's range, so it exercises both limits; the 0.1% slack absorbs rounding.
    const float l = linear(out[i]);
    EXPECT_GE(l, 0.18f * 0.01f * 0.999f) << i;
    EXPECT_LE(l, 0.18f * 10.0f * 1.001f) << i;
  }
  EXPECT_NEAR(out[4], 0.42f, 2e-3f);  // mid-range codes are left as they are
}

}  // namespace
}  // namespace morvanta
