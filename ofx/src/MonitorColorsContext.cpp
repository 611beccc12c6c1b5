/*
 * Offers two monitoring switches, false colours and clipping indication, and copies them into the
 * output part of the state. describe defines the parameters for the host, and the constructor
 * later fetches them by the same names. changed_param keeps the two from being on together by
 * switching the other one off after a user edit. It leaves the state alone, since update_state
 * reads both switches on the next pass.
 */
#include "morvanta/ofx/MonitorColorsContext.h"

namespace morvanta::ofx {

namespace {
constexpr const char* group_name = "falseColorGroup";
constexpr const char* false_colors_name = "falseColorEnabled";
constexpr const char* clipping_colors_name = "clippingColorsEnabled";
}  // namespace

MonitorColorsContext::MonitorColorsContext(plugin::Group tools, plugin::Group open_groups,
                                           const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  false_colors_ = fetch(false_colors_name, &OFX::ParamSet::fetchBooleanParam);
  clipping_colors_ = fetch(clipping_colors_name, &OFX::ParamSet::fetchBooleanParam);
}

void MonitorColorsContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                    OFX::ContextEnum context) {
  auto* group = desc.defineGroupParam(group_name);
  group->setHint("Monitor Group");
  group->setLabels("Monitor", "Monitor", "Monitor");
  // Only the monitor-only edition opens the group.
  group->setOpen(open_groups_ == plugin::tool::monitor_colors);

  EffectContext::describe(page, desc, context);

  // Shared set-up for both switches. They cannot be animated, so update_state may read them
  // without a time. The page can be null, in which case the switch belongs to the group alone.
  auto define_switch = [&](const char* name, const char* label, const char* short_label) {
    auto* param = desc.defineBooleanParam(name);
    param->setDefault(false);
    param->setLabels(label, short_label, short_label);
    param->setEvaluateOnChange(true);
    param->setAnimates(false);
    param->setParent(*group);
    if (page) page->addChild(*param);
  };
  define_switch(false_colors_name, "False Color IRE, 16 zones", "Check False Colors");
  define_switch(clipping_colors_name, "Clipping Indication", "Clipping Indication");
}

State MonitorColorsContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                          const std::string& name) {
  State result = EffectContext::changed_param(std::move(state), args, name);
  // Our own setValue calls come back as plug-in edits and are ignored here.
  if (args.reason != OFX::eChangeUserEdit) return result;
  if (name == false_colors_name && false_colors_) {
    // Example: clipping is on and the user ticks false colours, so clipping is set to false. If it
    // was off already, the test on its value saves a needless setValue.
    if (clipping_colors_ && clipping_colors_->getValue()) clipping_colors_->setValue(false);
  } else if (name == clipping_colors_name && clipping_colors_) {
    if (false_colors_ && false_colors_->getValue()) false_colors_->setValue(false);
  }
  return result;
}

State MonitorColorsContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  // If a parameter was not fetched, the incoming field passes through unchanged.
  if (false_colors_) result.output.false_colors.enabled = false_colors_->getValue();
  if (clipping_colors_) result.output.clipping_colors.enabled = clipping_colors_->getValue();
  return result;
}

State MonitorColorsContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (clipping_colors_) clipping_colors_->setValue(false);
  if (false_colors_) false_colors_->setValue(false);
  // The state is cleared by hand because changed_param ignores the plug-in edits that the two
  // setValue calls cause.
  state.output.clipping_colors.enabled = false;
  state.output.false_colors.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
