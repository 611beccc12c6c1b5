/*
 * Connects the film gate controls with the overscan part of the state. The two string selectors
 * depend on each other: the gate list comes from the repository, and the shape list is rebuilt
 * from the gate that is chosen. update_state copies the parameters into the state for a frame,
 * while changed_param reacts to user edits by refilling the shapes or dropping the gate cache.
 * Parameters that could not be fetched stay null, so they are tested before use.
 */
#include "morvanta/ofx/OverscanContext.h"

#include "ToolParams.h"

#include <morvanta/constants/Options.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/repositories/OverscanRepository.h>
#include <morvanta/repositories/OverscansCache.h>

#include <atomic>

namespace morvanta::ofx {

using namespace tool_params;

namespace {

// Starts at 0 and rises by one with each invalidation, so a reader that remembers the last number
// can tell that the cache was dropped since. Relaxed order keeps the count itself exact but orders
// no other memory.
std::atomic<std::uint64_t> cache_generation{0};

}  // namespace

// Empties the shared cache, then raises the count. The cache is a singleton, so this reaches all
// instances in the process, not just the one whose switch was turned off.
void invalidate_overscan_cache() {
  SimpleSingleton<overscans_cache>::Instance().invalidate();
  cache_generation.fetch_add(1, std::memory_order_relaxed);
  OFX::Log::print("Overscan: gate cache invalidated");
}

std::uint64_t overscan_cache_generation() { return cache_generation.load(std::memory_order_relaxed); }

OverscanContext::OverscanContext(plugin::Group tools, plugin::Group open_groups,
                                 const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect)
    : EffectContext(tools, open_groups, user, effect) {
  // Without an effect there is nothing to fetch from. The pointers stay null and the other methods
  // skip them.
  if (!effect_) return;
  enabled_ = fetch("overscanEnabled", &OFX::ParamSet::fetchBooleanParam);
  static_gate_ = fetch("overscanGateChangingOn", &OFX::ParamSet::fetchBooleanParam);
  flip_ = fetch("overscanFlip", &OFX::ParamSet::fetchBooleanParam);
  perforation_ = fetch("overscanPerforationType", &OFX::ParamSet::fetchChoiceParam);
  orientation_ = fetch("overscanOrientation", &OFX::ParamSet::fetchChoiceParam);
  scale_ = fetch("overscanScale", &OFX::ParamSet::fetchDoubleParam);
  lens_zoom_ = fetch("overscanLensZoom", &OFX::ParamSet::fetchDoubleParam);
  offset_x_ = fetch("overscanLensOffsetX", &OFX::ParamSet::fetchDoubleParam);
  offset_y_ = fetch("overscanLensOffsetY", &OFX::ParamSet::fetchDoubleParam);
  gate_defocus_ = fetch("overscanGateDefocus", &OFX::ParamSet::fetchDoubleParam);
  exposure_ = fetch("overscanExposure", &OFX::ParamSet::fetchDoubleParam);

  gate_ = fetch("overscanGateSelector", &OFX::ParamSet::fetchStrChoiceParam);
  if (!gate_) return;
  // The order matters: this call may give an empty selector its default gate, and the shape list
  // below is built from the value it then holds.
  update_gate_selectors();
  gate_shape_ = fetch("overscanGateShapeShapeSelector", &OFX::ParamSet::fetchStrChoiceParam);
  if (!gate_shape_) return;
  update_gate_type_selectors(gate_->getValue());
}

void OverscanContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                               OFX::ContextEnum context) {
  auto* group = define_group(desc, "overscanName", "Overscan", "Overscan");
  EffectContext::describe(page, desc, context);

  // Defaults and slider ranges are taken from the default state, so an untouched control agrees
  // with it.
  const states::Overscan& defaults = default_state().overscan;
  define_string_selector(desc, "overscanGateSelector", "Gate Type", "Choose Film Gate Type", page, group);
  define_string_selector(desc, "overscanGateShapeShapeSelector", "Gate Shape", "Choose Film Gate Shape", page, group);

  auto* perforation = define_list_selector(desc, "overscanPerforationType", "Perforation Mode", "Perforation Mode",
                                           page, group, perforation_mode_names, true);
  // The enum's number is used as a list index, while update_state turns an index back through
  // perforation_modes. The names, that table and the enum values therefore have to stay in the
  // same order. The orientation list below depends on the same rule.
  perforation->setDefault(static_cast<int>(defaults.perforation_mode));
  auto* orientation = define_list_selector(desc, "overscanOrientation", "Film Orientation", "Film Orientation", page,
                                           group, film_orientation_names, true);
  orientation->setDefault(static_cast<int>(defaults.film_orientation));

  // Exposure is a plain number in the state without a range of its own, so its limits of -2 and 2
  // are given here.
  define_slider(desc, "overscanExposure", "Exposure", "Scanner Exposure", page, group, defaults.exposure, -2.0, 2.0,
                0.01, true);
  define_range_slider(desc, "overscanScale", "Scale", "Film Gate Scale Factor", page, group, defaults.scale, 0.1);
  define_range_slider(desc, "overscanLensZoom", "Lens Zoom", "Film Overscan Lens Zoom", page, group, defaults.lens_zoom,
                      0.1);
  define_range_slider(desc, "overscanLensOffsetX", "Offset X", "Film Overscan Offset X", page, group, defaults.offset_x,
                      0.1);
  define_range_slider(desc, "overscanLensOffsetY", "Offset Y", "Film Overscan Offset Y", page, group, defaults.offset_y,
                      0.1);
  define_range_slider(desc, "overscanGateDefocus", "Gate Defocus", "Film Gate Defocus", page, group,
                      defaults.gate_defocus, 0.1);
  define_switch(desc, "overscanGateChangingOn", "Static Gate", "Static Gate", "Static Gate", page, group,
                defaults.static_gate);
  define_switch(desc, "overscanFlip", "Flip", "Flip", "Flip", page, group, defaults.flip);
  // The switch starts on when the overscan bit is among the open groups, whatever other bits are
  // set. Otherwise the default state decides.
  define_switch(desc, "overscanEnabled", "Enabled", "Enabled", "Enabled", page, group,
                (open_groups_ & plugin::tool::overscan) ? true : defaults.enabled);
}

// Rebuilds the gate list from the repository. It is const because it changes host parameters and
// no member of this object.
void OverscanContext::update_gate_selectors() const {
  if (!gate_) return;
  // Keys go before the options, so that no keyframe is left pointing at an option that has been
  // removed.
  gate_->deleteAllKeys();
  if (gate_->getNOptions() != 0) gate_->resetOptions();
  const auto& repository = SimpleSingleton<overscan_repo>::Instance();
  const auto& fallback = repository.get_patch_bundle(overscan_repo::get_default_bundle_id());
  for (std::uint64_t id : repository.get_bundle_ids({})) {
    const auto& definition = repository.get_patch_bundle(id);
    // An id whose bundle cannot be loaded is left out of the list and the rest still appear.
    if (!definition) continue;
    gate_->appendOption(definition->id, definition->name);
    if (fallback && fallback->id == definition->id) {
      gate_->setDefault(definition->id);
      // Only an empty selector is given the default gate. A gate already chosen, for example one
      // saved with the project, keeps its value.
      if (gate_->getValue().empty()) gate_->setValue(definition->id);
    }
  }
}

// Rebuilds the shape list for the gate with this id and selects its first shape, because a shape
// id from the previous gate need not exist in the new one.
void OverscanContext::update_gate_type_selectors(const std::string& id) const {
  if (!gate_shape_) return;
  gate_shape_->deleteAllKeys();
  if (gate_shape_->getNOptions() != 0) gate_shape_->resetOptions();
  const auto& definition = overscan_repo::get_patch_bundle(id);
  // With an unknown gate, or one without shapes, the list stays empty after the reset above.
  if (!definition || definition->gates.empty()) return;
  const auto& first = definition->gates.front().state;
  gate_shape_->appendOption(first.id, first.name);
  gate_shape_->setDefault(first.id);
  gate_shape_->setValue(first.id);
  // Starts at 1 because shape 0 was added above as default and value. With three shapes, the loop
  // adds numbers 1 and 2.
  for (std::size_t i = 1; i < definition->gates.size(); ++i) {
    const auto& part = definition->gates[i].state;
    gate_shape_->appendOption(part.id, part.name);
  }
}

// Copies the parameters into the state on top of what the base class returns. Sliders and the two
// plain switches are read at the frame's time and so follow keyframes, while selectors and the
// enabled switch are read without a time.
State OverscanContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = EffectContext::update_state(std::move(state), args);
  const double t = args.time;
  auto& overscan = result.overscan;
  if (gate_) overscan.id = gate_->getValue();
  if (gate_shape_) overscan.gate_shape_id = gate_shape_->getValue();
  if (scale_) overscan.scale.value = static_cast<float>(scale_->getValueAtTime(t));
  if (lens_zoom_) overscan.lens_zoom.value = static_cast<float>(lens_zoom_->getValueAtTime(t));
  if (offset_x_) overscan.offset_x.value = static_cast<float>(offset_x_->getValueAtTime(t));
  if (offset_y_) overscan.offset_y.value = static_cast<float>(offset_y_->getValueAtTime(t));
  if (gate_defocus_) overscan.gate_defocus.value = static_cast<float>(gate_defocus_->getValueAtTime(t));
  if (static_gate_) overscan.static_gate = static_gate_->getValueAtTime(t);
  if (flip_) overscan.flip = flip_->getValueAtTime(t);
  // Indices beyond the option lists (a project of another build) keep the incoming field.
  if (perforation_) {
    if (const auto* mode = entry_at(perforation_modes, perforation_->getValue())) overscan.perforation_mode = *mode;
  }
  if (orientation_) {
    if (const auto* orientation = entry_at(film_orientations, orientation_->getValue())) {
      overscan.film_orientation = *orientation;
    }
  }
  if (exposure_) overscan.exposure = static_cast<float>(exposure_->getValueAtTime(t));
  // Unlike the fields above, a missing parameter does not keep the incoming value here: overscan
  // is then off.
  overscan.enabled = enabled_ ? enabled_->getValue() : false;
  return result;
}

State OverscanContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Edits made by the plug-in itself, such as the setValue calls in update_gate_type_selectors,
  // skip the handling below and go straight to the base class.
  if (args.reason != OFX::eChangeUserEdit) return EffectContext::changed_param(std::move(state), args, name);
  if (name == "overscanGateSelector" && gate_) {
    state.overscan.id = gate_->getValue();
    // This moves the shape parameter to the new gate's first entry. gate_shape_id in the state
    // follows when update_state next reads that parameter.
    update_gate_type_selectors(state.overscan.id);
  } else if (name == "overscanGateShapeShapeSelector" && gate_shape_) {
    state.overscan.gate_shape_id = gate_shape_->getValue();
  } else if (name == "overscanEnabled" && enabled_) {
    state.overscan.enabled = enabled_->getValue();
    // Turning overscan off drops the cached gates. Turning it on leaves the cache as it is.
    if (!state.overscan.enabled) invalidate_overscan_cache();
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

// The cache stays: the switch's own change arrives as a plug-in edit, which is ignored.
State OverscanContext::disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (enabled_) enabled_->setValue(false);
  // Set directly, since changed_param does not act on the plug-in edit that comes from setValue.
  state.overscan.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace morvanta::ofx
