#pragma once
// Bloom: the glow around bright emitters, from the tool's sliders or from a preset; the amplify
// slider stays the user's under a preset.
#include <morvanta/ofx/EffectContext.h>
#include <morvanta/ofx/PresetSelector.h>

namespace morvanta::ofx {

class BloomContext : public EffectContext {
 public:
  BloomContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
               OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* threshold_ = nullptr;
  OFX::DoubleParam* falloff_ = nullptr;
  OFX::DoubleParam* details_ = nullptr;
  OFX::DoubleParam* diffusion_ = nullptr;
  OFX::DoubleParam* amplify_ = nullptr;
  OFX::DoubleParam* lights_ = nullptr;
  OFX::DoubleParam* saturation_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::BooleanParam* mask_mode_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  PresetSelector<states::BloomProfileList> presets_;
};

}  // namespace morvanta::ofx
