/*
 * Checks the colour head, expand and saturation kernels from two sides: the arguments each
 * recorded launch carries, and the pixels left in the destination. A test sets sliders on a State,
 * builds a kernel from it over very small textures and calls process(), mostly through run_once,
 * which returns the recorded launch for param to read by argument index. Pixels are log codes in
 * RGBA order, so expected light values are compared after decoding, while exact comparisons are
 * kept for settings that must change nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PipelineTestSupport.h"
#include "morvanta/testing/ReferenceColour.h"
#include "morvanta/processor/kernels/FilmLookKernels.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// The working form's KVX log, from its published definition.
float kvx(double l) { return float(testing::reference::kvx_encode(l)); }
// Inverse of kvx, for comparing results as scene-linear light.
float linear(double v) { return float(testing::reference::kvx_decode(v)); }


const float grey = kvx(0.18f);

// The trace has to exist before process() runs, or the launch would go unrecorded. With no launch
// the expectation fails and an empty record is returned, so the list is never indexed out of
// range.
cuda_cpu::testing::LaunchRecord run_once(Kernel& kernel) {
  LaunchTrace trace;
  kernel.process();
  auto launches = trace.take();
  EXPECT_EQ(launches.size(), 1u);
  return launches.empty() ? cuda_cpu::testing::LaunchRecord{} : launches[0];
}

TEST(ColorHead, ArgumentTableAndToningSwitch) {
  State s;
  auto& head = s.print.color_head;
  head.yellow.value = 25.0f;
  head.magenta.value = -10.0f;
  head.cyan.value = 5.0f;
  head.preserve_exposure.value = 40.0f;
  head.blending.opacity.value = 80.0f;
  s.print.toning.shadows.value = 50.0f;
  s.print.toning.midtones.value = -20.0f;
  s.print.toning.highlights.value = 10.0f;
  const auto source = make_texture(4, 2, grey, grey, grey);
  const auto destination = make_texture(4, 2, {});
  for (const bool toning : {false, true})
    for (const bool density : {false, true}) {
      s.print.toning.enabled = toning;
      head.preserve_density = density;
      ColorHeadKernel kernel(queue(), s, source, destination, false, "");
      const auto l = run_once(kernel);
      EXPECT_EQ(l.kernel, "kernel_color_head");
      // The three filter sliders are divided by 50: 25 gives 0.5, -10 gives -0.2 and 5 gives 0.1.
      // Exposure preservation and opacity are percentages, so 40 and 80 arrive as 0.4 and 0.8.
      EXPECT_FLOAT_EQ(param<float>(l, 3), 0.5f);
      EXPECT_FLOAT_EQ(param<float>(l, 4), -0.2f);
      EXPECT_FLOAT_EQ(param<float>(l, 5), 0.1f);
      EXPECT_EQ(param<float>(l, 6), 1.0f);
      EXPECT_FLOAT_EQ(param<float>(l, 7), 0.4f);
      // Toning scales differ by range: 50 x 0.008 = 0.4, -20 x 0.0065 = -0.13 and 10 x 0.008 =
      // 0.08. Switched off, the kernel still launches, with zeros in place of the slider values.
      EXPECT_NEAR(param<float>(l, 8), toning ? 0.4f : 0.0f, 1e-6f);
      EXPECT_NEAR(param<float>(l, 9), toning ? -0.13f : 0.0f, 1e-6f);
      EXPECT_NEAR(param<float>(l, 10), toning ? 0.08f : 0.0f, 1e-6f);
      EXPECT_FLOAT_EQ(param<float>(l, 11), 0.8f);
      // The density switch travels as an int, 2 for on and 0 for off, so it can't be read as a
      // bool.
      EXPECT_EQ(param<int>(l, 12), density ? 2 : 0);
    }
}

TEST(ColorHead, PlaceholderMaskIsMadeOnceAndReplacedByTheGateMask) {
  State s;
  s.print.color_head.yellow.value = 50.0f;  // 1.0: blue down half a stop
  s.print.color_head.preserve_exposure.value = 0.0f;
  const auto source = make_texture(4, 2, grey, grey, grey);
  const auto destination = make_texture(4, 2, {});
  ColorHeadKernel kernel(queue(), s, source, destination, false, "");
  // Construction makes no mask; the first process() creates the 1x1 placeholder of ones, which
  // lets the effect through everywhere.
  EXPECT_FALSE(kernel.get_overscan_mask());
  const auto first = run_once(kernel);
  const auto placeholder = kernel.get_overscan_mask();
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->get_width(), 1u);
  EXPECT_EQ(placeholder->get_height(), 1u);
  EXPECT_EQ(pixels(placeholder), (std::vector<float>{1, 1, 1, 1}));
  kernel.process();
  EXPECT_EQ(kernel.get_overscan_mask(), placeholder);
  auto out = pixels(destination);
  // Index 2 is blue: 0.18 x 2^-0.5 is about 0.127. Red has to stay at 0.18, which shows that the
  // yellow filter works on one channel.
  EXPECT_NEAR(linear(out[2]), 0.18f * std::exp2(-0.5f), 1e-4f);
  EXPECT_NEAR(linear(out[0]), 0.18f, 1e-5f);

  // Outside the gate (mask 0) the colour head leaves the picture alone.
  const auto gate = make_texture(1, 1, 0.0f, 0.0f, 0.0f, 0.0f);
  kernel.set_overscan_mask(gate);
  const auto l = run_once(kernel);
  EXPECT_EQ(kernel.get_overscan_mask(), gate);
  EXPECT_NE(param<std::uint64_t>(l, 2, 16), param<std::uint64_t>(first, 2, 16));  // another surface
  out = pixels(destination);
  // Exact equality: a zero mask must return the source values themselves, not a close result of
  // log arithmetic.
  EXPECT_EQ(out, pixels(source));
}

TEST(ColorHead, NeutralAndDensityPreservingResults) {
  State s;
  const auto source = make_texture(2, 1, {0.3f, 0.5f, 0.7f, 0.5f, grey, grey, grey, 1.0f});
  const auto destination = make_texture(2, 1, {});
  {
    ColorHeadKernel kernel(queue(), s, source, destination, false, "");
    kernel.process();
    EXPECT_EQ(pixels(destination), pixels(source));
  }
  s.print.color_head.cyan.value = 40.0f;
  s.print.color_head.preserve_density = true;
  ColorHeadKernel kernel(queue(), s, source, destination, false, "");
  kernel.process();
  const auto in = pixels(source), out = pixels(destination);
  // The sum is taken over log codes, not over light: density is preserved when what one channel
  // loses is given to the others. The small tolerance covers float rounding.
  EXPECT_NEAR(out[0] + out[1] + out[2], in[0] + in[1] + in[2], 1e-5f);
  EXPECT_LT(out[0] - out[1], in[0] - in[1]);  // less red against green
  EXPECT_EQ(out[3], 0.5f);
}

TEST(FilmExpand, LevelsFromBlackAndWhitePoints) {
  State s;
  s.expand.blacks.value = 5.0f;
  s.expand.whites.value = 95.0f;
  const float values[] = {0.05f, 0.18f, 0.95f};
  std::vector<float> data;
  // Only red carries the test value; green and blue stay at grey, so indices 0, 4 and 8 of the
  // output are the three results.
  for (float v : values) data.insert(data.end(), {kvx(v), grey, grey, 1.0f});
  const auto source = make_texture(3, 1, data);
  const auto destination = make_texture(3, 1, {});
  FilmExpandKernel kernel(queue(), s, source, destination, false, "");
  const auto l = run_once(kernel);
  EXPECT_EQ(l.kernel, "kernel_film_expand");
  EXPECT_FLOAT_EQ(param<float>(l, 2), 0.05f);
  EXPECT_FLOAT_EQ(param<float>(l, 3), 0.95f);
  EXPECT_EQ(param<float>(l, 4), 1.0f);
  EXPECT_EQ(param<int>(l, 5), 0);
  const auto out = pixels(destination);
  EXPECT_NEAR(linear(out[0]), 0.0f, 1e-4f);
  // Levels work in linear light as (v - black) / (white - black): 0.18 gives 0.13 / 0.9, about
  // 0.144, while the two end points land on 0 and 1.
  EXPECT_NEAR(linear(out[4]), (0.18f - 0.05f) / 0.9f, 1e-4f);
  EXPECT_NEAR(linear(out[8]), 1.0f, 1e-4f);

  // Defaults (0 and 100) change nothing.
  FilmExpandKernel neutral(queue(), State{}, source, destination, false, "");
  neutral.process();
  EXPECT_EQ(pixels(destination), data);
}

TEST(FilmSaturation, OffsetIsZeroAndSaturationScalesChroma) {
  const auto source = make_texture(1, 1, 0.5f, 0.4f, 0.3f);
  const auto destination = make_texture(1, 1, {});
  State s;
  {
    FilmSaturationKernel kernel(queue(), s, source, destination, false, "");
    const auto l = run_once(kernel);
    EXPECT_EQ(l.kernel, "kernel_film_saturation");
    EXPECT_EQ(param<float>(l, 2), 0.0f);
    EXPECT_EQ(param<float>(l, 3), 1.0f);
    EXPECT_EQ(pixels(destination), pixels(source));
  }
  s.print.saturation.value = 0.0f;
  FilmSaturationKernel kernel(queue(), s, source, destination, false, "");
  kernel.process();
  const auto out = pixels(destination);
  // The expected luminance is weighted in linear light, since weighting the log codes would give
  // another value. The weights sum to 1, so a grey would keep its level, and at zero saturation
  // all three channels must meet at this one number.
  const float y = 0.2722287168f * linear(0.5f) + 0.6740817658f * linear(0.4f) +
                  0.0536895174f * linear(0.3f);  // the Y row of AP1 to XYZ
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(linear(out[c]), y, 1e-4f) << c;
}

}  // namespace
}  // namespace morvanta
