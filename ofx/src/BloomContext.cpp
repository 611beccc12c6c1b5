/*
 * Connects the bloom controls of the host to the bloom record of the State. The static side,
 * describe, defines the parameters; the constructor fetches them by the same names and registers
 * them with a preset selector. For a render, update_state lets the selector choose between the
 * sliders and a shipped preset, then adds the switches. Edits go through changed_param, which
 * keeps the mask switch and the preset controls in step with the user's choice.
 */
#include "morvanta/ofx/BloomContext.h"

namespace morvanta::ofx {

namespace {
// These strings tie describe to the constructor: a parameter is defined and later fetched under
// the same name. Hosts also save values under them, so a renamed one no longer finds its value in
// existing projects.
constexpr const char* group_name = "bloomGroup";
constexpr const char* selector_name = "bloomProfileSelector";
constexpr const char* threshold_name = "bloomHighlightsThreshold";
constexpr const char* falloff_name = "bloomFalloff";
constexpr const char* details_name = "bloomDetails";
constexpr const char* diffusion_name = "bloomDiffusionDepth";
constexpr const char* amplify_name = "bloomAmplifyBrightness";
constexpr const char* lights_name = "bloomLightsMaskLevel";
constexpr const char* saturation_name = "bloomSaturation";
constexpr const char* impact_name = "bloomImpact";
constexpr const char* mask_mode_name = "bloomMaskMode";
constexpr const char* enabled_name = "bloomCorrectionEnabled";

// Positional, in the member order of PresetTexts. Each format needs exactly one %s: the third is
// given the preset id, the others an error message.
constexpr PresetTexts texts{
    "Bloom::selector: No profile repo found: %s",
    "Bloom::selector: No profile repo found: %s",
    "Bloom::update_state: No profile found with id: %s",
    "Bloom::selector: No profile repo found: %s",
};

using Profile = states::Bloom;
}  // namespace

// The true passed to presets_ makes a chosen preset keep the record's incoming availability flag,
// so a preset cannot switch on a tool that the tool word left out.
BloomContext::BloomContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                           OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect), presets_(texts, true) {
  // With no effect there is nothing to fetch. The selector then has no parameter and no controls,
  // and its chosen id reads as "custom".
  if (!effect_) return;
  auto fetch_double = [this](const char* name) { return fetch(name, &OFX::ParamSet::fetchDoubleParam); };
  threshold_ = fetch_double(threshold_name);
  falloff_ = fetch_double(falloff_name);
  impact_ = fetch_double(impact_name);
  details_ = fetch_double(details_name);
  diffusion_ = fetch_double(diffusion_name);
  amplify_ = fetch_double(amplify_name);
  lights_ = fetch_double(lights_name);
  mask_mode_ = fetch(mask_mode_name, &OFX::ParamSet::fetchBooleanParam);
  enabled_ = fetch(enabled_name, &OFX::ParamSet::fetchBooleanParam);
  saturation_ = fetch_double(saturation_name);
  // Sets the starting state only; changed_param repeats this whenever the enabled switch changes.
  if (mask_mode_ && enabled_) mask_mode_->setEnabled(enabled_->getValue());

  // In the order a pick writes them.
  presets_.add(preset_control<Profile>(amplify_, preset_user_kept,
                                       [](const Profile& p) { return p.bloom.brightness_amplify.value; }));
  // Governed, like the other six controls below: hidden while a preset is chosen, and overwritten
  // with its keys dropped when one is picked. Amplify above is not, so it stays visible and keeps
  // its keys. A parameter that was not fetched is dropped by add.
  presets_.add(preset_control<Profile>(diffusion_, preset_governed,
                                       [](const Profile& p) { return p.bloom.diffusion_amount.value; }));
  presets_.add(preset_control<Profile>(threshold_, preset_governed,
                                       [](const Profile& p) { return p.bloom.thresholds.upper_value; }));
  presets_.add(preset_control<Profile>(falloff_, preset_governed, [](const Profile& p) { return p.falloff.value; }));
  presets_.add(preset_control<Profile>(details_, preset_governed,
                                       [](const Profile& p) { return p.edges_mask.details_radius.value; }));
  presets_.add(preset_control<Profile>(impact_, preset_governed, [](const Profile& p) { return p.impact.value; }));
  presets_.add(preset_control<Profile>(lights_, preset_governed,
                                       [](const Profile& p) { return p.lights_mask_level.value; }));
  presets_.add(
      preset_control<Profile>(saturation_, preset_governed, [](const Profile& p) { return p.saturation.value; }));

  if (auto* selector = fetch(selector_name, &OFX::ParamSet::fetchStrChoiceParam)) {
    // The selector must be set first, because update_selectors returns at once without one. The
    // controls must already be added too, since the default preset writes their defaults during
    // this call.
    presets_.set_selector(selector);
    presets_.update_selectors();
  }
  // Comes after update_selectors, which may have replaced an empty selection with the default
  // preset; visibility depends on the final value.
  presets_.update_controls();
}

void BloomContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                            OFX::ContextEnum context) {
  const auto& defaults = default_state().bloom;
  auto* group = desc.defineGroupParam(group_name);
  group->setHint("Bloom");
  group->setLabels("Bloom", "Bloom", "Bloom");
  if (page) page->addChild(*group);

  EffectContext::describe(page, desc, context);

  auto* selector = define_string_selector(desc, selector_name, "Profile", "Choose Bloom Profile", page, group);
  // The selector is read with getValue, not at the render's time, so keys on it could not be
  // followed frame by frame.
  selector->setAnimates(false);
  auto slider = [&](const char* name, const char* label, const char* hint, const states::Limits& limits) {
    define_slider(desc, name, label, hint, page, group, limits.value, limits.min, limits.max, 1.0, true);
  };
  // Defined without the helper above because the thresholds record keeps its number in
  // upper_value, not in the value member that the helper reads.
  const auto& threshold = defaults.bloom.thresholds;
  define_slider(desc, threshold_name, "Highlights", "Apply Highlights Threshold", page, group, threshold.upper_value,
                threshold.min, threshold.max, 1.0, true);
  slider(falloff_name, "Source Limiter", "Apply Source Limiter Level", defaults.falloff);
  slider(details_name, "Details", "Apply Details Filter", defaults.edges_mask.details_radius);
  slider(diffusion_name, "Diffusion", "Apply Diffusion Depth", defaults.bloom.diffusion_amount);
  slider(amplify_name, "Amplify", "Apply Amplify Emitter Brightness", defaults.bloom.brightness_amplify);
  slider(lights_name, "Save Lights", "Apply Save Lights Level", defaults.lights_mask_level);
  slider(saturation_name, "Saturation", "Apply Bloom Saturation Level", defaults.saturation);
  slider(impact_name, "Impact", "Apply Bloom Impact", defaults.impact);
  define_switch(desc, mask_mode_name, "Mask Mode", "Mask Mode", "Mask Mode", page, group, defaults.mask_view.mode);
  // The switch starts on when the bloom bit is in the open word, whatever other bits are set;
  // otherwise the default State decides.
  define_switch(desc, enabled_name, "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::bloom) != 0 || defaults.enabled);
}

// The base class goes first and the bloom fields are written over its result. Numbers are sampled
// at the render's time, so animated sliders give each frame its own value.
State BloomContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  auto& bloom = result.bloom;
  const double t = args.time;
  auto at = [t](OFX::DoubleParam* param) { return static_cast<float>(param->getValueAtTime(t)); };
  // A preset replaces the whole bloom record, including the enabled flag and the mask view. That
  // is why both are written after this switch; moved above it, they would be lost.
  switch (presets_.choose(bloom)) {
    case PresetChoice::preset:
      // Amplify stays the user's under a preset. If the preset carries 10 and the slider is then
      // moved to 25, the frame renders with 25 while the other numbers come from the preset.
      if (amplify_) bloom.bloom.brightness_amplify.value = at(amplify_);
      break;
    case PresetChoice::custom:
      if (threshold_) bloom.bloom.thresholds.upper_value = at(threshold_);
      if (falloff_) bloom.falloff.value = at(falloff_);
      if (details_) bloom.edges_mask.details_radius.value = at(details_);
      if (diffusion_) bloom.bloom.diffusion_amount.value = at(diffusion_);
      if (amplify_) bloom.bloom.brightness_amplify.value = at(amplify_);
      if (lights_) bloom.lights_mask_level.value = at(lights_);
      if (saturation_) bloom.saturation.value = at(saturation_);
      if (impact_) bloom.impact.value = at(impact_);
      break;
    // The list or the id was not found. The record keeps the numbers it came in with, and the
    // sliders are not read, though the switches below still apply.
    case PresetChoice::none:
      break;
  }
  // Assigned even without a parameter: a missing switch means off, whereas a missing mask mode
  // leaves the incoming one alone.
  bloom.enabled = enabled_ && enabled_->getValueAtTime(t);
  if (mask_mode_) bloom.mask_view.mode = mask_mode_->getValueAtTime(t);
  return result;
}

State BloomContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Whatever the reason: the mask mode is editable only while the tool is on.
  if (mask_mode_ && name == enabled_name) {
    const bool enabled = enabled_ && enabled_->getValueAtTime(args.time);
    state.bloom.enabled = enabled;
    mask_mode_->setEnabled(enabled);
  }
  // Filters by reason itself. The values a pick writes come back as plug-in edits and are ignored
  // there, so a pick does not set off another.
  presets_.changed(args, name);
  return EffectContext::changed_param(std::move(state), args, name);
}

// Writes both the parameter and the State, so the returned State is already off without waiting
// for the host to report the change.
State BloomContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (enabled_) enabled_->setValue(false);
  state.bloom.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
