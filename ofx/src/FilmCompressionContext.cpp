/*
 * Connects the film compression sliders to the State. describe defines a folded group with four
 * sliders and a switch when the tool is enabled, the constructor fetches them by name, and
 * update_state copies their values at the render time. There are no presets, so the sliders are
 * the direct source of the values.
 */
#include "morvanta/ofx/FilmCompressionContext.h"

#include "ToolParams.h"

namespace morvanta::ofx {

using namespace tool_params;

FilmCompressionContext::FilmCompressionContext(plugin::Group tools, plugin::Group open_groups,
                                               const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  // These strings must match those in describe, since a parameter is found by name alone.
  enabled_ = fetch("filmCompressionGroupEnabled", &OFX::ParamSet::fetchBooleanParam);
  impact_ = fetch("compressionLevel", &OFX::ParamSet::fetchDoubleParam);
  white_point_ = fetch("compressionWhitePoint", &OFX::ParamSet::fetchDoubleParam);
  range_ = fetch("compressionToneRange", &OFX::ParamSet::fetchDoubleParam);
  color_density_ = fetch("compressionPreserveSaturation", &OFX::ParamSet::fetchDoubleParam);
}

void FilmCompressionContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                      OFX::ContextEnum context) {
  auto* group = define_group(desc, "filmCompressionGroup", "Film Compression", "Film Compression",
                             "Processing Film Compression", "Film Compression");
  group->setOpen(false);
  EffectContext::describe(page, desc, context);
  // The group is already defined at this point, so with the tool left out the host still gets the
  // group, but without sliders or switch.
  if (!(tools_ & plugin::tool::film_compression)) return;

  const states::FilmCompression& defaults = default_state().film_compression;
  // Default and limits come from the State's own range for the value, in steps of 0.1.
  define_range_slider(desc, "compressionLevel", "Impact", "Impact", page, group, defaults.impact, 0.1);
  define_range_slider(desc, "compressionWhitePoint", "White Point", "White Point", page, group, defaults.white_point,
                      0.1);
  define_range_slider(desc, "compressionToneRange", "Tonal Range", "Tonal Range", page, group, defaults.range, 0.1);
  define_range_slider(desc, "compressionPreserveSaturation", "Color Density", "Color Density", page, group,
                      defaults.color_density, 0.1);
  define_switch(desc, "filmCompressionGroupEnabled", "Enabled", "Enabled", "Enabled", page, group, defaults.enabled);
}

State FilmCompressionContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  const double t = args.time;
  auto& compression = result.film_compression;
  // Read at the render time like the sliders, so a keyed switch can turn the effect on partway
  // through a clip. Without the parameter the effect is off, even if the incoming State had it on.
  compression.enabled = enabled_ ? enabled_->getValueAtTime(t) : false;
  // The host delivers doubles and the State holds floats, hence the cast. A slider that was not
  // fetched leaves the State's value in place.
  if (impact_) compression.impact.value = static_cast<float>(impact_->getValueAtTime(t));
  if (white_point_) compression.white_point.value = static_cast<float>(white_point_->getValueAtTime(t));
  if (range_) compression.range.value = static_cast<float>(range_->getValueAtTime(t));
  if (color_density_) compression.color_density.value = static_cast<float>(color_density_->getValueAtTime(t));
  return result;
}

State FilmCompressionContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                            const std::string& name) {
  // Adds nothing of its own, because the next render reads the sliders anyway.
  return EffectContext::changed_param(std::move(state), args, name);
}

// The State follows at the next render, which reads the switch.
State FilmCompressionContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The sliders keep their values, so switching the tool on again restores the former look.
  if (enabled_) enabled_->setValue(false);
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
