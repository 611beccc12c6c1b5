#pragma once
// Output: how strongly the whole film look is blended over the unprocessed picture.
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::ofx {

class OutputContext : public EffectContext {
 public:
  OutputContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* impact_ = nullptr;
};

}  // namespace morvanta::ofx
