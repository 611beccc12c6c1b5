#pragma once
// Gate weave: the frame's small random movement in the gate, from the tool's sliders or from a
// preset; the impact slider stays the user's under a preset.
#include <morvanta/ofx/EffectContext.h>
#include <morvanta/ofx/PresetSelector.h>

namespace morvanta::ofx {

class GateWeaveContext : public EffectContext {
 public:
  GateWeaveContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                   OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::IntParam* period_ = nullptr;
  OFX::DoubleParam* offset_x_ = nullptr;
  OFX::DoubleParam* offset_y_ = nullptr;
  OFX::DoubleParam* rotate_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::BooleanParam* keep_size_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  PresetSelector<states::GateWeaveProfileList> presets_;
};

}  // namespace morvanta::ofx
