#pragma once
// Parameters of the input stage: the source stream, exposure, temperature and tint
// compensation, the defringe, and the hidden camera vendor, model and format identifiers.
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::processor::video {
class StreamInputPlugin;
}

namespace morvanta::ofx {

class InputContext : public EffectContext {
 public:
  InputContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
               OFX::ImageEffect* effect);
  ~InputContext() override;

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_selectors(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // The stream-input entry that "inputSource" names, or the list's default entry.
  const _MRVT_StreamSpace_& get_space() const;
  // Rebuilds the camera vendor, model and format choices from the storage and the hidden ids.
  void update_profile_selector();

 private:
  std::string string_value(OFX::StringParam* param) const;

  OFX::BooleanParam* enabled_ = nullptr;
  OFX::DoubleParam* ca_amount_ = nullptr;
  OFX::DoubleParam* ca_details_ = nullptr;
  OFX::DoubleParam* temperature_ = nullptr;
  OFX::DoubleParam* tint_ = nullptr;
  OFX::StrChoiceParam* source_ = nullptr;
  OFX::ChoiceParam* vendor_ = nullptr;
  OFX::ChoiceParam* model_ = nullptr;
  OFX::ChoiceParam* format_ = nullptr;
  OFX::PushButtonParam* download_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::StringParam* vendor_id_ = nullptr;
  OFX::StringParam* model_id_ = nullptr;
  OFX::StringParam* format_id_ = nullptr;
  std::shared_ptr<processor::video::StreamInputPlugin> stream_input;
};

}  // namespace morvanta::ofx
