#pragma once
// The two monitoring overlays: false colours in 16 zones and the clipping indication. A user
// edit of one switch turns the other off.
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::ofx {

class MonitorColorsContext : public EffectContext {
 public:
  MonitorColorsContext(plugin::Group tools, plugin::Group open_groups,
                       const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::BooleanParam* false_colors_ = nullptr;
  OFX::BooleanParam* clipping_colors_ = nullptr;
};

}  // namespace morvanta::ofx
