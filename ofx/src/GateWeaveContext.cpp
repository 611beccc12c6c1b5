/*
 * Links the gate weave controls to the gate_weave part of the State, with a profile menu that can
 * supply the values in place of the sliders. The constructor registers each value control with
 * presets_, together with a function that reads the matching value from a profile, and then
 * attaches the menu. At render presets_.choose decides whether a profile or the controls supply
 * the values. Later edits go straight to presets_, which works on the same control pointers.
 */
#include "morvanta/ofx/GateWeaveContext.h"

namespace morvanta::ofx {

namespace {
// The constructor fetches the controls by the names describe defined them under, so both use these
// constants. Changing a name's text would also cut the link to values saved in existing projects.
constexpr const char* group_name = "gateWeave";
constexpr const char* selector_name = "gateWeaveProfileSelector";
constexpr const char* period_name = "gateWeavePeriod";
constexpr const char* offset_x_name = "gateWeaveOffset_x";
constexpr const char* offset_y_name = "gateWeaveOffset_y";
constexpr const char* rotate_name = "gateWeaveRotate";
constexpr const char* impact_name = "gateWeaveImpact";
constexpr const char* keep_size_name = "gateWeaveKeepSize";
constexpr const char* enabled_name = "gateWeaveEnabled";

// The messages are matched to the fields of PresetTexts by position, so their order must follow
// that type. Each holds a single %s.
constexpr PresetTexts texts{
    "GateWeave::selector: No profile repo found: %s",
    "GateWeave::update_state: No profile repo found: %s",
    "GateWeave::update_state: No profile found with id: %s",
    "GateWeave::changed_param: No profile repo found: %s",
};

using Profile = states::GateWeave;
}  // namespace

GateWeaveContext::GateWeaveContext(plugin::Group tools, plugin::Group open_groups,
                                   const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect), presets_(texts, true) {
  // Without an effect presets_ gets neither controls nor a menu.
  if (!effect_) return;
  enabled_ = fetch(enabled_name, &OFX::ParamSet::fetchBooleanParam);
  keep_size_ = fetch(keep_size_name, &OFX::ParamSet::fetchBooleanParam);
  period_ = fetch(period_name, &OFX::ParamSet::fetchIntParam);
  offset_x_ = fetch(offset_x_name, &OFX::ParamSet::fetchDoubleParam);
  offset_y_ = fetch(offset_y_name, &OFX::ParamSet::fetchDoubleParam);
  rotate_ = fetch(rotate_name, &OFX::ParamSet::fetchDoubleParam);
  impact_ = fetch(impact_name, &OFX::ParamSet::fetchDoubleParam);

  // Each entry pairs a control with the profile value that belongs in it. The pairs must agree
  // with the custom case in update_state, which writes the same fields from the same controls.
  presets_.add(preset_control<Profile>(keep_size_, preset_governed, [](const Profile& p) { return p.auto_zoom; }));
  presets_.add(preset_control<Profile>(period_, preset_governed, [](const Profile& p) { return p.period; }));
  presets_.add(preset_control<Profile>(offset_x_, preset_governed,
                                       [](const Profile& p) { return p.translate_curve_x.impact.value; }));
  presets_.add(preset_control<Profile>(offset_y_, preset_governed,
                                       [](const Profile& p) { return p.translate_curve_y.impact.value; }));
  presets_.add(
      preset_control<Profile>(rotate_, preset_governed, [](const Profile& p) { return p.rotate.impact.value; }));
  // The impact is the one control marked preset_user_kept: the user's setting stays in force with
  // a profile chosen, and the preset case in update_state reads it from the slider.
  presets_.add(preset_control<Profile>(impact_, preset_user_kept, [](const Profile& p) { return p.impact.value; }));

  // The menu is attached after the controls are registered and is handed over before
  // update_selectors is called. With no menu both steps are skipped.
  if (auto* selector = fetch(selector_name, &OFX::ParamSet::fetchStrChoiceParam)) {
    presets_.set_selector(selector);
    presets_.update_selectors();
  }
  // Runs with or without a menu, once all controls have been added.
  presets_.update_controls();
}

void GateWeaveContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                OFX::ContextEnum context) {
  const auto& defaults = default_state().gate_weave;
  // The group is defined ahead of the base call, while its contents are added after it.
  auto* group = desc.defineGroupParam(group_name);
  group->setHint("Gate Weave");
  group->setLabels("Gate Weave", "Gate Weave", "Gate Weave");

  EffectContext::describe(page, desc, context);

  auto* selector = define_string_selector(desc, selector_name, "Profile", "Choose Gate Weave profile", page, group);
  // The profile choice holds for the whole clip and takes no keys.
  selector->setAnimates(false);
  define_int_slider(desc, period_name, "Period", "Gate Weave Duration In Frames", page, group, defaults.period, 1, 120,
                    true);
  // Value and range both come from the Limits in the default State, so a change of range there
  // reaches the slider without an edit here.
  auto slider = [&](const char* name, const char* label, const char* hint, const states::Limits& limits) {
    define_slider(desc, name, label, hint, page, group, limits.value, limits.min, limits.max, 1.0, true);
  };
  slider(offset_x_name, "Translation X", "Horizontal translation Gate Weave Impact", defaults.translate_curve_x.impact);
  slider(offset_y_name, "Translation Y", "Vertical translation Gate Weave Impact", defaults.translate_curve_y.impact);
  slider(rotate_name, "Rotation", "Rotation Gate Weave Impact", defaults.rotate.impact);
  slider(impact_name, "Impact", "Total Impact Gate Weave", defaults.impact);

  define_switch(desc, keep_size_name, "Auto Zoom", "Zoom and Keep Source Size",
                "Zoom and Keep Source Size", page, group, defaults.auto_zoom);
  // The switch starts on if the gate_weave bit is set in open_groups_ or the State default is on.
  define_switch(desc, enabled_name, "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::gate_weave) != 0 || defaults.enabled);
}

// Starts from the base result, lets presets_ choose the source of the values, and then fills in
// what the controls still have to supply.
State GateWeaveContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  auto& weave = result.gate_weave;
  const double t = args.time;
  auto at = [t](OFX::DoubleParam* param) { return static_cast<float>(param->getValueAtTime(t)); };
  // The State part is handed to choose before anything is written to it here, so the cases below
  // add to whatever choose left in weave.
  switch (presets_.choose(weave)) {
    case PresetChoice::preset:
      // Only the impact comes from its slider in this case; reading the others too would overwrite
      // the profile's values.
      if (impact_) weave.impact.value = at(impact_);
      break;
    case PresetChoice::custom:
      // A null auto zoom switch gives false, while a null slider leaves its field as it was. The
      // switch is read without a time and the sliders at the render time.
      weave.auto_zoom = keep_size_ && keep_size_->getValue();
      if (period_) weave.period = period_->getValueAtTime(t);
      if (offset_x_) weave.translate_curve_x.impact.value = at(offset_x_);
      if (offset_y_) weave.translate_curve_y.impact.value = at(offset_y_);
      if (rotate_) weave.rotate.impact.value = at(rotate_);
      if (impact_) weave.impact.value = at(impact_);
      break;
    // Nothing is copied from the sliders, yet the enabled flag below is still set.
    case PresetChoice::none:
      break;
  }
  // Applies to all three cases, so the user's switch decides over an enabled flag that came with a
  // profile. A null switch means off.
  weave.enabled = enabled_ && enabled_->getValue();
  return result;
}

State GateWeaveContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The State is returned as it came in; edited values reach it when update_state next reads the
  // controls.
  presets_.changed(args, name);
  return state;
}

State GateWeaveContext::disable_all(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  if (enabled_) enabled_->setValue(false);
  // Cleared together with the switch, so the returned State is off at once. The profile choice and
  // the sliders keep their values for when the tool is turned on again.
  state.gate_weave.enabled = false;
  return state;
}

}  // namespace morvanta::ofx
