// The six tools with presets, each switched on from a preset of the shipped lists, render a
// frame through the film processor; the presets' values reach the render State and, for the
// gate weave, the kernel's arguments.
#include "PresetTestSupport.h"

#include <morvanta/cuda_cpu/testing.h>

#include <cmath>
#include <cstring>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

// Reads the expected record from the shipped list, so the test compares against the data itself
// and not against copied numbers. An unknown id adds a failure and yields a default-made item: the
// function returns a value, and GoogleTest's ASSERT macros need a function returning void.
template <class List>
typename List::item_type shipped(const std::string& id) {
  const auto list = states::detail::find_profile_list<List>();
  EXPECT_TRUE(list) << List::tool_name;
  for (const auto& item : list->profiles) {
    if (item.id == id) return item;
  }
  ADD_FAILURE() << "no shipped preset " << id;
  return {};
}

// Launch parameters are kept as raw bytes. Checking the size first reports an argument of another
// width at this index, and memcpy reads the float without relying on the buffer's alignment.
float float_at(const cuda_cpu::testing::LaunchRecord& launch, std::size_t index) {
  float value = 0.0f;
  EXPECT_EQ(launch.params.at(index).size(), sizeof(float));
  std::memcpy(&value, launch.params.at(index).data(), sizeof(float));
  return value;
}

// A slider's value in its processing range.
float normalized(const states::Limits& l) {
  // A linear map from the slider's range to the processing range. With limits 0 to 100 and a
  // normalized range of 0 to 0.5, a value of 25 gives 0 + 0.25 * 0.5 = 0.125. A falling range
  // works too, since both differences change sign; min and max must differ, or the division has no
  // meaning.
  return l.normalized_min + (l.value - l.min) / (l.max - l.min) * (l.normalized_max - l.normalized_min);
}

}  // namespace

TEST(PresetRender, EveryToolRendersFromAShippedPreset) {
  Loaded loaded;
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  auto instance = loaded.create();
  ASSERT_TRUE(instance);
  ofx::Interaction* effect = effect_of(*instance);
  ASSERT_NE(effect, nullptr);

  // This program's edition has the blue compensation: it is described visible.
  for (const auto& p : loaded.host.description(0).params) {
    if (p.name == "halationDefringe") {
      EXPECT_FALSE(p.secret);
    }
  }

  const std::map<std::string, std::string> picks = {{"bloom", "highlight_bloom"}, {"film breath", "unstable_print"},
                                                    {"gate weave", "loose_gate"},  {"grain", "heavy_print"},
                                                    {"halation", "red_fringe"},    {"film damage", "archive_print"}};
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    // The choice goes in as a user edit, so that the tool's change handling runs as it would for a
    // person at the controls.
    ASSERT_EQ(instance->set_user_value(c.selector, picks.at(c.tool)), kOfxStatOK);
    ASSERT_EQ(instance->set_user_value(c.enabled, "true"), kOfxStatOK);
  }

  cuda_cpu::testing::set_launch_trace(true);
  const host::FloatImage source = host::make_chart(64, 36);
  host::FloatImage output;
  ASSERT_EQ(instance->render(source, output, 0, 0, false), kOfxStatOK);
  // Tracing is on just around the render, so the launches searched for the gate weave kernel
  // further down come from this one frame.
  const auto trace = cuda_cpu::testing::take_launch_trace();
  cuda_cpu::testing::set_launch_trace(false);
  EXPECT_TRUE(loaded.host.messages().empty());

  // The render State holds each preset's record, switched on.
  const State s = effect->copy_render_state();
  {
    const auto p = shipped<states::BloomProfileList>("highlight_bloom").profile;
    EXPECT_TRUE(s.bloom.enabled);
    EXPECT_FLOAT_EQ(s.bloom.bloom.thresholds.upper_value, p.bloom.thresholds.upper_value);
    EXPECT_FLOAT_EQ(s.bloom.bloom.brightness_amplify.value, p.bloom.brightness_amplify.value);
    EXPECT_FLOAT_EQ(s.bloom.impact.value, p.impact.value);
    EXPECT_FLOAT_EQ(s.bloom.saturation.value, p.saturation.value);
  }
  {
    const auto p = shipped<states::FilmBreathProfileList>("unstable_print").profile;
    EXPECT_TRUE(s.film_breath.enabled);
    EXPECT_EQ(s.film_breath.period, p.period);
    EXPECT_FLOAT_EQ(s.film_breath.exposure.impact.value, p.exposure.impact.value);
    EXPECT_FLOAT_EQ(s.film_breath.color.impact.value, p.color.impact.value);
  }
  {
    const auto p = shipped<states::GrainProfileList>("heavy_print").profile;
    EXPECT_TRUE(s.grain.enabled);
    EXPECT_FLOAT_EQ(s.grain.scale.value, p.scale.value);
    EXPECT_FLOAT_EQ(s.grain.amount.value, p.amount.value);
    EXPECT_EQ(s.grain.resolution_type, states::Grain::positive);
    EXPECT_FLOAT_EQ(s.grain.cluster_size, p.cluster_size);
  }
  {
    const auto p = shipped<states::HalationProfileList>("red_fringe").profile;
    EXPECT_TRUE(s.halation.enabled);
    EXPECT_FLOAT_EQ(s.halation.hue.value, p.hue.value);
    EXPECT_FLOAT_EQ(s.halation.power.value, p.power.value);
    EXPECT_FLOAT_EQ(s.halation.exposure.low.value, p.exposure.low.value);
  }
  {
    const auto p = shipped<states::FilmDamageProfileList>("archive_print").profile;
    EXPECT_TRUE(s.film_damage.enabled);
    EXPECT_FLOAT_EQ(s.film_damage.total_amount.value, p.total_amount.value);
    EXPECT_EQ(s.film_damage.period, p.period);
    const auto expected = p.get_damage_types();
    const auto types = s.film_damage.get_damage_types();
    // A fatal check, because the loop below indexes expected with the positions of types and could
    // otherwise read past its end.
    ASSERT_EQ(types.size(), expected.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ(types[i].name, expected[i].name);
      EXPECT_FLOAT_EQ(types[i].amount.value, expected[i].amount.value);
      EXPECT_FLOAT_EQ(types[i].scale.value, expected[i].scale.value);
    }
  }

  // The gate weave kernel's arguments come from the preset's amplitudes: with Auto Zoom the
  // frame shrinks by the largest reach of the weave, and every move stays within it.
  const auto p = shipped<states::GateWeaveProfileList>("loose_gate").profile;
  // The expected scale below is worked out for a weave with Auto Zoom, so a preset without it must
  // stop the test here.
  ASSERT_TRUE(p.auto_zoom);
  EXPECT_TRUE(s.gate_weave.enabled);
  EXPECT_FLOAT_EQ(s.gate_weave.translate_curve_y.impact.value, p.translate_curve_y.impact.value);
  const auto weave =
      std::find_if(trace.begin(), trace.end(), [](const auto& l) { return l.kernel == "kernel_gate_weave"; });
  ASSERT_NE(weave, trace.end());
  const float x = normalized(p.translate_curve_x.impact);
  const float y = normalized(p.translate_curve_y.impact);
  const float r = normalized(p.rotate.impact);
  // The output opacity comes from a default State, as the test leaves that setting alone.
  const float impact = normalized(p.impact) * normalized(State{}.output.opacity);
  // The square root makes small moves count for more: x = 0.01, y = 0.04 and r = 0 give a reach of
  // 0.2, so at impact 1 the expected scale is 1 / 1.2, about 0.833.
  const float reach = std::max(std::fabs(std::tan(r)), std::sqrt(std::max(x, y)));
  EXPECT_NEAR(float_at(*weave, 2), 1.0f / (1.0f + reach * impact), 1e-6f);
  // The test does not work out where on its curves the weave stands at this frame, so it checks
  // bounds for the moves and the rotation; the small addend allows for float rounding.
  EXPECT_LE(std::fabs(float_at(*weave, 3)), x * impact + 1e-7f);
  EXPECT_LE(std::fabs(float_at(*weave, 4)), y * impact + 1e-7f);
  EXPECT_LE(std::fabs(float_at(*weave, 5)), r * impact + 1e-7f);

  EXPECT_EQ(instance->destroy(), kOfxStatOK);
}
