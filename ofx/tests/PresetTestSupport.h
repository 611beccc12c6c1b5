/*
 * Supplies the preset tests with known inputs and a way to compare results. Each profile maker
 * turns a preset number k into a record. The values_of overloads flatten such a record, or the
 * matching part of a State, into a map by parameter name, so expected and actual values pass
 * through the same conversion. tool_cases() ties these to parameter names and log texts, letting
 * one test body run over the six tools. PresetInstanceTest prepares an installation and fresh logs
 * first, then loads the plug-in and creates an instance, because the paths must be in place before
 * loading.
 */
#pragma once
// The six tools with presets, as the preset tests see them: their parameters, the roles the
// presets give them, fixture preset lists, and how to read the State a context writes.
// cereal's JSON archives first: they make rapidjson's assertions throw.
#include <cereal/archives/json.hpp>

#include "PluginTestSupport.h"

#include <Properties.h>  // the test host's property sets

#include <morvanta/Log.h>
#include <morvanta/ofx/PresetSelector.h>
#include <morvanta/repositories/ProfileLists.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace morvanta::ofx::testing {

using Values = std::map<std::string, double>;
using host::ParamInfo;

struct ToolCase {
  // Also the lookup key in context_of, so a new tool needs the same spelling in that function's
  // slots map.
  std::string tool;
  // Parameter that holds the chosen preset's id, a string rather than an index; hold_unknown_id
  // takes this name.
  std::string selector;
  std::string enabled;
  // Secret while a preset is chosen.
  std::vector<std::string> hidden;
  // Keys dropped by a pick; every other numeric control keeps its keys.
  std::vector<std::string> cleared;
  // Their user values still apply under a preset.
  std::vector<std::string> both_modes;
  // Defaults written from the list's default preset.
  std::vector<std::string> defaulted;
  // The parameter values of fixture preset k (1, 2, 3): what a pick writes.
  std::function<Values(int k)> preset;
  // The state fields the parameters feed, by parameter name.
  std::function<Values(const State&)> read;
  // Returns a reference into the State passed in, so a test can both read and overwrite the flag.
  // The reference is good only while that State lives.
  std::function<bool&(State&)> available;
  // Differs by tool: true for bloom, film breath, gate weave and film damage, false for grain and
  // halation. A shared test has to branch on it.
  bool keeps_available;
  // The log texts, each with its one %s.
  PresetTexts texts;
};

// Builds the per-type control names in one place, for values_of and for the film damage case
// alike. Type "Dust" with control "amount" gives "filmDamageGroupDust_amount".
inline std::string damage_name(const std::string& type, const std::string& control) {
  return "filmDamageGroup" + type + "_" + control;
}

// ------------------------------------------------------------------------------------------
// Fixture profiles: every value a parameter can show differs between presets and from the
// defaults.

inline states::Bloom bloom_profile(int k) {
  // Each field gets its own base plus k, so a value shows both which field and which preset it
  // came from: a saturation of 82 is preset 2. Whole numbers this small are exact in float, so
  // comparing them as doubles needs no tolerance.
  states::Bloom p;
  p.bloom.thresholds.upper_value = 60.0f + k;
  p.falloff.value = 20.0f + k;
  p.edges_mask.details_radius.value = 30.0f + k;
  p.bloom.diffusion_amount.value = 40.0f + k;
  p.bloom.brightness_amplify.value = 50.0f + k;
  p.lights_mask_level.value = 70.0f + k;
  p.saturation.value = 80.0f + k;
  p.impact.value = 10.0f + k;
  // No entry in values_of carries this field, so a mismatch here does not show when two Values
  // maps are compared.
  p.basic_size = 700.0f + k;
  return p;
}

inline states::FilmBreath breath_profile(int k) {
  states::FilmBreath p;
  p.period = 4 + k;
  // Left out of values_of, as the record's length has no parameter among those listed for this
  // tool.
  p.length = 30 + k;
  p.exposure.impact.value = 20.0f + k;
  p.contrast.impact.value = 30.0f + k;
  p.color.impact.value = 40.0f + k;
  p.impact.value = 50.0f + k;
  return p;
}

inline states::GateWeave weave_profile(int k) {
  states::GateWeave p;
  // A flag has only two states, so presets 1 and 3 both give true and preset 2 gives false.
  // Telling 1 from 3 needs one of the numeric fields.
  p.auto_zoom = k % 2 == 1;
  p.period = 5 + k;
  p.length = 40 + k;
  p.translate_curve_x.impact.value = 20.0f + k;
  p.translate_curve_y.impact.value = 30.0f + k;
  p.rotate.impact.value = 40.0f + k;
  p.impact.value = 60.0f + k;
  return p;
}

inline states::Grain grain_profile(int k) {
  states::Grain p;
  p.amount.value = 10.0f + k;
  p.resolution_factor.value = 60.0f + k;
  p.scale.value = 2.0f + k;
  p.shadows.value = 30.0f + k;
  p.midtones.value = 40.0f + k;
  p.highlights.value = 50.0f + k;
  p.color.value = 20.0f + k;
  // Alternates with k like the generator type below: presets 1 and 3 are positive with type 1,
  // preset 2 is negative with type 0. Moving between "first" and "second" therefore changes both
  // choices.
  p.resolution_type = k % 2 == 1 ? states::Grain::positive : states::Grain::negative;
  p.type = static_cast<std::uint32_t>(k % 2);
  // Set in the record but absent from values_of, so comparisons by parameter name do not cover it.
  p.rotation = 2.0f + k;
  return p;
}

inline states::Halation halation_profile(int k) {
  states::Halation p;
  p.exposure.low.value = 5.0f + k;
  p.exposure.high.value = 70.0f + k;
  p.local_diffusion.value = 20.0f + k;
  p.power.value = 30.0f + k;
  p.hue.value = 40.0f + k;
  p.smoothness.value = 10.0f + k;
  p.global_diffusion.value = 25.0f + k;
  p.blue_compensation.value = 15.0f + k;
  p.opacity.value = 60.0f + k;
  p.basic_size = 900.0f + k;
  return p;
}

// The name points at a string literal from damage_type_values, so copies of this struct can be
// kept without owning the text.
struct DamageTypeValues {
  const char* name;
  float amount, scale, negative_balance, size_balance;
};

// One row per damage type, with names that must equal those in the FilmDamage record. For k = 2
// the Hairs row is amount 5, scale 37, negative balance 14 and size balance 47.
inline std::vector<DamageTypeValues> damage_type_values(int k) {
  return {{"Dust", 6.0f + k, 30.0f + k, 10.0f + k, 40.0f + k},
          {"Hairs", 3.0f + k, 35.0f + k, 12.0f + k, 45.0f + k},
          {"Scratches", 1.0f + k, 15.0f + k, 14.0f + k, 20.0f + k}};
}

// Preset 2 has its scratches switched off.
inline states::FilmDamage damage_profile(int k) {
  states::FilmDamage p;
  p.total_amount.value = 5.0f + k;
  p.period = 2 + k;
  p.length = 100 + k;
  p.chromaticity.value = 50.0f + k;
  p.opacity.value = 60.0f + k;
  for (const auto& v : damage_type_values(k)) {
    // Matches rows to the record's types by name, not by position, so the order in which the
    // record returns them does not matter. A row whose name has no match is skipped silently.
    for (auto type : p.get_damage_types()) {
      if (type.name != v.name) continue;
      type.amount.value = v.amount;
      type.scale.value = v.scale;
      type.negative_balance.value = v.negative_balance;
      type.size_balance.value = v.size_balance;
      // Preset 2 is the one with a type turned off, so a pick of "second" has to change a switch
      // as well as numbers. Presets 1 and 3 leave the three types on.
      type.enabled = !(k == 2 && type.name == "Scratches");
      // The loop variable is a copy of the returned element, so the edited type has to be handed
      // back to the record.
      p.set_damage_type(type);
    }
  }
  return p;
}

// The parameter values a record stands for, by parameter name.
inline Values values_of(const states::Bloom& p) {
  // The keys must be the exact parameter names, since tests use them to look up controls and to
  // compare maps. A control added to the tool needs an entry here and a distinct value in
  // bloom_profile.
  return Values{{"bloomHighlightsThreshold", p.bloom.thresholds.upper_value},
                {"bloomFalloff", p.falloff.value},
                {"bloomDetails", p.edges_mask.details_radius.value},
                {"bloomDiffusionDepth", p.bloom.diffusion_amount.value},
                {"bloomAmplifyBrightness", p.bloom.brightness_amplify.value},
                {"bloomLightsMaskLevel", p.lights_mask_level.value},
                {"bloomSaturation", p.saturation.value},
                {"bloomImpact", p.impact.value}};
}

inline Values values_of(const states::FilmBreath& p) {
  return Values{{"filmBreathPeriod", p.period},
                {"filmBreathExposure", p.exposure.impact.value},
                {"filmBreathContrast", p.contrast.impact.value},
                {"filmBreathColor", p.color.impact.value},
                {"filmBreathImpact", p.impact.value}};
}

inline Values values_of(const states::GateWeave& p) {
  // Flags travel as 1.0 or 0.0 so that they fit the same map as the numbers; set() in the fixture
  // turns them back into "true" or "false".
  return Values{{"gateWeaveKeepSize", p.auto_zoom ? 1.0 : 0.0},
                {"gateWeavePeriod", p.period},
                {"gateWeaveOffset_x", p.translate_curve_x.impact.value},
                {"gateWeaveOffset_y", p.translate_curve_y.impact.value},
                {"gateWeaveRotate", p.rotate.impact.value},
                {"gateWeaveImpact", p.impact.value}};
}

inline Values values_of(const states::Grain& p) {
  return Values{{"grainAmount", p.amount.value},
                {"grainResolutionFactor", p.resolution_factor.value},
                {"grainSizeScale", p.scale.value},
                {"grainShadows", p.shadows.value},
                {"grainMidtones", p.midtones.value},
                {"grainHighlights", p.highlights.value},
                {"grainColorAmount", p.color.value},
                {"grainResolutionType", static_cast<double>(p.resolution_type)},
                {"grainTypeGenerator", static_cast<double>(p.type)}};
}

inline Values values_of(const states::Halation& p) {
  return Values{{"halationExposureThresholdLow", p.exposure.low.value},
                {"halationExposureThresholdHigh", p.exposure.high.value},
                {"halationDiffusion", p.local_diffusion.value},
                {"halationPower", p.power.value},
                {"halationHue", p.hue.value},
                {"halationEdgeBlending", p.smoothness.value},
                {"halationSaveLights", p.global_diffusion.value},
                {"halationDefringe", p.blue_compensation.value},
                {"halationOpacity", p.opacity.value}};
}

inline Values values_of(const states::FilmDamage& p) {
  Values v{{"amountImpactDamageGroup", p.total_amount.value},
           {"filmDamageGlobalPeriod", p.period},
           {"filmDamageGlobalChromaticity", p.chromaticity.value},
           {"filmDamageGlobalOpacity", p.opacity.value}};
  // Adds five entries for each type the record returns, on top of the four global ones. With Dust,
  // Hairs and Scratches that makes 19 entries.
  for (const auto& type : p.get_damage_types()) {
    v[damage_name(type.name, "amount")] = type.amount.value;
    v[damage_name(type.name, "scale")] = type.scale.value;
    v[damage_name(type.name, "negative_balance")] = type.negative_balance.value;
    v[damage_name(type.name, "size_balance")] = type.size_balance.value;
    // For preset 2 the Scratches entry is 0.0, while its amount and the other three numbers are
    // still reported.
    v[damage_name(type.name, "enabled")] = type.enabled ? 1.0 : 0.0;
  }
  return v;
}

// ------------------------------------------------------------------------------------------
// The tool table.

inline const std::vector<ToolCase>& tool_cases() {
  // The table is built on the first call and then shared, so callers may keep references to its
  // cases for the rest of the run.
  static const std::vector<ToolCase> cases = [] {
    std::vector<ToolCase> all;
    {
      ToolCase c;
      c.tool = "bloom";
      c.selector = "bloomProfileSelector";
      c.enabled = "bloomCorrectionEnabled";
      c.hidden = {"bloomHighlightsThreshold", "bloomFalloff", "bloomImpact", "bloomDetails", "bloomDiffusionDepth",
                  "bloomLightsMaskLevel", "bloomSaturation"};
      // A copy, taken once the hidden list is complete. Names added to hidden after this line
      // would not reach cleared.
      c.cleared = c.hidden;
      c.both_modes = {"bloomAmplifyBrightness"};
      c.defaulted = c.hidden;
      // Brightness stays visible under a preset, so it is missing from hidden, yet its default
      // comes from the list too and has to be added by hand.
      c.defaulted.push_back("bloomAmplifyBrightness");
      // The record type returned by the maker selects the values_of overload, and read below uses
      // the same overload on the State. Both maps therefore have the same keys.
      c.preset = [](int k) { return values_of(bloom_profile(k)); };
      c.read = [](const State& s) { return values_of(s.bloom); };
      // The explicit return type is needed: without it the lambda would return a plain bool, which
      // cannot bind to the bool& that available promises.
      c.available = [](State& s) -> bool& { return s.bloom.available; };
      c.keeps_available = true;
      c.texts = {"Bloom::selector: No profile repo found: %s", "Bloom::selector: No profile repo found: %s",
                 "Bloom::update_state: No profile found with id: %s", "Bloom::selector: No profile repo found: %s"};
      all.push_back(c);
    }
    {
      ToolCase c;
      c.tool = "film breath";
      c.selector = "filmBreathProfileSelector";
      c.enabled = "filmBreathEnabled";
      c.hidden = {"filmBreathPeriod", "filmBreathExposure", "filmBreathContrast", "filmBreathColor"};
      c.cleared = c.hidden;
      // The overall strength is the one film breath control that a user can still adjust under a
      // preset, so it is in neither hidden nor cleared.
      c.both_modes = {"filmBreathImpact"};
      c.defaulted = {"filmBreathPeriod", "filmBreathExposure", "filmBreathContrast", "filmBreathColor",
                     "filmBreathImpact"};
      c.preset = [](int k) { return values_of(breath_profile(k)); };
      c.read = [](const State& s) { return values_of(s.film_breath); };
      c.available = [](State& s) -> bool& { return s.film_breath.available; };
      c.keeps_available = true;
      c.texts = {"FilmBreath::selector: No profile repo found: %s", "FilmBreath::selector: No profile repo found: %s",
                 "FilmBreath::update_state: No profile found with id: %s",
                 "FilmBreath::selector: No profile repo found: %s"};
      all.push_back(c);
    }
    {
      ToolCase c;
      c.tool = "gate weave";
      c.selector = "gateWeaveProfileSelector";
      c.enabled = "gateWeaveEnabled";
      c.hidden = {"gateWeaveKeepSize", "gateWeavePeriod", "gateWeaveOffset_x", "gateWeaveOffset_y", "gateWeaveRotate"};
      c.cleared = c.hidden;
      c.both_modes = {"gateWeaveImpact"};
      c.defaulted = c.hidden;
      c.defaulted.push_back("gateWeaveImpact");
      c.preset = [](int k) { return values_of(weave_profile(k)); };
      c.read = [](const State& s) { return values_of(s.gate_weave); };
      c.available = [](State& s) -> bool& { return s.gate_weave.available; };
      c.keeps_available = true;
      c.texts = {"GateWeave::selector: No profile repo found: %s", "GateWeave::update_state: No profile repo found: %s",
                 "GateWeave::update_state: No profile found with id: %s",
                 "GateWeave::changed_param: No profile repo found: %s"};
      all.push_back(c);
    }
    {
      ToolCase c;
      c.tool = "grain";
      c.selector = "grainProfileSelector";
      c.enabled = "grainEnabled";
      c.hidden = {"grainResolutionFactor", "grainSizeScale", "grainShadows",        "grainMidtones",
                  "grainHighlights",       "grainColorAmount", "grainResolutionType", "grainTypeGenerator"};
      c.cleared = c.hidden;
      c.both_modes = {"grainAmount"};
      c.defaulted = c.hidden;
      c.defaulted.push_back("grainAmount");
      c.preset = [](int k) { return values_of(grain_profile(k)); };
      c.read = [](const State& s) { return values_of(s.grain); };
      c.available = [](State& s) -> bool& { return s.grain.available; };
      // Unlike the three cases before it, grain has false here, and so does halation.
      c.keeps_available = false;
      c.texts = {"Grain::update_selectors: No profile repo found: %s",
                 "GrainContext::update_state: grain profile repository not initialized",
                 "FilmGrain::update_state: No profile found with id: %s",
                 "GrainContext::changed_param: grain profile repository not initialized"};
      all.push_back(c);
    }
    {
      ToolCase c;
      c.tool = "halation";
      c.selector = "halationProfileSelector";
      c.enabled = "halationEnabled";
      c.hidden = {"halationExposureThresholdLow", "halationExposureThresholdHigh", "halationDiffusion",
                  "halationHue",                  "halationEdgeBlending",          "halationSaveLights",
                  "halationOpacity",              "halationDefringe"};
      c.cleared = c.hidden;
      // Power takes the role that the impact control has in film breath and gate weave: visible
      // under a preset, keys kept, default still taken from the list.
      c.both_modes = {"halationPower"};
      c.defaulted = c.hidden;
      c.defaulted.push_back("halationPower");
      c.preset = [](int k) { return values_of(halation_profile(k)); };
      c.read = [](const State& s) { return values_of(s.halation); };
      c.available = [](State& s) -> bool& { return s.halation.available; };
      c.keeps_available = false;
      c.texts = {"Halation::update_selectors: No profile repo found: %s",
                 "Halation::update_state: No profile repo found: %s",
                 "Halation::update_state: No profile found with id: %s",
                 "Halation::changed_param: No profile repo found: %s"};
      all.push_back(c);
    }
    {
      ToolCase c;
      c.tool = "film damage";
      c.selector = "filmDamageGlobalPresetSelector";
      c.enabled = "filmDamageEnabled";
      // Film damage breaks the pattern of the other tools: these three global controls are hidden
      // under a preset and are also listed in both_modes. Code that treats the two lists as
      // exclusive would be wrong for this tool.
      c.hidden = {"filmDamageGlobalPeriod", "filmDamageGlobalChromaticity", "filmDamageGlobalOpacity"};
      c.both_modes = {"amountImpactDamageGroup", "filmDamageGlobalPeriod", "filmDamageGlobalChromaticity",
                      "filmDamageGlobalOpacity"};
      // Fills the per-type names for three types with four numeric controls each. The result is 18
      // hidden, 12 cleared and 15 defaulted names.
      for (const char* type : {"Dust", "Hairs", "Scratches"}) {
        for (const char* control : {"amount", "scale", "negative_balance", "size_balance"}) {
          c.hidden.push_back(damage_name(type, control));
          c.cleared.push_back(damage_name(type, control));
          c.defaulted.push_back(damage_name(type, control));
        }
        // The switch is hidden and defaulted but not put in cleared, which here holds only the
        // numeric per-type controls. Tests must not expect a pick to drop its keys.
        c.hidden.push_back(damage_name(type, "enabled"));
        c.defaulted.push_back(damage_name(type, "enabled"));
      }
      c.preset = [](int k) { return values_of(damage_profile(k)); };
      c.read = [](const State& s) { return values_of(s.film_damage); };
      c.available = [](State& s) -> bool& { return s.film_damage.available; };
      c.keeps_available = true;
      c.texts = {"FilmDamage::selector: No profile repo found: %s",
                 "FilmDamage::update_state: No profile repo found: %s",
                 "FilmDamageContext::update_state: No profile found with id: %s",
                 "FilmDamage::changed_param: No profile repo found: %s"};
      all.push_back(c);
    }
    return all;
  }();
  return cases;
}

inline bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The tool's context of an effect instance.
inline EffectContext* context_of(Interaction& effect, const ToolCase& c) {
  static const std::map<std::string, ContextSlot> slots = {
      {"bloom", ContextSlot::bloom},   {"film breath", ContextSlot::film_breath},
      {"gate weave", ContextSlot::gate_weave}, {"grain", ContextSlot::grain},
      {"halation", ContextSlot::halation}, {"film damage", ContextSlot::film_damage}};
  // Throws std::out_of_range for a tool name that is not in the map, so a misspelt case stops the
  // test at once.
  const auto slot = slots.at(c.tool);
  std::size_t index = 0;
  // Contexts are found by position: the instance must hold them in the same order as
  // processing_order. If grain were third in that order, index would be 2 on the match. The
  // returned pointer is borrowed from the effect.
  for (ContextSlot s : processing_order) {
    if (s == slot) return effect.get_contexts()[index].get();
    ++index;
  }
  return nullptr;
}

inline OFX::RenderArguments render_at(double time) {
  // Value-initialises the fields not set below, so a test that depends on a render window or field
  // has to fill it in.
  OFX::RenderArguments args{};
  args.time = time;
  args.renderScale = {1.0, 1.0};
  return args;
}

// The reason is left to the caller because the same parameter change can come from a user edit,
// the plug-in or a time change.
inline OFX::InstanceChangedArgs change(OFX::InstanceChangeReason reason, double time = 0.0) {
  OFX::InstanceChangedArgs args{};
  args.reason = reason;
  args.time = time;
  args.renderScale = {1.0, 1.0};
  return args;
}

// The text of a log file from a given offset on.
inline std::string read_from(const std::filesystem::path& file, std::size_t offset = 0) {
  // A missing file leaves the stream unreadable and the text empty, so a log that was not written
  // reads like an empty one instead of raising an error.
  std::ifstream in(file);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An offset at or past the end gives an empty string; without the check, substr would throw for
  // an offset beyond the end.
  return offset < text.size() ? text.substr(offset) : std::string();
}
// Take this before an action and pass it to read_from afterwards to get only the lines the action
// added. A file that does not exist yet counts as 0.
inline std::size_t log_size(const std::filesystem::path& file) { return read_from(file).size(); }

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Continues after the whole match, so overlaps are not counted: "aa" occurs twice in "aaaa". The
  // part must not be empty, because the search would then stay at one place and loop forever.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The text before the "%s" of a log format: the part every line of that case carries.
inline std::string stem(const char* format) {
  const std::string text = format;
  const auto at = text.find("%s");
  // "Bloom::selector: No profile repo found: %s" becomes the text up to and including the space
  // after the last colon. A format with no %s, such as grain's second text, comes back whole.
  return at == std::string::npos ? text : text.substr(0, at);
}

// Makes an option id the selector does not offer its value, as a host project holding a preset
// that has since left the installation would.
inline void hold_unknown_id(Interaction& effect, const std::string& selector, const std::string& id) {
  auto* param = effect.fetchStrChoiceParam(selector);
  OfxPropertySetHandle props = nullptr;
  // A failed assertion returns from this helper only; the calling test carries on, with the
  // selector unchanged.
  ASSERT_EQ(OFX::Private::gParamSuite->paramGetPropertySet(param->getHandle(), &props), kOfxStatOK);
  auto* set = host::PropSet::from(props);
  auto enums = set->get_strings(kOfxParamPropChoiceEnum);
  auto options = set->get_strings(kOfxParamPropChoiceOption);
  // Ids and labels are parallel lists, so both grow by one entry to keep their positions aligned.
  // Appending at the end leaves the existing positions as they were.
  enums.push_back(id);
  options.push_back(id);
  set->set_strings(kOfxParamPropChoiceEnum, enums);
  set->set_strings(kOfxParamPropChoiceOption, options);
  // Set only after the id has been added to the host's lists, so the value is among the listed
  // options when it is assigned.
  param->setValue(id);
}

// ------------------------------------------------------------------------------------------
// Fixture installations.

template <class List>
void write_list(const std::filesystem::path& profiles, const List& list) {
  // The location comes from the list type itself: a directory named by tool_name holding a file
  // named by tool_group. An existing file is overwritten.
  const auto dir = profiles / List::tool_name;
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / (std::string(List::tool_group) + ".json"));
  // The archive writes its closing brace in its destructor. It is declared after the stream so
  // that it is destroyed first, while the file is still open; the JSON would be incomplete
  // otherwise.
  cereal::JSONOutputArchive archive(out);
  archive(cereal::make_nvp("list", list));
}

// Items without a name or an id, then "first", "second", and "first" again; no default id.
template <class List, class Make>
List fixture_list(Make make) {
  List list;
  list.revision = 1;
  list.default_id = "";
  // The entries that lack a name or an id use make(3), as does the repeated "first" below. Values
  // from preset 3 in a result thus reveal that one of these was read: for bloom, a saturation of
  // 83 instead of 81 or 82.
  list.profiles.push_back({"", "nameless", make(3)});
  list.profiles.push_back({"Idless", "", make(3)});
  list.profiles.push_back({"First", "first", make(1)});
  list.profiles.push_back({"Second", "second", make(2)});
  list.profiles.push_back({"First again", "first", make(3)});
  // Has to follow the last push_back, so that the index is built from the full set of five
  // entries.
  list.rebuild_index();
  return list;
}

inline void write_fixture_lists(const std::filesystem::path& installation) {
  const auto profiles = installation / "Contents" / "Resources" / "profiles";
  // The list type is spelled out because it appears only in the return type and cannot be deduced;
  // the maker's type is deduced from the pointer.
  write_list(profiles, fixture_list<states::BloomProfileList>(&bloom_profile));
  write_list(profiles, fixture_list<states::FilmBreathProfileList>(&breath_profile));
  write_list(profiles, fixture_list<states::GateWeaveProfileList>(&weave_profile));
  write_list(profiles, fixture_list<states::GrainProfileList>(&grain_profile));
  write_list(profiles, fixture_list<states::HalationProfileList>(&halation_profile));
  write_list(profiles, fixture_list<states::FilmDamageProfileList>(&damage_profile));
}

// An installation of the test's own: the bundle's module, and the fixture lists or none.
inline std::filesystem::path make_installation(bool with_lists) {
  const std::filesystem::path dir = scratch_dir() / "installation";
  const auto resources = dir / "Contents" / "Resources";
  std::filesystem::create_directories(resources);
  const auto module = resources / "default.fatbin";
  // Lets the function run again on the same directory without trying to create the link twice.
  if (!std::filesystem::exists(module)) {
    std::error_code ignored;
    const auto bundled = std::filesystem::path(MORVANTA_BUNDLE) / "Contents" / "Resources" / "default.fatbin";
    // Links to the built module instead of copying it. The error code overload keeps a failure
    // from throwing, so it is not reported here.
    std::filesystem::create_symlink(bundled, module, ignored);
  }
  // Passing false only skips the writing; lists already present in the directory stay there.
  if (with_lists) write_fixture_lists(dir);
  return dir;
}

// Each test reads its own installation and writes its own support-layer log, set before the
// plug-in first reads either.
class PresetInstanceTest : public ::testing::Test {
 protected:
  explicit PresetInstanceTest(bool with_lists) : with_lists_(with_lists) {}
  void SetUp() override {
    // The temporary path lives until the end of this statement and setenv copies the text, so the
    // pointer need not outlast the call. The final 1 replaces a value left by an earlier test.
    setenv("MORVANTA_INSTALLATION_PATH", make_installation(with_lists_).c_str(), 1);
    ofx_log = scratch_dir() / "ofx.log";
    plugin_log = scratch_dir() / "morvanta.log";
    std::filesystem::remove(ofx_log);
    std::filesystem::remove(plugin_log);
    // Each log is closed before it gets its new name, so a file opened by an earlier test in the
    // same process is let go and later lines go to this test's file.
    OFX::Log::close();
    OFX::Log::setFileName(ofx_log.string());
    log::close();
    log::setFileName(plugin_log.string());
    // Comes after the environment variable and both log names are set, as loading may already read
    // the installation and write to the logs.
    loaded = std::make_unique<Loaded>();
    // A fatal failure in SetUp skips the test body, but TearDown still runs. That is why TearDown
    // checks instance before using it.
    ASSERT_EQ(loaded->context_status, kOfxStatOK);
    instance = loaded->create();
    ASSERT_TRUE(instance);
    effect = effect_of(*instance);
    ASSERT_NE(effect, nullptr);
  }
  void TearDown() override {
    if (instance) {
      EXPECT_EQ(instance->destroy(), kOfxStatOK);
    }
    // The instance was created through loaded, so it is released first, after its destroy action
    // has run.
    instance.reset();
    loaded.reset();
  }
  // Gives the first component only, and throws if the parameter yields no values at that time.
  double value(const std::string& name, double time = 0.0) const { return instance->value_at(name, time).at(0); }
  // Converts a number from a Values map into the text form for the parameter's type, so a whole
  // map can be applied in a loop. It does not suit the preset selector, whose value is an option
  // id.
  void set(const std::string& name, double v) {
    const std::string type = instance->param(name).type;
    if (type == kOfxParamTypeBoolean) {
      instance->set_user_value(name, v != 0.0 ? "true" : "false");
    } else if (type == kOfxParamTypeInteger || type == kOfxParamTypeChoice) {
      // The cast drops a fraction, so 2.9 is entered as "2". For a choice the number is the
      // option's index.
      instance->set_user_value(name, std::to_string(static_cast<int>(v)));
    } else {
      // std::to_string writes six decimals, so 0.1234567 is entered as "0.123457". The
      // whole-number fixture values pass through unchanged.
      instance->set_user_value(name, std::to_string(v));
    }
  }
  // Looks the parameter up in the plug-in's description, not in the instance, and returns null
  // when the name is not described. The result belongs to loaded and must not be kept past
  // TearDown.
  const ParamInfo* described(const std::string& name) const {
    for (const auto& p : loaded->host.description(0).params)
      if (p.name == name) return &p;
    return nullptr;
  }

  bool with_lists_;
  std::filesystem::path ofx_log;
  std::filesystem::path plugin_log;
  // Declared before instance, so even without TearDown's resets the members would be destroyed in
  // the needed order, instance first.
  std::unique_ptr<Loaded> loaded;
  std::unique_ptr<host::Instance> instance;
  // Borrowed from instance and not to be deleted; do not use it once the instance has been
  // destroyed.
  Interaction* effect = nullptr;
};

}  // namespace morvanta::ofx::testing
