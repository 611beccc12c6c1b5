/*
 * Connects a chart selector and a switch to the color checker record of the State. Parameters
 * defined in describe are fetched by name in the constructor and copied into the State by
 * update_state; edits get no handling beyond the base class.
 */
#include "morvanta/ofx/ColorCheckerContext.h"

#include "ToolParams.h"

#include <morvanta/constants/Options.h>

namespace morvanta::ofx {

using namespace tool_params;

ColorCheckerContext::ColorCheckerContext(plugin::Group tools, plugin::Group open_groups,
                                         const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  chart_ = fetch("cc_Selector", &OFX::ParamSet::fetchChoiceParam);
  enabled_ = fetch("cc_Enabled", &OFX::ParamSet::fetchBooleanParam);
}

void ColorCheckerContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                   OFX::ContextEnum context) {
  auto* group = define_group(desc, "cc_Group", "Color Checker Generator", "Color Checker Group");
  group->setOpen(true);
  EffectContext::describe(page, desc, context);
  // Built from the same name list that update_state checks the index against, so the options
  // offered and the indices accepted stay matched.
  define_list_selector(desc, "cc_Selector", "CC Type", "CC Type", page, group, color_checker_names, true);
  define_switch(desc, "cc_Enabled", "Enabled", "Enabled", "Enabled", page, group,
                default_state().color_checker.enabled);
}

State ColorCheckerContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  return EffectContext::changed_param(std::move(state), args, name);
}

State ColorCheckerContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  if (!chart_) {
    // Without a selector the chart is forced to 0, whatever came in; a missing enabled switch
    // instead leaves its field alone.
    result.color_checker.chart = 0;
  } else {
    // Sampled at the render's time, so the chart may change between frames; the switch below is
    // read without a time.
    const int index = chart_->getValueAtTime(args.time);
    // An index beyond the chart list keeps the chart the State had.
    if (entry_at(color_checker_names, index)) result.color_checker.chart = index;
  }
  if (enabled_) result.color_checker.enabled = enabled_->getValue();
  return result;
}

}  // namespace morvanta::ofx
