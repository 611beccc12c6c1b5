/*
 * Runs single kernels on textures of a few pixels and compares the output with values worked out
 * on the CPU. Each test builds a State, makes a kernel, calls process() and reads the destination
 * back; several also use a LaunchTrace to check kernel names and arguments. The exposure, white
 * balance and compression tests encode linear values into the log working form on the way in and
 * decode the result before judging light levels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PipelineTestSupport.h"
#include "morvanta/testing/ReferenceColour.h"
#include "morvanta/gpu/lut/CLut.h"
#include "morvanta/processor/kernels/InputColorKernels.h"
#include "morvanta/processor/kernels/OutputKernels.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// The working form of the input kernels: scene-linear AP1 in the KVX log.
float working_to_linear(float v) { return float(testing::reference::kvx_decode(v)); }
float linear_to_working(float l) { return float(testing::reference::kvx_encode(l)); }

TEST(OutputBlend, MixesByTheOutputOpacity) {
  const auto processed = make_texture(2, 1, {0.8f, 0.6f, 0.4f, 1.0f, 0.1f, 0.2f, 0.3f, 0.5f});
  const auto input = make_texture(2, 1, {0.2f, 0.2f, 0.2f, 1.0f, 0.9f, 0.8f, 0.7f, 1.0f});
  // Opacity is a percentage in the state and a fraction in the kernel. At 25 the first red value
  // becomes 0.2 + (0.8 - 0.2) * 0.25 = 0.35, and alpha is mixed the same way: the second pixel
  // gets 1.0 + (0.5 - 1.0) * 0.25 = 0.875.
  for (float value : {100.0f, 0.0f, 50.0f, 25.0f}) {
    State state;
    state.output.opacity.value = value;
    const float opacity = value / 100.0f;
    const auto destination = make_texture(2, 1, {});
    OutputBlendKernel kernel(queue(), state, input, processed, destination, false, "");
    LaunchTrace trace;
    kernel.process();
    const auto launches = trace.take();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].kernel, "kernel_morvanta_output_blend");
    EXPECT_EQ(param<float>(launches[0], 3), opacity);
    const auto p = pixels(processed), u = pixels(input), out = pixels(destination);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], u[i] + (p[i] - u[i]) * opacity) << value;
  }
}

TEST(GateWeave, StillFrameStaysAndShiftsMoveByFractionsOfTheFrame) {
  std::vector<float> data;
  for (int i = 0; i < 8 * 4; ++i) data.insert(data.end(), {float(i % 8) / 8.0f, float(i / 8) / 4.0f, 0.5f, 1.0f});
  const auto source = make_texture(8, 4, data);

  State state;
  state.gate_weave.scale = 1.0f;
  {
    const auto destination = make_texture(8, 4, {});
    GateWeaveKernel kernel(queue(), state, source, destination, false, "");
    kernel.process();
    EXPECT_EQ(pixels(destination), data);
  }
  state.gate_weave.translate_x = 0.25f;  // two pixels to the right
  const auto destination = make_texture(8, 4, {});
  GateWeaveKernel kernel(queue(), state, source, destination, false, "");
  kernel.process();
  const auto out = pixels(destination);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // A shift of 0.25 on a frame 8 wide is 2 pixels, so x = 5 shows source column 3. Columns 0
      // and 1 have nothing to their left and repeat column 0. Red is compared because it is the
      // channel that changes along x.
      const int from = std::max(0, x - 2);
      EXPECT_FLOAT_EQ(out[(y * 8 + x) * 4], data[(y * 8 + from) * 4]) << x << "," << y;
    }
}

// With a half-float destination the kernel first copies its source into a float texture and then
// samples that copy, hence two launches in this order. The values 0.5 and 0.25 are exact in half
// precision, so they survive the final store.
TEST(GateWeave, HalfDestinationGetsAFloatCopyToSample) {
  const auto source = make_texture(4, 4, 0.5f, 0.25f, 0.125f);
  const auto destination = make_texture(4, 4, std::vector<float>{}, TextureDesc::rgba16f);
  State state;
  GateWeaveKernel kernel(queue(), state, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  const auto launches = trace.take();
  ASSERT_EQ(LaunchTrace::names(launches), (std::vector<std::string>{"kernel_morvanta_pass", "kernel_gate_weave"}));
  // The record's half flag sits at byte 41: the copy is float, the destination half.
  EXPECT_EQ(param<bool>(launches[1], 0, 41), false);
  EXPECT_EQ(param<std::uint64_t>(launches[1], 0, 48), 16u);
  EXPECT_EQ(param<bool>(launches[1], 1, 41), true);
  EXPECT_EQ(param<float>(launches[1], 2), 1.0f);
  const auto out = pixels(destination);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
}

// The kernel is built without textures and receives them through process(source, destination).
// With no profile loaded it must still fill the destination, which it does with one plain copy
// pass that keeps alpha too.
TEST(InputColor, CameraProfileWithoutAProfileCopiesItsSource) {
  const auto source = make_texture(3, 2, 0.3f, 0.4f, 0.5f, 0.75f);
  const auto destination = make_texture(3, 2, {});
  State state = edition_state();
  CameraProfileKernel kernel(queue(), state, nullptr, nullptr, false, "");
  EXPECT_FALSE(kernel.get_profile());
  LaunchTrace trace;
  kernel.process(source, destination);
  EXPECT_EQ(LaunchTrace::names(trace.take()), (std::vector<std::string>{"kernel_morvanta_pass"}));
  EXPECT_EQ(pixels(destination), pixels(source));
}

TEST(InputColor, CameraProfileKernelAppliesItsLut) {
  // The device code with an identity cube in place of a camera profile: colours inside the
  // cube come back, colours outside it clamp to its faces.
  CLut3DIdentity lut(queue(), 33, false, "");
  const auto source = make_texture(3, 1, {0.1f, 0.5f, 0.9f, 0.25f, 0.0f, 1.0f, 0.3f, 1.0f, -0.2f, 1.4f, 0.5f, 1.0f});
  const auto destination = make_texture(3, 1, {});
  Kernel kernel(queue(), "kernel_morvanta_camera_profile", source, destination, false, "");
  // The table goes into slot 2, after the source and destination textures. The lambda captures lut
  // by reference, so lut has to stay alive until process() has run.
  kernel.setup_handler = [&](CommandEncoder& encoder) {
    encoder.set(lut.get_texture(), 2);
    return CommandEncoder::Size{};
  };
  kernel.process();
  const auto out = pixels(destination);
  // The first two pixels lie inside the cube or on its faces and come back as they were, including
  // the alpha of 0.25. In the third, -0.2 clamps to 0 and 1.4 to 1 while 0.5 stays.
  const float expected[] = {0.1f, 0.5f, 0.9f, 0.25f, 0.0f, 1.0f, 0.3f, 1.0f, 0.0f, 1.0f, 0.5f, 1.0f};
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 2e-3f) << i;
}

TEST(InputColor, SourceBoostPassesItsArgumentsAndExposesInStops) {
  const float grey = linear_to_working(0.18f);
  const auto source = make_texture(2, 2, grey, grey, grey, 1.0f);
  const auto destination = make_texture(2, 2, {});
  State state = edition_state();
  state.input.camera.exposure.compensation = 1.0f;
  SourceBoost kernel(queue(), state, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  const auto launches = trace.take();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].kernel, "kernel_morvanta_source_boost");
  EXPECT_EQ(param<float>(launches[0], 2), 1.0f);
  EXPECT_EQ(param<float>(launches[0], 3), state.input.developer.contrast.get_normalized_value(false));
  EXPECT_EQ(param<float>(launches[0], 5), state.input.developer.color_contrast.get_normalized_value(false));
  EXPECT_EQ(param<bool>(launches[0], 7), false);
  const auto out = pixels(destination);
  // One stop doubles linear light, so 0.18 must become 0.36. The output is decoded first because
  // the doubling does not hold for the log-encoded values.
  EXPECT_NEAR(working_to_linear(out[0]), 0.36f, 1e-4f);
  EXPECT_EQ(out[3], 1.0f);

  // A neutral developer leaves the picture as it is.
  state.input.camera.exposure.compensation = 0.0f;
  state.input.developer.enabled = true;
  kernel.update_state(state);
  kernel.process();
  const auto neutral = pixels(destination);
  // The destination still held the picture one stop brighter, so a match with the original grey
  // also shows that update_state() reached the existing kernel and that the second run rewrote the
  // pixels.
  EXPECT_NEAR(neutral[0], grey, 1e-5f);
}

TEST(InputColor, WhiteBalanceWarmsAndCoolsAroundNeutral) {
  const float grey = linear_to_working(0.18f);
  const auto source = make_texture(1, 1, grey, grey, grey, 1.0f);
  struct Case {
    float temperature, tint;
  };
  for (const Case c : {Case{0, 0}, Case{50, 0}, Case{-50, 0}, Case{0, 50}}) {
    State state = edition_state();
    state.input.white_balance.temperature.value = c.temperature;
    state.input.white_balance.tint.value = c.tint;
    const auto destination = make_texture(1, 1, {});
    WBKernel kernel(queue(), state, source, destination, false, "");
    kernel.process();
    const auto out = pixels(destination);
    // Luminance is a weighted sum of linear channels, so the log values are decoded before it is
    // taken. The balance may move the channels apart, but their weighted sum has to stay at 0.18.
    const float r = working_to_linear(out[0]), g = working_to_linear(out[1]), b = working_to_linear(out[2]);
    // The grey keeps its luminance whatever the balance.
    EXPECT_NEAR(testing::reference::ap1_luminance({r, g, b}), 0.18, 1e-4);
    if (c.temperature > 0) {
      EXPECT_GT(r, b);
    }
    if (c.temperature < 0) {
      EXPECT_LT(r, b);
    }
    if (c.tint > 0) {
      EXPECT_LT(g, r);
    }
    if (c.temperature == 0 && c.tint == 0) {
      EXPECT_EQ(out[0], grey);
    }
  }
}

TEST(InputColor, FilmCompressionArgumentsAndShoulder) {
  State state;
  state.film_compression.impact.value = 100.0f;
  state.film_compression.range.value = 50.0f;
  const float bright = linear_to_working(4.0f);
  const float dark = linear_to_working(0.05f);
  const auto source = make_texture(2, 1, {bright, bright, bright, 1.0f, dark, dark, dark, 1.0f});
  const auto destination = make_texture(2, 1, {});
  FilmCompression kernel(queue(), state, source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  const auto launches = trace.take();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].kernel, "kernel_morvanta_film_compression");
  EXPECT_EQ(param<float>(launches[0], 2), 1.0f);
  EXPECT_EQ(param<float>(launches[0], 3), state.film_compression.range.get_normalized_value(false));
  EXPECT_EQ(param<float>(launches[0], 4), 1.0f);  // white point 100
  EXPECT_EQ(param<float>(launches[0], 5), state.film_compression.color_density.get_normalized_value(false));
  const auto out = pixels(destination);
  const float compressed = working_to_linear(out[0]);
  // The bright input is linear 4.0, four times the white point, and full impact has to bring it
  // under 1.0. The lower bound rejects a curve that crushes highlights to dark values.
  EXPECT_GT(compressed, 0.5f);
  EXPECT_LT(compressed, 1.0f);  // below the white point
  EXPECT_NEAR(out[4], dark, 1e-5f);  // below the knee nothing moves
}

}  // namespace
}  // namespace morvanta
