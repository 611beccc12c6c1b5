/*
 * Lets the user drive the film breath effect from a stored profile or from individual sliders.
 * describe defines the controls; for a live effect the constructor fetches them by the same names
 * and registers them with presets_, which ties each slider to a profile value. At render time
 * update_state asks presets_ which source applies and reads the matching sliders. Edits pass
 * through changed_param so that presets_ can react to them.
 */
#include "morvanta/ofx/FilmBreathContext.h"

namespace morvanta::ofx {

namespace {
// Hosts save values under these names, and describe and the constructor both use them, so renaming
// one loses the setting in existing projects.
constexpr const char* group_name = "filmBreath";
constexpr const char* selector_name = "filmBreathProfileSelector";
constexpr const char* period_name = "filmBreathPeriod";
constexpr const char* exposure_name = "filmBreathExposure";
constexpr const char* contrast_name = "filmBreathContrast";
constexpr const char* color_name = "filmBreathColor";
constexpr const char* impact_name = "filmBreathImpact";
constexpr const char* enabled_name = "filmBreathEnabled";

constexpr PresetTexts texts{
    "FilmBreath::selector: No profile repo found: %s",
    "FilmBreath::selector: No profile repo found: %s",
    "FilmBreath::update_state: No profile found with id: %s",
    "FilmBreath::selector: No profile repo found: %s",
};

using Profile = states::FilmBreath;
}  // namespace

FilmBreathContext::FilmBreathContext(plugin::Group tools, plugin::Group open_groups,
                                     const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect), presets_(texts, true) {
  // A context made for description has no parameters to fetch and leaves its pointers and presets_
  // unfilled.
  if (!effect_) return;
  enabled_ = fetch(enabled_name, &OFX::ParamSet::fetchBooleanParam);
  period_ = fetch(period_name, &OFX::ParamSet::fetchIntParam);
  exposure_ = fetch(exposure_name, &OFX::ParamSet::fetchDoubleParam);
  contrast_ = fetch(contrast_name, &OFX::ParamSet::fetchDoubleParam);
  color_ = fetch(color_name, &OFX::ParamSet::fetchDoubleParam);
  impact_ = fetch(impact_name, &OFX::ParamSet::fetchDoubleParam);

  // The getter returns the profile value that belongs to this slider.
  presets_.add(preset_control<Profile>(period_, preset_governed, [](const Profile& p) { return p.period; }));
  presets_.add(preset_control<Profile>(exposure_, preset_governed,
                                       [](const Profile& p) { return p.exposure.impact.value; }));
  presets_.add(preset_control<Profile>(contrast_, preset_governed,
                                       [](const Profile& p) { return p.contrast.impact.value; }));
  presets_.add(
      preset_control<Profile>(color_, preset_governed, [](const Profile& p) { return p.color.impact.value; }));
  // Impact has a different role from the other sliders because it stays the user's own:
  // update_state reads it even while a preset is active.
  presets_.add(preset_control<Profile>(impact_, preset_user_kept, [](const Profile& p) { return p.impact.value; }));

  // The controls are registered before the selector is filled, so a profile loaded by that step
  // can reach them.
  if (auto* selector = fetch(selector_name, &OFX::ParamSet::fetchStrChoiceParam)) {
    presets_.set_selector(selector);
    presets_.update_selectors();
  }
  // Runs even when the selector could not be fetched.
  presets_.update_controls();
}

void FilmBreathContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                 OFX::ContextEnum context) {
  const auto& defaults = default_state().film_breath;
  auto* group = desc.defineGroupParam(group_name);
  group->setHint("Film Breath");
  group->setLabels("Film Breath", "Film Breath", "Film Breath");

  EffectContext::describe(page, desc, context);

  auto* selector = define_string_selector(desc, selector_name, "Profile", "Choose Film Breath profile", page, group);
  selector->setAnimates(false);
  // The period counts frames and cannot go below 1.
  define_int_slider(desc, period_name, "Period", "Breath Duration In Frames", page, group, defaults.period, 1, 120,
                    true);
  // Takes default and limits from the State, so the sliders follow a change made there. The step
  // is 1.0 for all four.
  auto slider = [&](const char* name, const char* label, const char* hint, const states::Limits& limits) {
    define_slider(desc, name, label, hint, page, group, limits.value, limits.min, limits.max, 1.0, true);
  };
  slider(exposure_name, "Exposure", "Exposure Breath", defaults.exposure.impact);
  slider(contrast_name, "Tonal Contrast", "Tonal Contrast Breath", defaults.contrast.impact);
  slider(color_name, "Color", "Color Breath", defaults.color.impact);
  slider(impact_name, "Impact", "Total Impact Breath", defaults.impact);

  // The tool starts enabled if its bit is set in open_groups_ or if the defaults say so.
  define_switch(desc, enabled_name, "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::film_breath) != 0 || defaults.enabled);
}

State FilmBreathContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  auto& breath = result.film_breath;
  const double t = args.time;
  // With a preset active only the impact slider is read: impact at 40 and exposure at 70 give an
  // impact of 40, and the 70 is ignored. In custom mode all five sliders count, and with none the
  // values stay as choose left them.
  switch (presets_.choose(breath)) {
    case PresetChoice::preset:
      if (impact_) breath.impact.value = static_cast<float>(impact_->getValueAtTime(t));
      break;
    case PresetChoice::custom:
      if (period_) breath.period = period_->getValueAtTime(t);
      if (exposure_) breath.exposure.impact.value = static_cast<float>(exposure_->getValueAtTime(t));
      if (contrast_) breath.contrast.impact.value = static_cast<float>(contrast_->getValueAtTime(t));
      if (color_) breath.color.impact.value = static_cast<float>(color_->getValueAtTime(t));
      if (impact_) breath.impact.value = static_cast<float>(impact_->getValueAtTime(t));
      break;
    case PresetChoice::none:
      break;
  }
  // Applies in all three modes. A missing switch means off, whereas a missing slider leaves the
  // State value alone.
  breath.enabled = enabled_ && enabled_->getValue();
  return result;
}

State FilmBreathContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Runs for every change, whatever its reason or name; presets_ gets both and does the sorting.
  presets_.changed(args, name);
  return EffectContext::changed_param(std::move(state), args, name);
}

State FilmBreathContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Both copies are switched off: the parameter so that the next render reads false, and the State
  // so that the caller sees it at once.
  if (enabled_) enabled_->setValue(false);
  state.film_breath.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
