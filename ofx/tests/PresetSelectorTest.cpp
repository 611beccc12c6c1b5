// The preset selectors of the six tools with presets, with fixture preset lists: what they
// offer, the defaults and visibility they set, what a pick writes, what a render takes, and each
// tool's own rules.
#include "PresetTestSupport.h"

#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/repositories/PatchCache.h>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

// Turns a parameter's text into a number so that switches and sliders can be compared alike.
// std::stod throws on text that holds no number, an empty one included, so a caller must first
// leave out parameters without a default.
double number(const std::string& text) {
  if (text == "true") return 1.0;
  if (text == "false") return 0.0;
  return std::stod(text);
}

// Passing true to the base fixture gives the installation with the fixture lists. context hands
// out one tool's own context, so a test can call its update_state or changed_param directly with a
// State of its choosing, instead of going through the whole effect.
class PresetSelectors : public PresetInstanceTest {
 protected:
  PresetSelectors() : PresetInstanceTest(true) {}
  ofx::EffectContext& context(const ToolCase& c) { return *context_of(*effect, c); }
};

}  // namespace

TEST_F(PresetSelectors, OfferCustomThenEveryUsablePresetOnce) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    // enums holds the ids and options the labels. The two run in parallel, so the order in both
    // has to match entry by entry.
    const auto info = instance->param(c.selector);
    // No name or no id: left out; a repeated id: offered once.
    EXPECT_EQ(info.enums, (std::vector<std::string>{"custom", "first", "second"}));
    EXPECT_EQ(info.options, (std::vector<std::string>{"Custom", "First", "Second"}));
    // The list names no default: its first usable preset is the default and the value.
    EXPECT_EQ(info.default_text, "first");
    EXPECT_EQ(instance->string_value(c.selector), "first");
  }
}

TEST_F(PresetSelectors, DefaultPresetBecomesTheDefaultsAndLeavesTheValues) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    const Values first = c.preset(1);
    for (const auto& name : c.defaulted) {
      SCOPED_TRACE(name);
      // Default and value are separate here: making the instance moves the default to the first
      // preset, while the value checked below is still the default given at describe time. A
      // maintainer who also wrote the values at creation would break this.
      EXPECT_NEAR(number(instance->param(name).default_text), first.at(name), 1e-4);
      const auto* at_describe = described(name);
      // Fatal, because the next line reads through the pointer.
      ASSERT_NE(at_describe, nullptr);
      EXPECT_NEAR(value(name), number(at_describe->default_text), 1e-4);
    }
  }
}

TEST_F(PresetSelectors, GovernedControlsHideUnlessCustomIsChosen) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    // The choices alternate between custom and a preset, so the controls are seen to change in
    // both directions and more than once.
    for (const char* choice : {"", "custom", "second", "custom", "first"}) {
      SCOPED_TRACE(choice);
      std::string chosen = choice;
      if (chosen.empty()) {
        chosen = "first";  // as the instance was made
      } else {
        instance->set_user_value(c.selector, chosen);
      }
      for (const auto& name : c.hidden) EXPECT_EQ(instance->param(name).secret, chosen != "custom") << name;
      for (const auto& name : c.both_modes) {
        // A control that is in both lists follows the rule for hidden ones, checked above. The
        // others that count in both modes must stay visible whatever is chosen.
        if (!contains(c.hidden, name)) {
          EXPECT_FALSE(instance->param(name).secret) << name;
        }
      }
      EXPECT_FALSE(instance->param(c.selector).secret);
      EXPECT_FALSE(instance->param(c.enabled).secret);
    }
  }
}

TEST_F(PresetSelectors, PickWritesThePresetsValues) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    instance->set_user_value(c.selector, "second");
    // The pick is expected to write into the parameters themselves, not just into the State, so
    // that the values are still there to edit once Custom is chosen.
    for (const auto& [name, expected] : c.preset(2)) EXPECT_NEAR(value(name), expected, 1e-4) << name;
    // Back to Custom: nothing is loaded, the values stay.
    instance->set_user_value(c.selector, "custom");
    for (const auto& [name, expected] : c.preset(2)) EXPECT_NEAR(value(name), expected, 1e-4) << name;
  }
}

TEST_F(PresetSelectors, PickDropsTheKeysOfExactlyTheGovernedControls) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    std::vector<std::string> keyed;
    for (const auto& [name, v] : c.preset(1)) {
      const std::string type = instance->param(name).type;
      // Keys are tried on sliders and integers; the switches and choices among the preset's
      // parameters are passed over.
      if (type != kOfxParamTypeDouble && type != kOfxParamTypeInteger) continue;
      // Two keys with values from different presets animate the control. After the pick the count
      // tells the cases apart: 0 where the keys were dropped, 2 where they were left.
      instance->set_key(name, 0.0, {v});
      instance->set_key(name, 10.0, {c.preset(3).at(name)});
      keyed.push_back(name);
    }
    instance->set_user_value(c.selector, "second");
    for (const auto& name : keyed) {
      // The expectation runs both ways: a governed control that kept its keys fails, and so does
      // an ungoverned one that lost them. Keys left on a governed control would go on animating it
      // after the preset was loaded.
      EXPECT_EQ(instance->key_count(name), contains(c.cleared, name) ? 0u : 2u) << name;
    }
  }
}

TEST_F(PresetSelectors, RenderTakesTheParametersUnderCustomAndThePresetOtherwise) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    State incoming = effect->get_working_state();
    // Cleared on purpose, so that the result shows where the flag came from: false means it was
    // carried over from the incoming State, true means the preset set it.
    c.available(incoming) = false;

    instance->set_user_value(c.selector, "custom");
    for (const auto& [name, v] : c.preset(3)) set(name, v);
    State out = context(c).update_state(incoming, render_at(0));
    for (const auto& [name, v] : c.read(out)) EXPECT_NEAR(v, c.preset(3).at(name), 1e-4) << "custom " << name;
    EXPECT_FALSE(c.available(out));

    instance->set_user_value(c.selector, "second");
    // The parameters are overwritten after the pick, so they no longer agree with the preset.
    // Without this the pick itself would have made them equal, and the test could not tell which
    // of the two the render used.
    for (const auto& [name, v] : c.preset(3)) set(name, v);
    out = context(c).update_state(incoming, render_at(0));
    for (const auto& [name, v] : c.read(out)) {
      // Controls that count in both modes must show the values just set, those of preset 3; the
      // rest must come from the chosen preset 2.
      const int from = contains(c.both_modes, name) ? 3 : 2;
      EXPECT_NEAR(v, c.preset(from).at(name), 1e-4) << "preset " << name;
    }
    // Kept from the incoming State, or the preset's own (set) flag.
    EXPECT_EQ(c.available(out), !c.keeps_available);
  }
}

TEST_F(PresetSelectors, RenderFollowsTheSlidersAtTheRenderTime) {
  struct Case { const char* tool; const char* slider; };
  for (const Case t : {Case{"bloom", "bloomImpact"}, Case{"film breath", "filmBreathExposure"},
                       Case{"gate weave", "gateWeaveRotate"}, Case{"grain", "grainShadows"},
                       Case{"halation", "halationHue"}, Case{"film damage", "filmDamageGroupDust_scale"}}) {
    SCOPED_TRACE(t.tool);
    // Both calls of tool_cases have to give the same container, as the iterators are compared with
    // each other. The result is used without a check for the end, so a tool's name here must match
    // one in the cases exactly.
    const auto& c = *std::find_if(tool_cases().begin(), tool_cases().end(),
                                  [&](const ToolCase& x) { return x.tool == t.tool; });
    instance->set_user_value(c.selector, "custom");
    instance->set_key(t.slider, 0.0, {10.0});
    instance->set_key(t.slider, 10.0, {30.0});
    // Frame 5 lies halfway between the keys at 0 and 10, so the slider reads 10 + 0.5 * (30 - 10)
    // = 20. Reading it at either key's time would give 10 or 30.
    const State out = context(c).update_state(effect->get_working_state(), render_at(5.0));
    EXPECT_NEAR(c.read(out).at(t.slider), 20.0, 1e-4);
  }
}

TEST_F(PresetSelectors, UnknownIdIsLoggedAtEveryRenderAndLeavesTheRecord) {
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    // The selector is made to hold an id that is in none of the fixture lists, a situation a pick
    // from the offered choices would not produce.
    hold_unknown_id(*effect, c.selector, "gone");
    State incoming = effect->get_working_state();
    const Values before = c.read(incoming);
    const auto offset = log_size(ofx_log);
    State out = context(c).update_state(incoming, render_at(0));
    // Called again with the same incoming State, so the second line shows that the report is not
    // held back after the first render.
    out = context(c).update_state(incoming, render_at(0));
    EXPECT_EQ(count_of(read_from(ofx_log, offset), stem(c.texts.render_unknown) + "gone"), 2u);
    for (const auto& [name, v] : c.read(out)) {
      // Film damage's tool-wide sliders apply whatever the choice.
      if (c.tool == "film damage" && contains(c.both_modes, name)) continue;
      EXPECT_NEAR(v, before.at(name), 1e-4) << name;
    }
  }
}

TEST_F(PresetSelectors, RepeatedIdMeansItsFirstPresetForAPickAndARender) {
  // Read before the picks below, so the count at the end covers the loading of the lists and
  // nothing the picks may add. These messages are in the plug-in's log, not the OFX one used by
  // the other tests.
  const std::string loading = read_from(plugin_log);
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    // The selector starts on first, so it is moved away before going back; picking first is then a
    // real change that has to load values again.
    instance->set_user_value(c.selector, "second");
    instance->set_user_value(c.selector, "first");
    for (const auto& [name, expected] : c.preset(1)) EXPECT_NEAR(value(name), expected, 1e-4) << name;
    // The pick and the render look the id up on separate paths, so both have to settle on the
    // first entry.
    const State out = context(c).update_state(effect->get_working_state(), render_at(0));
    for (const auto& [name, v] : c.read(out)) EXPECT_NEAR(v, c.preset(1).at(name), 1e-4) << name;
  }
  // Loading each list told of its repeated id.
  EXPECT_EQ(count_of(loading, "repeats the preset id first"), tool_cases().size());
}

TEST_F(PresetSelectors, DisableAllClearsOnlyTheEnabledSwitches) {
  // The switches go on first; otherwise those that start off would pass the checks below without
  // the button having done anything.
  for (const auto& c : tool_cases()) set(c.enabled, 1.0);
  instance->press("allDisableButton");
  for (const auto& c : tool_cases()) EXPECT_EQ(value(c.enabled), 0.0) << c.tool;
  const State& s = effect->get_working_state();
  // The working State is checked as well as the parameters, since the two are held separately and
  // a button that cleared just one would leave them disagreeing. The amount jitter counts among
  // the switches cleared, although it is not a tool's Enabled switch.
  for (const bool on : {s.bloom.enabled, s.film_breath.enabled, s.gate_weave.enabled, s.grain.enabled,
                        s.halation.enabled, s.film_damage.enabled, s.film_damage.amount_jitter}) {
    EXPECT_FALSE(on);
  }
  EXPECT_EQ(value("filmDamageAmountJitter"), 0.0);
  // Nothing else moved.
  EXPECT_EQ(instance->string_value("bloomProfileSelector"), "first");
  EXPECT_TRUE(s.bloom.available);
}

// ------------------------------------------------------------------------------------------
// Each tool's own rules.

TEST_F(PresetSelectors, FilmBreathCustomTakesTheSlidersAndPassesTheLengthOn) {
  // The case is taken by its position, and the check of its name stops the test if the cases are
  // ever put in another order. The other tests that index tool_cases and compare the name rely on
  // the same guard.
  const auto& c = tool_cases()[1];
  ASSERT_EQ(c.tool, "film breath");
  instance->set_user_value(c.selector, "custom");
  instance->set_user_value("filmBreathExposure", "50");
  State incoming = effect->get_working_state();
  // The length has no row in the table of described parameters below, so under Custom there is no
  // control to read it from and the incoming number has to come through unchanged.
  incoming.film_breath.length = 77;
  State out = context(c).update_state(incoming, render_at(0));
  EXPECT_FLOAT_EQ(out.film_breath.exposure.impact.value, 50.0f);
  EXPECT_EQ(out.film_breath.length, 77);
  // A preset brings its own.
  instance->set_user_value(c.selector, "second");
  out = context(c).update_state(incoming, render_at(0));
  EXPECT_EQ(out.film_breath.length, breath_profile(2).length);
}

TEST_F(PresetSelectors, BloomEnabledSwitchRulesTheMaskModeForEveryReason) {
  const auto& c = tool_cases()[0];
  ASSERT_EQ(c.tool, "bloom");
  auto* enabled = effect->fetchBooleanParam("bloomCorrectionEnabled");
  auto* mask = effect->fetchBooleanParam("bloomMaskMode");
  // As made: the tool is off, so is the mask mode's editing.
  EXPECT_FALSE(enabled->getValue());
  EXPECT_FALSE(mask->getIsEnable());
  for (const auto reason : {OFX::eChangeUserEdit, OFX::eChangePluginEdit, OFX::eChangeTime}) {
    SCOPED_TRACE(static_cast<int>(reason));
    for (const bool on : {true, false}) {
      enabled->setValue(on);
      State incoming = effect->get_working_state();
      // The incoming flag is set to the opposite of the switch, so the right result can come just
      // from reading the parameter and not from passing the State on.
      incoming.bloom.enabled = !on;
      const State out = context(c).changed_param(incoming, change(reason), "bloomCorrectionEnabled");
      EXPECT_EQ(out.bloom.enabled, on);
      // Editing of the mask mode follows the switch for each reason. If a time change or the
      // plug-in's own edit were skipped, the control could stay open for a tool that is off.
      EXPECT_EQ(mask->getIsEnable(), on);
    }
  }
  // Through the host, as a user would.
  set("bloomCorrectionEnabled", 1.0);
  EXPECT_TRUE(mask->getIsEnable());
  EXPECT_TRUE(effect->get_working_state().bloom.enabled);
  set("bloomMaskMode", 1.0);
  const State out = context(c).update_state(effect->get_working_state(), render_at(0));
  // The mask mode travels from its parameter into the render State, here with the tool switched
  // on.
  EXPECT_TRUE(out.bloom.mask_view.mode);
}

TEST_F(PresetSelectors, FilmDamageTypesComeFromThePatchRepository) {
  // The expected values are kept as text: the amount is an integer parameter whose default text is
  // compared as it stands, while the scale and the balances go through number, so that 50 and 50.0
  // count as equal.
  struct Case { const char* type; const char* amount; const char* scale; const char* size; const char* negative; };
  for (const Case t : {Case{"Dust", "4", "50", "50", "0"}, Case{"Hairs", "4", "50", "50", "0"},
                       Case{"Scratches", "2", "20", "25", "0"}}) {
    SCOPED_TRACE(t.type);
    // damage_name builds a parameter's name from the type and a suffix; Dust with amount gives
    // filmDamageGroupDust_amount, as listed in the table of described parameters.
    const auto* amount = described(damage_name(t.type, "amount"));
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->type, kOfxParamTypeInteger);
    EXPECT_EQ(amount->label, std::string(t.type) + " Amount");
    EXPECT_EQ(amount->parent, "filmDamageGroup");
    EXPECT_EQ(amount->default_text, t.amount);
    EXPECT_NEAR(number(described(damage_name(t.type, "scale"))->default_text), number(t.scale), 1e-6);
    EXPECT_NEAR(number(described(damage_name(t.type, "size_balance"))->default_text), number(t.size), 1e-6);
    EXPECT_NEAR(number(described(damage_name(t.type, "negative_balance"))->default_text), number(t.negative), 1e-6);
    EXPECT_EQ(described(damage_name(t.type, "enabled"))->default_text, "true");
    EXPECT_EQ(described(damage_name(t.type, "enabled"))->label, std::string(t.type) + " Enabled");
  }
}

TEST_F(PresetSelectors, FilmDamageUserSwitchOffEmptiesThePatchCache) {
  auto& cache = SimpleSingleton<patch_cache>::Instance();
  // The cache is a singleton shared by the whole process, so earlier tests may have raised its
  // counter. The checks are therefore relative to the count at the start.
  const auto start = cache.get_invalidation_count();
  set("filmDamageEnabled", 1.0);
  // Switching on leaves the cache alone; the count moves just when a user switches the tool off.
  EXPECT_EQ(cache.get_invalidation_count(), start);
  EXPECT_TRUE(effect->get_working_state().film_damage.enabled);
  set("filmDamageEnabled", 0.0);
  EXPECT_EQ(cache.get_invalidation_count(), start + 1);
  EXPECT_FALSE(effect->get_working_state().film_damage.enabled);
  // The plug-in's own switch-off is no user's.
  effect->fetchBooleanParam("filmDamageEnabled")->setValue(true);
  effect->fetchBooleanParam("filmDamageEnabled")->setValue(false);
  // The count is still one above the start, so the switch-off through setValue added nothing.
  EXPECT_EQ(cache.get_invalidation_count(), start + 1);
}

TEST_F(PresetSelectors, FilmDamageTypeWithoutParametersKeepsItsValues) {
  const auto& c = tool_cases()[5];
  ASSERT_EQ(c.tool, "film damage");
  instance->set_user_value(c.selector, "custom");
  instance->set_user_value(damage_name("Scratches", "amount"), "5");
  State incoming = effect->get_working_state();
  // A damage type that exists in the State alone, with no parameters described for it. The render
  // must not drop it or reset its amount for want of a control to read.
  states::PatchState smudge;
  smudge.id = "smudge";
  smudge.name = "Smudge";
  smudge.amount.value = 9.0f;
  incoming.film_damage.set_damage_type(smudge);
  const State out = context(c).update_state(incoming, render_at(0));
  // The loop compares types by name and would pass in silence if Smudge were gone, so the flag
  // records that it was met.
  bool seen = false;
  for (const auto& type : out.film_damage.get_damage_types()) {
    if (type.name == "Smudge") {
      seen = true;
      EXPECT_FLOAT_EQ(type.amount.value, 9.0f);
    }
    // A type with parameters still takes the edited amount in the same call, which shows that the
    // unknown type beside it does not stop the reading.
    if (type.name == "Scratches") {
      EXPECT_FLOAT_EQ(type.amount.value, 5.0f);
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(PresetSelectors, GrainFilmResolutionIsOfferedRising) {
  // Both start at -1, a number outside the expected range, so a getter that left them untouched
  // would fail the checks.
  double min = -1, max = -1;
  effect->fetchDoubleParam("grainResolutionFactor")->getRange(min, max);
  EXPECT_EQ(min, 0.0);
  EXPECT_EQ(max, 100.0);
  effect->fetchDoubleParam("grainResolutionFactor")->getDisplayRange(min, max);
  EXPECT_EQ(min, 0.0);
  EXPECT_EQ(max, 100.0);
  // The record keeps its falling range.
  const auto& c = tool_cases()[3];
  const State out = context(c).update_state(effect->get_working_state(), render_at(0));
  // The slider runs 0 to 100 while the record runs 100 to 0. Code that works with the record must
  // not assume min is below max, and turning the record's range round to match the slider would
  // change what its values mean.
  EXPECT_EQ(out.grain.resolution_factor.min, 100.0f);
  EXPECT_EQ(out.grain.resolution_factor.max, 0.0f);
}

// The rule kept is low <= high, and the control just changed wins: the other one is moved to its
// value. The steps build on each other, so their order matters. The pair goes 60/60, 40/40 and
// 70/70 before the keys come in.
TEST_F(PresetSelectors, HalationSourceLimiterStaysAtOrBelowBackgroundGain) {
  const auto& c = tool_cases()[4];
  ASSERT_EQ(c.tool, "halation");
  instance->set_user_value(c.selector, "custom");
  const char* low = "halationExposureThresholdLow";
  const char* high = "halationExposureThresholdHigh";
  set(high, 50.0);
  set(low, 60.0);  // a user raises the limiter past the gain: the gain follows
  EXPECT_EQ(value(high), 60.0);
  set(high, 40.0);  // a user lowers the gain below the limiter: the limiter follows
  EXPECT_EQ(value(low), 40.0);
  // A plug-in edit.
  effect->fetchDoubleParam(low)->setValue(70.0);
  EXPECT_EQ(value(high), 70.0);
  // A time change, with the two out of order.
  instance->set_key(low, 0.0, {90.0});
  context(c).changed_param(effect->get_working_state(), change(OFX::eChangeTime), low);
  EXPECT_EQ(value(high), 90.0);
  // Another parameter's change moves neither.
  instance->set_key(low, 0.0, {95.0});
  context(c).changed_param(effect->get_working_state(), change(OFX::eChangeUserEdit), "halationHue");
  EXPECT_EQ(value(high), 90.0);
}

TEST_F(PresetSelectors, HalationEnabledSwitchRulesTheMaskMode) {
  // The parameter is fetched once and asked again after each switch, since its enabled state
  // changes on the same object.
  auto* mask = effect->fetchBooleanParam("halationMaskMode");
  EXPECT_FALSE(effect->fetchBooleanParam("halationEnabled")->getValue());
  EXPECT_FALSE(mask->getIsEnable());  // linked at construction
  set("halationEnabled", 1.0);
  EXPECT_TRUE(mask->getIsEnable());
  EXPECT_TRUE(effect->get_working_state().halation.enabled);
  set("halationEnabled", 0.0);
  // Switching off has to lock the mask mode again, not just leave it as the switch-on set it.
  EXPECT_FALSE(mask->getIsEnable());
  EXPECT_FALSE(effect->get_working_state().halation.enabled);
}

TEST_F(PresetSelectors, HalationBlueCompensationIsDescribedHiddenYetShownUnderCustom) {
  // This program's tool word lacks the blue-compensation bit.
  const auto* blue = described("halationDefringe");
  ASSERT_NE(blue, nullptr);
  // Visibility at describe time and visibility in an instance follow different rules: the first
  // depends on the tool word, the second on the selector. Choosing Custom therefore shows a
  // control that was described hidden.
  EXPECT_TRUE(blue->secret);
  EXPECT_EQ(number(blue->default_text), 0.0);
  instance->set_user_value("halationProfileSelector", "custom");
  EXPECT_FALSE(instance->param("halationDefringe").secret);
  instance->set_user_value("halationProfileSelector", "second");
  // Picking a preset hides the control again, like the other governed ones.
  EXPECT_TRUE(instance->param("halationDefringe").secret);
}

TEST_F(PresetSelectors, EnabledSwitchesStartAsTheOpenGroupWordSays) {
  // This program's open-group word has none of the six bits; grain starts on all the same.
  for (const auto& c : tool_cases()) {
    SCOPED_TRACE(c.tool);
    // Grain is the exception: its default is on without its bit, whereas the other five follow the
    // word and start off.
    EXPECT_EQ(described(c.enabled)->default_text, c.tool == "grain" ? "true" : "false");
  }
  // The jitter switch defaults to on even though its tool starts off.
  EXPECT_EQ(described("filmDamageAmountJitter")->default_text, "true");
}

TEST_F(PresetSelectors, ParametersAreDescribedInOrderWithTheirLabelsAndDefaults) {
  // One expected parameter. The rows of a tool are in the order the parameters must be described
  // in, and the first row is the tool's group, which has no parent of its own.
  struct Row {
    const char* name;
    const char* type;
    const char* label;
    const char* parent;
    const char* value;  // the default; "" for none
    bool secret;
  };
  const char* group = kOfxParamTypeGroup;
  const char* choice = kOfxParamTypeStrChoice;
  const char* slider = kOfxParamTypeDouble;
  const char* integer = kOfxParamTypeInteger;
  const char* check = kOfxParamTypeBoolean;
  const char* options = kOfxParamTypeChoice;
  // The list need not be complete. Rows are checked for rising positions, so parameters left out
  // here, such as the scale of each damage type, may stand between two rows without failing the
  // test. A parameter moved ahead of its predecessor does fail.
  const std::vector<std::vector<Row>> tools = {
      {{"grainGroup", group, "Film Grain", "", "", false},
       {"grainProfileSelector", choice, "Profile", "grainGroup", "", false},
       {"grainSizeScale", slider, "Size", "grainGroup", "1", false},
       {"grainAmount", slider, "Amount", "grainGroup", "20", false},
       {"grainResolutionFactor", slider, "Film Resolution", "grainGroup", "75", false},
       {"grainShadows", slider, "Shadows", "grainGroup", "50", false},
       {"grainMidtones", slider, "Midtones", "grainGroup", "75", false},
       {"grainHighlights", slider, "Highlights", "grainGroup", "50", false},
       {"grainColorAmount", slider, "Chroma", "grainGroup", "50", false},
       {"grainResolutionType", options, "Film Type", "grainGroup", "0", false},
       {"grainTypeGenerator", options, "Mode", "grainGroup", "0", false},
       {"grainClusterSize", slider, "Uniformity", "grainGroup", "1.6", true},
       {"grainIsClustered", check, "Clustered", "grainGroup", "true", true},
       {"grainEnabled", check, "Enabled", "grainGroup", "true", false}},
      {{"halationGroup", group, "Halation", "", "", false},
       {"halationProfileSelector", choice, "Profile", "halationGroup", "", false},
       {"halationExposureThresholdLow", slider, "Source Limiter", "halationGroup", "0", false},
       {"halationExposureThresholdHigh", slider, "Background Gain", "halationGroup", "80", false},
       {"halationEdgeBlending", slider, "Smoothness", "halationGroup", "0", false},
       {"halationDiffusion", slider, "Local Diffusion", "halationGroup", "15", false},
       {"halationSaveLights", slider, "Global Diffusion", "halationGroup", "15", false},
       {"halationPower", slider, "Amplify", "halationGroup", "40", false},
       {"halationHue", slider, "Hue", "halationGroup", "50", false},
       {"halationDefringe", slider, "Blue Comp.", "halationGroup", "0", true},
       {"halationOpacity", slider, "Impact", "halationGroup", "80", false},
       {"halationMaskMode", check, "Mask Mode", "halationGroup", "false", false},
       {"halationEnabled", check, "Enabled", "halationGroup", "false", false}},
      {{"bloomGroup", group, "Bloom", "", "", false},
       {"bloomProfileSelector", choice, "Profile", "bloomGroup", "", false},
       {"bloomHighlightsThreshold", slider, "Highlights", "bloomGroup", "80", false},
       {"bloomFalloff", slider, "Source Limiter", "bloomGroup", "30", false},
       {"bloomDetails", slider, "Details", "bloomGroup", "50", false},
       {"bloomDiffusionDepth", slider, "Diffusion", "bloomGroup", "70", false},
       {"bloomAmplifyBrightness", slider, "Amplify", "bloomGroup", "50", false},
       {"bloomLightsMaskLevel", slider, "Save Lights", "bloomGroup", "100", false},
       {"bloomSaturation", slider, "Saturation", "bloomGroup", "100", false},
       {"bloomImpact", slider, "Impact", "bloomGroup", "60", false},
       {"bloomMaskMode", check, "Mask Mode", "bloomGroup", "false", false},
       {"bloomCorrectionEnabled", check, "Enabled", "bloomGroup", "false", false}},
      {{"filmDamageGroup", group, "Film Damage", "", "", false},
       {"filmDamageGlobalPresetSelector", choice, "Profile", "filmDamageGroup", "", false},
       {"filmDamageGroupDust_amount", integer, "Dust Amount", "filmDamageGroup", "4", false},
       {"filmDamageGroupHairs_amount", integer, "Hairs Amount", "filmDamageGroup", "4", false},
       {"filmDamageGroupScratches_amount", integer, "Scratches Amount", "filmDamageGroup", "2", false},
       {"amountImpactDamageGroup", slider, "Total Amount", "filmDamageGroup", "0", false},
       {"filmDamageGlobalPeriod", integer, "Global Period", "filmDamageGroup", "1", false},
       {"filmDamageGlobalOpacity", slider, "Global Opacity", "filmDamageGroup", "100", false},
       {"filmDamageGlobalChromaticity", slider, "Global Chromaticity", "filmDamageGroup", "100", false},
       {"filmDamageAmountJitter", check, "Amount Jitter", "filmDamageGroup", "true", false},
       {"filmDamageEnabled", check, "Enabled", "filmDamageGroup", "false", false}},
      {{"filmBreath", group, "Film Breath", "", "", false},
       {"filmBreathProfileSelector", choice, "Profile", "filmBreath", "", false},
       {"filmBreathPeriod", integer, "Period", "filmBreath", "3", false},
       {"filmBreathExposure", slider, "Exposure", "filmBreath", "10", false},
       {"filmBreathContrast", slider, "Tonal Contrast", "filmBreath", "10", false},
       {"filmBreathColor", slider, "Color", "filmBreath", "10", false},
       {"filmBreathImpact", slider, "Impact", "filmBreath", "100", false},
       {"filmBreathEnabled", check, "Enabled", "filmBreath", "false", false}},
      {{"gateWeave", group, "Gate Weave", "", "", false},
       {"gateWeaveProfileSelector", choice, "Profile", "gateWeave", "", false},
       {"gateWeavePeriod", integer, "Period", "gateWeave", "3", false},
       {"gateWeaveOffset_x", slider, "Translation X", "gateWeave", "10", false},
       {"gateWeaveOffset_y", slider, "Translation Y", "gateWeave", "10", false},
       {"gateWeaveRotate", slider, "Rotation", "gateWeave", "5", false},
       {"gateWeaveImpact", slider, "Impact", "gateWeave", "100", false},
       {"gateWeaveKeepSize", check, "Auto Zoom", "gateWeave", "true", false},
       {"gateWeaveEnabled", check, "Enabled", "gateWeave", "false", false}},
  };
  const auto& params = loaded->host.description(0).params;
  auto position = [&](const std::string& name) {
    for (std::size_t i = 0; i < params.size(); ++i)
      if (params[i].name == name) return i;
    // The size stands for a name that was not found; it is one past the last valid index.
    return params.size();
  };
  std::size_t previous_tool = 0;
  for (const auto& rows : tools) {
    // The tools in describe order, each tool's parameters in its own.
    std::size_t previous = position(rows.front().name);
    // Equality is allowed because the first group may stand at position 0, where previous_tool
    // starts. A missing group gets the size as its position and passes here, but the fatal check
    // in the loop below catches it.
    EXPECT_GE(previous, previous_tool) << rows.front().name;
    previous_tool = previous;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const auto at = position(row.name);
      // Must come before the indexing, as a missing name has a position equal to the size.
      ASSERT_LT(at, params.size());
      // The first row is the group that previous was just set from, so it meets itself here and
      // equality has to pass.
      EXPECT_GE(at, previous);
      previous = at;
      const auto& p = params[at];
      EXPECT_EQ(p.type, row.type);
      EXPECT_EQ(p.label, row.label);
      EXPECT_EQ(p.parent, row.parent);
      EXPECT_EQ(p.secret, row.secret);
      const std::string value = row.value;
      // Switches are compared as text and numbers by value, so the way a slider's default is
      // written out does not matter. Rows without a default skip both checks, which also keeps
      // number from being given text it cannot convert.
      if (value == "true" || value == "false") {
        EXPECT_EQ(p.default_text, value);
      } else if (!value.empty()) {
        EXPECT_NEAR(number(p.default_text), number(value), 1e-6);
      }
    }
  }
  // The default of a choice parameter is an index into these options, so the 0 in the table means
  // Analogue for the mode and Negative for the film type. Reordering the options would change the
  // defaults without touching their numbers.
  EXPECT_EQ(described("grainTypeGenerator")->options, (std::vector<std::string>{"Analogue", "Noise"}));
  EXPECT_EQ(described("grainResolutionType")->options, (std::vector<std::string>{"Negative", "Positive"}));
  EXPECT_TRUE(described("bloomProfileSelector")->options.empty());  // filled per instance
}
