#pragma once
// The one table from which the factory and the effect instance create the tool contexts of an
// edition: a context joins by one entry.
#include <morvanta/ofx/EffectContext.h>

#include <array>
#include <memory>
#include <vector>

namespace morvanta::ofx {

// The context slots, in the order the factory and the instance declare them.
enum class ContextSlot : int {
  input,
  film_profile,
  film_compression,
  film_expand,
  film_print,
  monitor_colors,
  grain,
  halation,
  bloom,
  vignette,
  film_breath,
  gate_weave,
  film_damage,
  overscan,
  export_lut,
  output,
  blur,
  color_checker,
};
inline constexpr std::size_t context_slot_count = 18;

using ContextSlots = std::array<std::shared_ptr<EffectContext>, context_slot_count>;
using ContextMaker = std::shared_ptr<EffectContext> (*)(plugin::Group tools, plugin::Group open_groups,
                                                        const std::shared_ptr<platform::User>& user,
                                                        OFX::ImageEffect* effect);

struct ContextEntry {
  ContextSlot slot;
  // The context exists when the tool-flag word has any of these bits.
  plugin::Group bits;
  // Null while this build carries no class for the tool.
  ContextMaker make;
  // Sets the tool's availability flags in an instance's State; `present` tells whether the
  // word has the entry's bits.
  void (*set_available)(State& state, plugin::Group tools, bool present);
};

// The entries in the effect instance's creation order.
const std::vector<ContextEntry>& context_table();
const ContextEntry& context_entry(ContextSlot slot);

// The orders in which the factory creates and describes, and the instance processes.
extern const std::array<ContextSlot, context_slot_count> factory_creation_order;
extern const std::array<ContextSlot, context_slot_count - 1> describe_order;  // no Export
extern const std::array<ContextSlot, context_slot_count> processing_order;

inline std::shared_ptr<EffectContext>& slot_of(ContextSlots& slots, ContextSlot slot) {
  return slots[static_cast<std::size_t>(slot)];
}
inline const std::shared_ptr<EffectContext>& slot_of(const ContextSlots& slots, ContextSlot slot) {
  return slots[static_cast<std::size_t>(slot)];
}

}  // namespace morvanta::ofx
