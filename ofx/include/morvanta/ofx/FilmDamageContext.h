#pragma once
// Film damage: dust, hairs and scratches, one set of parameters per damage type of the patch
// repository, from the tool's parameters or from a preset; the tool-wide sliders and switches
// apply under a preset too.
#include <morvanta/ofx/EffectContext.h>
#include <morvanta/ofx/PresetSelector.h>

#include <map>

namespace morvanta::ofx {

class FilmDamageContext : public EffectContext {
 public:
  struct Tool {
    OFX::IntParam* amount = nullptr;
    OFX::DoubleParam* scale = nullptr;
    OFX::DoubleParam* negative_balance = nullptr;
    OFX::DoubleParam* size_balance = nullptr;
    OFX::BooleanParam* enabled = nullptr;
  };

  FilmDamageContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                    OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* total_amount_ = nullptr;
  OFX::IntParam* period_ = nullptr;
  OFX::DoubleParam* opacity_ = nullptr;
  OFX::DoubleParam* chromaticity_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::BooleanParam* amount_jitter_ = nullptr;
  // Per damage type, by its name.
  std::map<std::string, Tool> damage_tools_;
  PresetSelector<states::FilmDamageProfileList> presets_;
};

}  // namespace morvanta::ofx
