#pragma once
// Halation: the red glow around bright areas, from the tool's sliders or from a preset; the
// amplify slider stays the user's under a preset. Editions without the blue-compensation bit
// describe that slider hidden.
#include <morvanta/ofx/EffectContext.h>
#include <morvanta/ofx/PresetSelector.h>

namespace morvanta::ofx {

class HalationContext : public EffectContext {
 public:
  HalationContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                  OFX::ImageEffect* effect, bool hide_blue_compensation);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* low_ = nullptr;
  OFX::DoubleParam* high_ = nullptr;
  OFX::DoubleParam* diffusion_ = nullptr;
  OFX::DoubleParam* power_ = nullptr;
  OFX::DoubleParam* hue_ = nullptr;
  OFX::DoubleParam* smoothness_ = nullptr;
  OFX::DoubleParam* global_diffusion_ = nullptr;
  OFX::DoubleParam* blue_compensation_ = nullptr;
  OFX::DoubleParam* opacity_ = nullptr;
  OFX::BooleanParam* mask_mode_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  bool hide_blue_compensation_;
  PresetSelector<states::HalationProfileList> presets_;
};

}  // namespace morvanta::ofx
