/*
 * Binds host parameters to the film compression part of the State, without a preset selector, so
 * the parameters are the only source of values this class holds.
 */
#pragma once
// Film compression: impact, white point, tonal range, colour density and its switch.
#include <morvanta/ofx/EffectContext.h>

namespace morvanta::ofx {

class FilmCompressionContext : public EffectContext {
 public:
  FilmCompressionContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                         OFX::ImageEffect* effect);

  // Receives descriptors rather than an instance, so the parameter pointers below, null until set,
  // must not be relied on here.
  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::DoubleParam* white_point_ = nullptr;
  OFX::DoubleParam* range_ = nullptr;
  OFX::DoubleParam* color_density_ = nullptr;
};

}  // namespace morvanta::ofx
