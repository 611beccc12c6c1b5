#pragma once
// Options of the LUT export: the cube size, whether the input transform is left out, and the
// button that hands the State to the LUT generator (the effect instance runs it).
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::ofx {

class ExportContext : public EffectContext {
 public:
  ExportContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::PushButtonParam* button_ = nullptr;
  OFX::ChoiceParam* size_ = nullptr;
  OFX::BooleanParam* disable_input_transform_ = nullptr;
};

}  // namespace morvanta::ofx
