#pragma once
// The print film (profile, exposure, tonal contrast, colour density, saturation, the analogue
// range limiter and its switch) and the printer's colour head (yellow, magenta and cyan filters
// with ganging, split-toning tones, exposure preservation, impact and its switch).
#include <morvanta/ofx/EffectContext.h>
#include <morvanta/settings/PrintProfileList.h>

#include <vector>

namespace morvanta::ofx {

class FilmPrintContext : public EffectContext {
 public:
  FilmPrintContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                   OFX::ImageEffect* effect);
  ~FilmPrintContext() override;

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_selectors(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Refills the profile choice from the process-wide print-film list; with reload, the list is
  // first rebuilt from the user's print storage.
  void update_profile_selector(bool reload);

 private:
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::DoubleParam* contrast_ = nullptr;
  OFX::DoubleParam* color_density_ = nullptr;
  OFX::DoubleParam* saturation_ = nullptr;
  OFX::BooleanParam* film_emulation_ = nullptr;
  OFX::StrChoiceParam* profile_list_ = nullptr;
  OFX::DoubleParam* index_ = nullptr;
  OFX::BooleanParam* print_enabled_ = nullptr;
  OFX::DoubleParam* yellow_ = nullptr;
  OFX::DoubleParam* magenta_ = nullptr;
  OFX::DoubleParam* cyan_ = nullptr;
  OFX::DoubleParam* preserve_exposure_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::BooleanParam* color_head_enabled_ = nullptr;
  OFX::BooleanParam* gang_ = nullptr;
  OFX::DoubleParam* shadows_ = nullptr;
  OFX::DoubleParam* midtones_ = nullptr;
  OFX::DoubleParam* highlights_ = nullptr;
  std::vector<Settings::Main::Print::PrintProfile> print_list_;
  OFX::PushButtonParam* download_ = nullptr;
};

}  // namespace morvanta::ofx
