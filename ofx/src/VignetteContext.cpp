/*
 * Declares the vignette's parameters to the host and carries their values into the render state.
 * The constructor fetches by name what describe defined, so the names in both must match. For a
 * render, update_state lets the base class fill the state first and then writes the vignette
 * values for the frame's time over it. Handles are tested before use, since a parameter may be
 * absent.
 */
#include "morvanta/ofx/VignetteContext.h"

#include "ToolParams.h"

namespace morvanta::ofx {

using namespace tool_params;

VignetteContext::VignetteContext(plugin::Group tools, plugin::Group open_groups,
                                 const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  enabled_ = fetch("vignetteEnabled", &OFX::ParamSet::fetchBooleanParam);
  mask_mode_ = fetch("vignetteMaskMode", &OFX::ParamSet::fetchBooleanParam);
  size_ = fetch("vignetteGradientSize", &OFX::ParamSet::fetchDoubleParam);
  feather_ = fetch("vignetteGradientFeather", &OFX::ParamSet::fetchDoubleParam);
  position_ = fetch("vignettePosition", &OFX::ParamSet::fetchDouble2DParam);
  interaction_ = fetch("vignettePositionInteraction", &OFX::ParamSet::fetchBooleanParam);
  ratio_ = fetch("vignetteRatio", &OFX::ParamSet::fetchDoubleParam);
  exposure_ = fetch("vignetteExposure", &OFX::ParamSet::fetchDoubleParam);
}

// Slider values and ranges come from the default state, so changing a default there changes what
// the host shows.
void VignetteContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                               OFX::ContextEnum context) {
  auto* group = define_group(desc, "vignetteGroup", "Vignette", "Vignette");
  EffectContext::describe(page, desc, context);

  const states::Vignette& defaults = default_state().vignette;
  define_range_slider(desc, "vignetteExposure", "Exposure", "Apply Vignette Exposure", page, group, defaults.exposure,
                      1.0);
  define_range_slider(desc, "vignetteGradientSize", "Size", "Apply Vignette Size", page, group, defaults.gradient.size,
                      1.0);
  define_range_slider(desc, "vignetteGradientFeather", "Feather", "Apply Vignette Feather", page, group,
                      defaults.gradient.feather, 1.0);
  // Hidden from the user, yet still a real parameter: update_state reads it to learn whether the
  // centre is being moved.
  auto* interaction = define_switch(desc, "vignettePositionInteraction", "Interaction", "Interaction", "Interaction",
                                    page, group, defaults.position.in_progress, true);
  interaction->setIsSecret(true);
  define_range_slider(desc, "vignetteRatio", "Aspect Ratio", "Apply Vignette Aspect Ratio", page, group, defaults.ratio,
                      1.0);

  auto* position = desc.defineDouble2DParam("vignettePosition");
  position->setLabel("Center");
  position->setHint("Position of Vignette Center");
  // The range is symmetric about zero, so the quarter turn in update_state, which swaps the axes
  // and negates one, cannot take the centre outside it.
  position->setDisplayRange(-1.0, -1.0, 1.0, 1.0);
  position->setRange(-1.0, -1.0, 1.0, 1.0);
  position->setIncrement(0.01);
  position->setDefault(defaults.position.coord.x, defaults.position.coord.y);
  position->setParent(*group);
  if (position->getHostHasNativeOverlayHandle()) position->setUseHostNativeOverlayHandle(true);
  if (page) page->addChild(*position);

  define_switch(desc, "vignetteMaskMode", "Mask Mode", "Mask Mode", "Mask Mode", page, group, defaults.mask_view.mode,
                true);
  // Starts switched on if this tool's bit is set in open_groups_, even where the default state has
  // the vignette off.
  define_switch(desc, "vignetteEnabled", "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::vignette) != 0 || defaults.enabled);
}

// The base call has to come first, because the overscan settings in its result decide below
// whether the centre is turned.
State VignetteContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  const double t = args.time;
  auto& vignette = result.vignette;
  if (enabled_) {
    vignette.enabled = enabled_->getValue();
  } else {
    vignette.enabled = false;
    vignette.mask_view.mode = false;
  }
  vignette.mask_view.mode = mask_mode_ ? mask_mode_->getValue() : false;
  vignette.position.in_progress = interaction_ ? interaction_->getValueAtTime(t) : false;
  // A missing slider leaves the value from the base call in place, while the switches above fall
  // back to false.
  if (size_) vignette.gradient.size.value = static_cast<float>(size_->getValueAtTime(t));
  if (feather_) vignette.gradient.feather.value = static_cast<float>(feather_->getValueAtTime(t));
  if (exposure_) vignette.exposure.value = static_cast<float>(exposure_->getValueAtTime(t));
  if (ratio_) vignette.ratio.value = static_cast<float>(ratio_->getValueAtTime(t));
  if (position_) {
    double x = 0.0;
    double y = 0.0;
    position_->getValueAtTime(t, x, y);
    // A horizontal film turns the picture a quarter turn; the centre turns with it.
    const auto& overscan = result.overscan;
    const bool turned =
        overscan.enabled && overscan.available && overscan.film_orientation == states::Overscan::horizontal;
    // Turned, the point (0.5, 0.2) becomes (0.2, -0.5); otherwise it is stored as read.
    vignette.position.coord.x = static_cast<float>(turned ? y : x);
    vignette.position.coord.y = static_cast<float>(turned ? -x : y);
  }
  return result;
}

State VignetteContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  return EffectContext::changed_param(std::move(state), args, name);
}

// Clears both the host's parameter and the state. Changing only the state would not last, as the
// next update_state reads the parameter again. The base class then receives a state with the
// vignette already off.
State VignetteContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (enabled_) enabled_->setValue(false);
  state.vignette.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
