/*
 * Links four host controls, two sliders, a mode list and a switch, to the expand part of the
 * State. The describe step defines the controls under fixed names and the constructor fetches them
 * by those same names, so a name must be changed in both places. Each method also runs its
 * EffectContext counterpart; update_state does so first and then writes the expand fields over the
 * result.
 */
#include "morvanta/ofx/FilmExpandContext.h"

#include "ToolParams.h"

#include <morvanta/constants/Options.h>

namespace morvanta::ofx {

using namespace tool_params;

FilmExpandContext::FilmExpandContext(plugin::Group tools, plugin::Group open_groups,
                                     const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  enabled_ = fetch("expandEnabled", &OFX::ParamSet::fetchBooleanParam);
  blacks_ = fetch("blackPoint", &OFX::ParamSet::fetchDoubleParam);
  whites_ = fetch("whitePoint", &OFX::ParamSet::fetchDoubleParam);
  mode_ = fetch("colorMode", &OFX::ParamSet::fetchChoiceParam);
}

void FilmExpandContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                 OFX::ContextEnum context) {
  auto* group = define_group(desc, "expandGroup", "Expand", "Expand");
  EffectContext::describe(page, desc, context);

  const states::Expand& defaults = default_state().expand;
  define_range_slider(desc, "blackPoint", "Black Point", "Apply black point correction", page, group, defaults.blacks,
                      1.0);
  define_range_slider(desc, "whitePoint", "White Point", "Apply white point correction", page, group, defaults.whites,
                      1.0);
  define_list_selector(desc, "colorMode", "Color Mode", "Choose Expanding Color Mode", page, group, blending_mode_names,
                       true);
  // A set film_expand bit in open_groups_ forces the default to on; with the bit clear, the switch
  // starts as defaults.enabled says.
  define_switch(desc, "expandEnabled", "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::film_expand) ? true : defaults.enabled);
}

State FilmExpandContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  const double t = args.time;
  auto& expand = result.expand;
  // The sliders are read at the render time, so keyed values follow the frame. A control that is
  // null leaves the value already in the State.
  if (blacks_) expand.blacks.value = static_cast<float>(blacks_->getValueAtTime(t));
  if (whites_) expand.whites.value = static_cast<float>(whites_->getValueAtTime(t));
  if (enabled_) expand.enabled = enabled_->getValueAtTime(t);
  // With no mode control the first entry of blending_modes applies. The list choice is read
  // without a time, unlike the sliders.
  if (!mode_) {
    expand.value.mode = blending_modes.front();
  } else if (const auto* mode = entry_at(blending_modes, mode_->getValue())) {
    // An index beyond the mode list keeps the mode the State had.
    expand.value.mode = *mode;
  }
  // No control is defined for the impact, so it is set to 1 whatever the incoming State held.
  expand.value.impact = 1.0f;
  return result;
}

State FilmExpandContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  return EffectContext::changed_param(std::move(state), args, name);
}

// The State follows at the next render, which reads the switch.
State FilmExpandContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (enabled_) enabled_->setValue(false);
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
