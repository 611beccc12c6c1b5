/*
 * Carries the levels settings from host parameters into a State that is passed in by value and
 * handed back, so callers must keep the returned one.
 */
#pragma once
// Expand (levels): black and white points, the colour mode and its switch.
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::ofx {

class FilmExpandContext : public EffectContext {
 public:
  FilmExpandContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                    OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::DoubleParam* blacks_ = nullptr;
  OFX::DoubleParam* whites_ = nullptr;
  // A choice parameter holds the index of the selected option, so reordering the options would
  // change what saved projects select.
  OFX::ChoiceParam* mode_ = nullptr;
};

}  // namespace morvanta::ofx
