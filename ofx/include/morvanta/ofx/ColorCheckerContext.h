/*
 * Plugs a chart choice and a switch into the common context interface; disable_all and
 * update_selectors are not overridden here, so those calls run the EffectContext versions.
 */
#pragma once
// Colour-checker generator: the reference chart and an enable switch.
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::ofx {

class ColorCheckerContext : public EffectContext {
 public:
  ColorCheckerContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                      OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  // Starts null, and describe-time contexts have no effect to fetch from, so null must be
  // expected.
  OFX::ChoiceParam* chart_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
};

}  // namespace morvanta::ofx
