/*
 * Links the film breath controls of one effect instance to the State: describe works on
 * descriptors, while the other overrides take a State by value and return the one to carry on
 * with, so a caller that drops the result loses the edit.
 */
#pragma once
// Film breath: exposure, tonal contrast and colour varying over time, from the tool's sliders
// or from a preset.
#include <morvanta/ofx/EffectContext.h>
#include <morvanta/ofx/PresetSelector.h>

namespace morvanta::ofx {

class FilmBreathContext : public EffectContext {
 public:
  FilmBreathContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                    OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::IntParam* period_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::DoubleParam* contrast_ = nullptr;
  OFX::DoubleParam* color_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  // Held by value, unlike the parameter pointers above, so it is built and destroyed together with
  // the context.
  PresetSelector<states::FilmBreathProfileList> presets_;
};

}  // namespace morvanta::ofx
