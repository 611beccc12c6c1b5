#pragma once
// Film grain: size, amount, tonal response, chroma and film resolution, from the tool's
// parameters or from a preset; the amount slider stays the user's under a preset.
#include <morvanta/ofx/EffectContext.h>
#include <morvanta/ofx/PresetSelector.h>

namespace morvanta::ofx {

class GrainContext : public EffectContext {
 public:
  GrainContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
               OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* amount_ = nullptr;
  OFX::DoubleParam* size_ = nullptr;
  OFX::DoubleParam* resolution_ = nullptr;
  OFX::DoubleParam* shadows_ = nullptr;
  OFX::DoubleParam* midtones_ = nullptr;
  OFX::DoubleParam* highlights_ = nullptr;
  OFX::DoubleParam* color_ = nullptr;
  OFX::DoubleParam* cluster_size_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::BooleanParam* clustered_ = nullptr;
  OFX::ChoiceParam* resolution_type_ = nullptr;
  OFX::ChoiceParam* generator_ = nullptr;
  PresetSelector<states::GrainProfileList> presets_;
};

}  // namespace morvanta::ofx
