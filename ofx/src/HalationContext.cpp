/*
 * Declares the halation controls, ties them to stored profiles and fills the halation part of the
 * render state from them. The constructor fetches what describe defined and registers the sliders
 * with presets_, whose choice then steers update_state between profile values and slider values.
 * changed_param keeps two rules between controls before it passes the change on: the two exposure
 * thresholds stay in order, and the mask switch can be edited only while the tool is on. The
 * enabled switch is the lasting source for the tool's on state, so disable_all writes it together
 * with the state.
 */
#include "morvanta/ofx/HalationContext.h"

namespace morvanta::ofx {

namespace {
constexpr const char* group_name = "halationGroup";
constexpr const char* selector_name = "halationProfileSelector";
constexpr const char* low_name = "halationExposureThresholdLow";
constexpr const char* high_name = "halationExposureThresholdHigh";
constexpr const char* diffusion_name = "halationDiffusion";
constexpr const char* power_name = "halationPower";
constexpr const char* hue_name = "halationHue";
constexpr const char* smoothness_name = "halationEdgeBlending";
// Several parameter names differ from the labels the user sees: this one appears as Global
// Diffusion, halationDefringe as Blue Comp., halationEdgeBlending as Smoothness and
// halationOpacity as Impact. The names are what the host saves, so labels may be reworded freely
// while names must stay.
constexpr const char* global_diffusion_name = "halationSaveLights";
constexpr const char* blue_compensation_name = "halationDefringe";
constexpr const char* opacity_name = "halationOpacity";
constexpr const char* mask_mode_name = "halationMaskMode";
constexpr const char* enabled_name = "halationEnabled";

constexpr PresetTexts texts{
    "Halation::update_selectors: No profile repo found: %s",
    "Halation::update_state: No profile repo found: %s",
    "Halation::update_state: No profile found with id: %s",
    "Halation::changed_param: No profile repo found: %s",
};

using Profile = states::Halation;
}  // namespace

HalationContext::HalationContext(plugin::Group tools, plugin::Group open_groups,
                                 const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect,
                                 bool hide_blue_compensation)
    : EffectContext(tools, open_groups, user, effect),
      hide_blue_compensation_(hide_blue_compensation),
      presets_(texts, false) {
  // With no effect the controls stay unfetched and presets_ empty; the tests for null in the other
  // methods cover that case.
  if (!effect_) return;
  auto fetch_double = [this](const char* name) { return fetch(name, &OFX::ParamSet::fetchDoubleParam); };
  low_ = fetch_double(low_name);
  high_ = fetch_double(high_name);
  diffusion_ = fetch_double(diffusion_name);
  power_ = fetch_double(power_name);
  hue_ = fetch_double(hue_name);
  smoothness_ = fetch_double(smoothness_name);
  global_diffusion_ = fetch_double(global_diffusion_name);
  opacity_ = fetch_double(opacity_name);
  blue_compensation_ = fetch_double(blue_compensation_name);
  mask_mode_ = fetch(mask_mode_name, &OFX::ParamSet::fetchBooleanParam);
  enabled_ = fetch(enabled_name, &OFX::ParamSet::fetchBooleanParam);

  // In the order a pick writes them: Background Gain before Source Limiter keeps the two in order.
  presets_.add(preset_control<Profile>(high_, preset_governed, [](const Profile& p) { return p.exposure.high.value; }));
  presets_.add(preset_control<Profile>(low_, preset_governed, [](const Profile& p) { return p.exposure.low.value; }));
  presets_.add(
      preset_control<Profile>(diffusion_, preset_governed, [](const Profile& p) { return p.local_diffusion.value; }));
  // The one entry marked preset_user_kept. update_state follows the same rule and reads power from
  // its slider even under a preset.
  presets_.add(preset_control<Profile>(power_, preset_user_kept, [](const Profile& p) { return p.power.value; }));
  presets_.add(preset_control<Profile>(hue_, preset_governed, [](const Profile& p) { return p.hue.value; }));
  presets_.add(preset_control<Profile>(opacity_, preset_governed, [](const Profile& p) { return p.opacity.value; }));
  presets_.add(preset_control<Profile>(global_diffusion_, preset_governed,
                                       [](const Profile& p) { return p.global_diffusion.value; }));
  presets_.add(preset_control<Profile>(blue_compensation_, preset_governed,
                                       [](const Profile& p) { return p.blue_compensation.value; }));
  presets_.add(
      preset_control<Profile>(smoothness_, preset_governed, [](const Profile& p) { return p.smoothness.value; }));

  // The selector may be absent, and then there is no list to fill. update_controls below runs
  // either way.
  if (auto* selector = fetch(selector_name, &OFX::ParamSet::fetchStrChoiceParam)) {
    presets_.set_selector(selector);
    presets_.update_selectors();
  }
  // Brings the mask switch in line with a loaded project, because changed_param sets this only
  // once the enabled switch is changed.
  if (mask_mode_ && enabled_) mask_mode_->setEnabled(enabled_->getValue());
  presets_.update_controls();
}

void HalationContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                               OFX::ContextEnum context) {
  const auto& defaults = default_state().halation;
  auto* group = desc.defineGroupParam(group_name);
  group->setHint("Halation");
  group->setLabels("Halation", "Halation", "Processing Halation From Red Wave Components");

  EffectContext::describe(page, desc, context);

  auto* selector = define_string_selector(desc, selector_name, "Profile", "Choose Halation Profile", page, group);
  selector->setAnimates(false);
  // Takes the starting value apart from the limits, because Blue Comp. may need a start that
  // differs from its record. limits_slider covers the plain case where the record's own value is
  // used.
  auto slider = [&](const char* name, const char* label, const char* hint, const states::Limits& limits,
                    double value) {
    return define_slider(desc, name, label, hint, page, group, value, limits.min, limits.max, 1.0, true);
  };
  auto limits_slider = [&](const char* name, const char* label, const char* hint, const states::Limits& limits) {
    return slider(name, label, hint, limits, limits.value);
  };
  limits_slider(low_name, "Source Limiter", "Set Source Brightness Limiter", defaults.exposure.low);
  limits_slider(high_name, "Background Gain", "Set Background Gain Level", defaults.exposure.high);
  limits_slider(smoothness_name, "Smoothness", "Set Halation Smoothness", defaults.smoothness);
  limits_slider(diffusion_name, "Local Diffusion", "Apply Local Halation Diffusion", defaults.local_diffusion);
  limits_slider(global_diffusion_name, "Global Diffusion", "Apply Global Halation and Scattering",
                defaults.global_diffusion);
  limits_slider(power_name, "Amplify", "Apply Halation Amplify", defaults.power);
  limits_slider(hue_name, "Hue", "Apply Halation Hue", defaults.hue);
  // When hidden, the slider starts at 0 instead of the record's value. Hiding alone would not be
  // enough, since update_state reads the control in the custom case whether or not it is visible.
  auto* blue = slider(blue_compensation_name, "Blue Comp.", "Set Blue Compensation under Halation",
                      defaults.blue_compensation, hide_blue_compensation_ ? 0.0 : defaults.blue_compensation.value);
  blue->setIsSecret(hide_blue_compensation_);
  limits_slider(opacity_name, "Impact", "Apply Halation Impact", defaults.opacity);

  define_switch(desc, mask_mode_name, "Mask Mode", "Mask Mode", "Mask Mode", page, group, defaults.mask_view.mode);
  // Starts on if the halation bit is set in open_groups_ or the default state enables the tool.
  define_switch(desc, enabled_name, "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::halation) != 0 || defaults.enabled);
}

State HalationContext::update_state(State state, const OFX::RenderArguments& args) {
  // The base class goes first, so the values written below win over what it left in the halation
  // record. state is moved from and must not be read afterwards.
  State result = EffectContext::update_state(std::move(state), args);
  auto& halation = result.halation;
  const double t = args.time;
  auto at = [t](OFX::DoubleParam* param) { return static_cast<float>(param->getValueAtTime(t)); };
  switch (presets_.choose(halation)) {
    // Only power comes from its slider here; the other profile fields keep what they hold after
    // choose.
    case PresetChoice::preset:
      if (power_) halation.power.value = at(power_);
      break;
    // Each slider is sampled at the render time, so keyframes take effect, and narrowed to float.
    // One that was not fetched leaves its field unchanged.
    case PresetChoice::custom:
      if (low_) halation.exposure.low.value = at(low_);
      if (high_) halation.exposure.high.value = at(high_);
      if (diffusion_) halation.local_diffusion.value = at(diffusion_);
      if (smoothness_) halation.smoothness.value = at(smoothness_);
      if (power_) halation.power.value = at(power_);
      if (hue_) halation.hue.value = at(hue_);
      if (global_diffusion_) halation.global_diffusion.value = at(global_diffusion_);
      if (blue_compensation_) halation.blue_compensation.value = at(blue_compensation_);
      if (opacity_) halation.opacity.value = at(opacity_);
      break;
    case PresetChoice::none:
      break;
  }
  // Read independently of enabled: switching the tool off makes the mask switch uneditable but
  // does not clear it, so mode can be true while enabled is false. A missing switch gives false.
  halation.mask_view.mode = mask_mode_ && mask_mode_->getValueAtTime(t);
  halation.enabled = enabled_ && enabled_->getValueAtTime(t);
  return result;
}

State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Whatever the reason: Source Limiter stays at or below Background Gain ...
  if (low_ && high_) {
    const double low = low_->getValueAtTime(args.time);
    const double high = high_->getValueAtTime(args.time);
    // The control just moved wins and the other follows. With low at 20, dragging high from 50 to
    // 10 pulls low down to 10; with high at 50, dragging low to 70 lifts high to 70. The strict
    // comparison matters, because once both are equal a further call caused by setValue finds
    // nothing to correct. A change to any other control leaves the pair alone.
    if (low > high) {
      if (name == high_name) low_->setValue(high);
      if (name == low_name) high_->setValue(low);
    }
  }
  // ... and the mask mode is editable only while the tool is on.
  if (mask_mode_ && name == enabled_name) {
    // The state is updated at once along with the mask switch, so the returned state already
    // agrees with the panel.
    const bool on = enabled_ && enabled_->getValueAtTime(args.time);
    state.halation.enabled = on;
    mask_mode_->setEnabled(on);
  }
  // Comes last, so presets_ is told of the change after the thresholds have been put in order.
  presets_.changed(args, name);
  return state;
}

State HalationContext::disable_all(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  // Without this write the next update_state would read the switch as on and enable the tool
  // again.
  if (enabled_) enabled_->setValue(false);
  state.halation.enabled = false;
  return state;
}

}  // namespace morvanta::ofx
