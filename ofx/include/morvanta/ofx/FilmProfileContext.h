#pragma once
// The negative film stock chosen from the user's film profiles, with its push/pull and switch,
// and the film developer (contrast, gamma, colour separation and colour boost) with its own.
#include <morvanta/ofx/EffectContext.h>

#include <string>

namespace morvanta::ofx {

class FilmProfileContext : public EffectContext {
 public:
  FilmProfileContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                     OFX::ImageEffect* effect);
  ~FilmProfileContext() override;

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_selectors(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Refills the profile choice from the user's film storage; an empty storage leaves a disabled
  // placeholder that asks for an update.
  void update_profile_selector(double time);

 private:
  OFX::PushButtonParam* download_ = nullptr;
  OFX::StrChoiceParam* profile_list_ = nullptr;
  OFX::DoubleParam* index_ = nullptr;
  OFX::BooleanParam* profile_enabled_ = nullptr;
  OFX::DoubleParam* contrast_gain_ = nullptr;
  OFX::DoubleParam* contrast_base_ = nullptr;
  OFX::DoubleParam* contrast_color_ = nullptr;
  OFX::DoubleParam* color_boost_ = nullptr;
  OFX::BooleanParam* developer_enabled_ = nullptr;
  std::string default_id_;
};

}  // namespace morvanta::ofx
