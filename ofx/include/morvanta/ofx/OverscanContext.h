#pragma once
// Overscan: the film format and gate shape choices, perforations, orientation, the scanner's
// exposure, scale, lens zoom and offsets, gate defocus, the static gate, flip and the switch.
#include <morvanta/ofx/EffectContext.h>

#include <cstdint>

namespace morvanta::ofx {

class OverscanContext : public EffectContext {
 public:
  OverscanContext(plugin::Group tools, plugin::Group open_groups, const std::shared_ptr<platform::User>& user,
                  OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Rebuilds the film-format list from the overscan repository.
  void update_gate_selectors() const;
  // Rebuilds the gate-shape list of the format with this id and selects its first shape.
  void update_gate_type_selectors(const std::string& id) const;
  void update_controls() const {}

 private:
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::BooleanParam* static_gate_ = nullptr;
  OFX::BooleanParam* flip_ = nullptr;
  OFX::ChoiceParam* perforation_ = nullptr;
  OFX::ChoiceParam* orientation_ = nullptr;
  OFX::StrChoiceParam* gate_ = nullptr;
  OFX::StrChoiceParam* gate_shape_ = nullptr;
  OFX::DoubleParam* scale_ = nullptr;
  OFX::DoubleParam* lens_zoom_ = nullptr;
  OFX::DoubleParam* offset_x_ = nullptr;
  OFX::DoubleParam* offset_y_ = nullptr;
  OFX::DoubleParam* gate_defocus_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
};

// Drops the prepared gate and perforation textures, so the next frame builds them again for
// the current settings. Each call advances the generation the render path compares against.
void invalidate_overscan_cache();
std::uint64_t overscan_cache_generation();

}  // namespace morvanta::ofx
