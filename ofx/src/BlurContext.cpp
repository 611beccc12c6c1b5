/*
 * Connects the blur controls to the blur record of the State and keeps the three channel radii
 * equal while they are ganged. The constructor fetches by name what describe defined, update_state
 * copies the values into the State for a render, and changed_param spreads one edited radius to
 * the other two.
 */
#include "morvanta/ofx/BlurContext.h"

#include "ToolParams.h"

namespace morvanta::ofx {

using namespace tool_params;

BlurContext::BlurContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                         OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  enabled_ = fetch("blurEnabled", &OFX::ParamSet::fetchBooleanParam);
  legacy_ = fetch("blurLegacy", &OFX::ParamSet::fetchBooleanParam);
  gang_ = fetch("blurGang", &OFX::ParamSet::fetchBooleanParam);
  red_ = fetch("blurRRadius", &OFX::ParamSet::fetchDoubleParam);
  green_ = fetch("blurGRadius", &OFX::ParamSet::fetchDoubleParam);
  blue_ = fetch("blurBRadius", &OFX::ParamSet::fetchDoubleParam);
}

// The enabled default compares the whole open word rather than testing a bit. Blur alone gives
// true; blur together with another tool's bit falls back to the default State.
void BlurContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) {
  auto* group = define_group(desc, "blurGroup", "Blur", "Blur");
  group->setOpen(true);
  EffectContext::describe(page, desc, context);

  const states::Blur& defaults = default_state().blur;
  define_range_slider(desc, "blurRRadius", "Red Radius", "Apply Blur Red Channel", page, group, defaults.red_radius,
                      1.0);
  define_range_slider(desc, "blurGRadius", "Green Radius", "Apply Blur Green Channel", page, group,
                      defaults.green_radius, 1.0);
  define_range_slider(desc, "blurBRadius", "Blue Radius", "Apply Blur Blue Channel", page, group, defaults.blue_radius,
                      1.0);
  define_switch(desc, "blurGang", "Gang", "Gang", "Gang", page, group, defaults.gang);
  // Only the blur-only edition starts with the tool on.
  define_switch(desc, "blurEnabled", "Enabled", "Enabled", "Enabled", page, group,
                open_groups_ == plugin::tool::blur ? true : defaults.enabled);
  define_switch(desc, "blurLegacy", "Legacy", "Legacy", "Legacy", page, group, defaults.legacy);
}

State BlurContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  auto& blur = result.blur;
  // The three switches are read without a time, while the radii are sampled at the render's time.
  // A missing parameter leaves the incoming field as it was.
  if (gang_) blur.gang = gang_->getValue();
  if (enabled_) blur.enabled = enabled_->getValue();
  if (legacy_) blur.legacy = legacy_->getValue();
  if (red_) blur.red_radius.value = static_cast<float>(red_->getValueAtTime(args.time));
  if (green_) blur.green_radius.value = static_cast<float>(green_->getValueAtTime(args.time));
  if (blue_) blur.blue_radius.value = static_cast<float>(blue_->getValueAtTime(args.time));
  return result;
}

// Ganging acts on the parameters only. The returned State is the base class's result; the new
// radii reach the State at the next update_state.
State BlurContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  State result = EffectContext::changed_param(std::move(state), args, name);
  // Our own writes come back as plug-in edits; equal radii also end that echo.
  if (args.reason != OFX::eChangeUserEdit || !gang_ || !red_ || !green_ || !blue_) return result;
  if (!gang_->getValue()) return result;
  // With radii 4, 2, 2 after an edit of red, green and blue are both set to 4. The edited channel
  // wins because its name selects the branch below.
  const double r = red_->getValueAtTime(args.time);
  const double g = green_->getValueAtTime(args.time);
  const double b = blue_->getValueAtTime(args.time);
  if (r == g && g == b) return result;
  // Any other name writes nothing, so switching the gang on with unequal radii leaves them unequal
  // until one of them is edited.
  if (name == "blurRRadius") {
    green_->setValue(r);
    blue_->setValue(r);
  } else if (name == "blurGRadius") {
    red_->setValue(g);
    blue_->setValue(g);
  } else if (name == "blurBRadius") {
    red_->setValue(b);
    green_->setValue(b);
  }
  return result;
}

}  // namespace morvanta::ofx
