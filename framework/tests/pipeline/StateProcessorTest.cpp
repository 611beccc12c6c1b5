/*
 * Drives the per-frame step that writes random variation into a state: gate weave, film breath and
 * damage factors. The state carries settings in and results out, while the curves and their phase
 * live in the StateProcessor, so a test can pass a fresh copy of the settings each frame and still
 * see a running curve. The fixture reseeds the engine the curves draw from, which lets a test
 * rebuild the curves beside the processor and expect equal values.
 */
#include "morvanta/processor/StateProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvanta {
namespace {

constexpr std::uint32_t kSeed = 20261226u;

states::PatchState damage_type(const char* id, float factor) {
  states::PatchState type;
  type.id = id;
  type.name = id;
  type.amount_factor = factor;
  return type;
}

// A state as the instance hands it over each frame: a fresh copy of the same settings.
State base_state() {
  State s;
  s.film_breath.available = true;
  s.gate_weave.available = true;
  return s;
}

class StateProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { detail::reseed_curve_engine_for_testing(kSeed); }
};

TEST_F(StateProcessorTest, EverythingOffRestoresDefaultsAndStillsTheFrame) {
  const State defaults;
  State s = base_state();
  s.print.enabled = false;
  s.print.exposure = 0.7f;
  s.print.tonal_contrast.value = 12.0f;
  s.print.color_head.yellow.value = 20.0f;
  // Negated so that it differs from the default whichever that is.
  s.print.color_head.preserve_density = !defaults.print.color_head.preserve_density;
  s.gate_weave.scale = 0.5f;
  s.gate_weave.translate_x = 0.1f;
  s.gate_weave.translate_y = -0.1f;
  s.gate_weave.angle = 0.2f;
  // Unlike the print and weave values above, which are reset, the factor of a damage type must
  // come through this frame unchanged.
  s.film_damage.set_damage_type(damage_type("test-dust", 0.25f));

  StateProcessor processor;
  processor.process(s);

  EXPECT_EQ(s.print.exposure, defaults.print.exposure);
  EXPECT_EQ(s.print.tonal_contrast.value, defaults.print.tonal_contrast.value);
  EXPECT_EQ(s.print.color_head.yellow.value, defaults.print.color_head.yellow.value);
  EXPECT_EQ(s.print.color_head.preserve_density, defaults.print.color_head.preserve_density);
  EXPECT_EQ(s.gate_weave.scale, 1.0f);
  EXPECT_EQ(s.gate_weave.translate_x, 0.0f);
  EXPECT_EQ(s.gate_weave.translate_y, 0.0f);
  EXPECT_EQ(s.gate_weave.angle, 0.0f);
  const auto types = s.film_damage.get_damage_types();
  const auto it = std::find_if(types.begin(), types.end(), [](const auto& t) { return t.id == "test-dust"; });
  ASSERT_NE(it, types.end());
  EXPECT_EQ(it->amount_factor, 0.25f);
}

TEST_F(StateProcessorTest, GateWeaveFollowsItsCurvesExactly) {
  State settings = base_state();
  settings.print.enabled = false;  // nothing but the weave draws from the engine
  settings.gate_weave.enabled = true;
  settings.gate_weave.auto_zoom = false;
  settings.gate_weave.translate_curve_x.impact.value = 60.0f;
  settings.gate_weave.translate_curve_y.impact.value = 30.0f;
  settings.gate_weave.rotate.impact.value = 80.0f;
  settings.gate_weave.impact.value = 50.0f;
  settings.output.opacity.value = 50.0f;
  // The normalised impacts are the half-widths of the curves: x runs in [-d, d], y in [-e, e] and
  // the angle in [-f, f].
  const float d = settings.gate_weave.translate_curve_x.impact.get_normalized_value(false);
  const float e = settings.gate_weave.translate_curve_y.impact.get_normalized_value(false);
  const float f = settings.gate_weave.rotate.impact.get_normalized_value(false);
  // Weave impact 50 and output opacity 50 count as 0.5 each, so the offsets and the angle are a
  // quarter of their curve values.
  const float impact = 0.5f * 0.5f;
  const int period = settings.gate_weave.period;
  const int length = settings.gate_weave.length;

  StateProcessor processor;
  std::vector<float> xs, ys, angles;
  for (int frame = 0; frame < 80; ++frame) {
    State s = settings;
    processor.process(s);
    EXPECT_EQ(s.gate_weave.scale, 1.0f);
    xs.push_back(s.gate_weave.translate_x);
    ys.push_back(s.gate_weave.translate_y);
    angles.push_back(s.gate_weave.angle);
  }

  // Only the weave draws: the same curves on the same engine give the same values.
  detail::reseed_curve_engine_for_testing(kSeed);
  // The curves share one engine, so who draws first matters: x, y, then rotation must be asked in
  // that order in each frame, as the processor does, or keyframes would go to the wrong curve.
  RandomTimeCurve x(-d, d, 0.0f, period, length, false), y(-e, e, 0.0f, period, length, false),
      r(-f, f, 0.0f, period, length, false);
  for (int frame = 0; frame < 80; ++frame) {
    EXPECT_FLOAT_EQ(xs[frame], x.get_next_value() * impact) << frame;
    EXPECT_FLOAT_EQ(ys[frame], y.get_next_value() * impact) << frame;
    EXPECT_FLOAT_EQ(angles[frame], r.get_next_value() * impact) << frame;
  }
  // Rules out that the comparison passed with both sides at zero.
  EXPECT_NE(xs[5], 0.0f);
}

TEST_F(StateProcessorTest, AutoZoomScalesByTheCurvesReach) {
  State settings = base_state();
  settings.gate_weave.enabled = true;
  settings.gate_weave.auto_zoom = true;
  const float mx = settings.gate_weave.translate_curve_x.impact.get_normalized_value(false);
  const float my = settings.gate_weave.translate_curve_y.impact.get_normalized_value(false);
  const float mr = settings.gate_weave.rotate.impact.get_normalized_value(false);
  // The scale rests on the curves' limits, not on the current offsets, so it does not change as
  // the picture moves. A reach of 0.25 would give 1 / 1.25 = 0.8.
  const float reach = std::max(std::abs(std::tan(mr)), std::sqrt(std::max(mx, my)));

  StateProcessor processor;
  State s = settings;
  processor.process(s);
  EXPECT_FLOAT_EQ(s.gate_weave.scale, 1.0f / (1.0f + reach));

  // No output opacity: no weave at all.
  s = settings;
  // The processor is on its second frame here, so a zero offset is not just the curve's starting
  // value.
  s.output.opacity.value = 0.0f;
  processor.process(s);
  EXPECT_EQ(s.gate_weave.scale, 1.0f);
  EXPECT_EQ(s.gate_weave.translate_x, 0.0f);
  EXPECT_EQ(s.gate_weave.angle, 0.0f);

  // Auto zoom on a disabled weave leaves the frame still.
  s = settings;
  s.gate_weave.enabled = false;
  // An offset left in the state must be cleared, not passed on.
  s.gate_weave.translate_x = 0.3f;
  processor.process(s);
  EXPECT_EQ(s.gate_weave.scale, 1.0f);
  EXPECT_EQ(s.gate_weave.translate_x, 0.0f);
}

TEST_F(StateProcessorTest, FilmBreathAddsToPrintOrReplacesIt) {
  State settings = base_state();
  settings.film_breath.enabled = true;
  settings.film_breath.exposure.impact.value = 100.0f;  // curve on [-0.2, 0.2]
  settings.film_breath.contrast.impact.value = 100.0f;  // [-4, 4]
  settings.film_breath.color.impact.value = 100.0f;     // [-5, 5]
  settings.print.exposure = 3.0f;
  settings.print.tonal_contrast.value = 10.0f;
  settings.print.color_head.yellow.value = 7.0f;

  struct Case {
    bool print, head;
    float exposure_centre, contrast_centre, yellow_centre;
  };
  // Without print the breath replaces the stored values and swings around 0. With print and colour
  // head on it is added, so exposure 3 stays within 2.8 to 3.2, contrast 10 within 6 to 14 and
  // yellow 7 within 2 to 12.
  for (const Case c : {Case{false, false, 0.0f, 0.0f, 0.0f}, Case{true, true, 3.0f, 10.0f, 7.0f}}) {
    StateProcessor processor;
    bool moved = false;
    for (int frame = 0; frame < 40; ++frame) {
      // The fresh copy matters with print on: fed its own output, the breath would add to the last
      // frame's sum and could drift out of the bounds.
      State s = settings;
      s.print.enabled = c.print;
      s.print.color_head.enabled = c.head;
      processor.process(s);
      EXPECT_LE(std::abs(s.print.exposure - c.exposure_centre), 0.2f + 1e-6f);
      EXPECT_LE(std::abs(s.print.tonal_contrast.value - c.contrast_centre), 4.0f + 1e-5f);
      EXPECT_LE(std::abs(s.print.color_head.yellow.value - c.yellow_centre), 5.0f + 1e-5f);
      // The bounds alone would also accept a breath that stands still.
      moved = moved || s.print.exposure != c.exposure_centre;
    }
    EXPECT_TRUE(moved) << c.print;
  }
}

TEST_F(StateProcessorTest, DamageFactorsFollowJitterPeriodAndFreeze) {
  State settings = base_state();
  settings.film_damage.enabled = true;
  settings.film_damage.amount_jitter = true;
  settings.film_damage.set_damage_type(damage_type("dust", 1.0f));
  settings.film_damage.set_damage_type(damage_type("hairs", 1.0f));

  // A period below 2 keeps every factor at 1.
  {
    StateProcessor processor;
    State s = settings;
    s.film_damage.period = 1;
    for (int frame = 0; frame < 5; ++frame) processor.process(s);
    for (const auto& type : s.film_damage.get_damage_types()) EXPECT_EQ(type.amount_factor, 1.0f);
  }

  StateProcessor processor;
  // One state is kept over the frames here, since the freeze check below needs the factors of the
  // last frame in it.
  State s = settings;
  s.film_damage.period = 3;
  bool below_one = false;
  for (int frame = 0; frame < 60; ++frame) {
    processor.process(s);
    for (const auto& type : s.film_damage.get_damage_types()) {
      EXPECT_GE(type.amount_factor, 0.01f);
      EXPECT_LE(type.amount_factor, 1.0f);
      // At least one factor must fall below 1, else the range check would pass with the jitter
      // idle.
      below_one = below_one || type.amount_factor < 1.0f;
    }
  }
  EXPECT_TRUE(below_one);

  // Frozen: the factors of the last unfrozen frame stay.
  const auto before = s.film_damage.get_damage_types();
  s.film_damage.freeze = true;
  for (int frame = 0; frame < 5; ++frame) processor.process(s);
  const auto after = s.film_damage.get_damage_types();
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].amount_factor, after[i].amount_factor);

  // No output opacity: the smallest factor.
  s.film_damage.freeze = false;
  // Freeze is lifted first, so the opacity decides the result, which is the same 0.01 that bounds
  // the jitter from below.
  s.output.opacity.value = 0.0f;
  processor.process(s);
  for (const auto& type : s.film_damage.get_damage_types()) EXPECT_EQ(type.amount_factor, 0.01f);
}

}  // namespace
}  // namespace morvanta
