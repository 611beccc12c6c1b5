/*
 * Gives the blur tool its parameter context; changes and renders each take a State by value and
 * return the updated copy, so a caller that drops the result loses the update.
 */
#pragma once
// Per-channel blur: three radii that can be ganged, an enable and a legacy switch.
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::ofx {

class BlurContext : public EffectContext {
 public:
  BlurContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
              OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  // Null until assigned; the base's fetch also yields null without an effect or parameter.
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::BooleanParam* legacy_ = nullptr;
  OFX::BooleanParam* gang_ = nullptr;
  OFX::DoubleParam* red_ = nullptr;
  OFX::DoubleParam* green_ = nullptr;
  OFX::DoubleParam* blue_ = nullptr;
};

}  // namespace morvanta::ofx
