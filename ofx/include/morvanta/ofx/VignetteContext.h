/*
 * Declares the vignette tool as an EffectContext. Its three State hooks take a State by value and
 * return one, so a change reaches the caller only through the returned copy.
 */
#pragma once
// Vignette: exposure, size, feather, aspect ratio, centre, mask mode and its switch.
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::ofx {

class VignetteContext : public EffectContext {
 public:
  VignetteContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                  OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  // This handle and the seven below start null, so test one before use wherever it may not have
  // been fetched. Parameters fetched from an OFX ParamSet belong to that set and must not be
  // deleted here.
  OFX::DoubleParam* size_ = nullptr;
  OFX::DoubleParam* feather_ = nullptr;
  OFX::Double2DParam* position_ = nullptr;
  OFX::BooleanParam* interaction_ = nullptr;
  OFX::DoubleParam* ratio_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::BooleanParam* mask_mode_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
};

}  // namespace morvanta::ofx
