/*
 * Provides one slider for the overall strength of the effect and writes it to the output opacity.
 * The slider's default and range come from default_state, so the control and the state share one
 * definition. The value is read at the time of the frame, so keyframes take effect.
 */
#include "morvanta/ofx/OutputContext.h"

#include "ToolParams.h"

namespace morvanta::ofx {

using namespace tool_params;

OutputContext::OutputContext(plugin::Group tools, plugin::Group open_groups,
                             const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  impact_ = fetch("outputImpact", &OFX::ParamSet::fetchDoubleParam);
}

void OutputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                             OFX::ContextEnum context) {
  // The group has to exist before the slider, which is attached to it.
  auto* group = define_group(desc, "outputGroup", "Output", "Output Group");
  // Closed whatever the open-group word says.
  group->setOpen(false);
  EffectContext::describe(page, desc, context);
  define_range_slider(desc, "outputImpact", "Total Impact", "Apply global film impact correction", page, group,
                      default_state().output.opacity, 1.0);
}

State OutputContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  return EffectContext::changed_param(std::move(state), args, name);
}

State OutputContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  // A reference into result, so the assignment below changes the state that is returned. Without
  // the slider the opacity takes its maximum, not the incoming value.
  auto& opacity = result.output.opacity;
  // Stored as the slider shows it (0..100); the blend maps it into its range.
  opacity.value = impact_ ? static_cast<float>(impact_->getValueAtTime(args.time)) : opacity.max;
  return result;
}

}  // namespace morvanta::ofx
