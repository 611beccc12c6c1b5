/*
 * Maps each tool slot to its tool bits, a function that makes its context and a function that sets
 * its availability flags in the State. Code that walks the table or looks up one slot can
 * therefore treat the tools alike, without naming their classes. Three separate arrays give the
 * slot order for creating, describing and processing; they differ on purpose of use, so a new tool
 * needs a table row and a place in the arrays.
 */
#include "morvanta/ofx/ContextTable.h"

#include "morvanta/ofx/BloomContext.h"
#include "morvanta/ofx/BlurContext.h"
#include "morvanta/ofx/ColorCheckerContext.h"
#include "morvanta/ofx/ExportContext.h"
#include "morvanta/ofx/FilmBreathContext.h"
#include "morvanta/ofx/FilmCompressionContext.h"
#include "morvanta/ofx/FilmDamageContext.h"
#include "morvanta/ofx/FilmExpandContext.h"
#include "morvanta/ofx/FilmPrintContext.h"
#include "morvanta/ofx/FilmProfileContext.h"
#include "morvanta/ofx/GateWeaveContext.h"
#include "morvanta/ofx/GrainContext.h"
#include "morvanta/ofx/HalationContext.h"
#include "morvanta/ofx/InputContext.h"
#include "morvanta/ofx/MonitorColorsContext.h"
#include "morvanta/ofx/OutputContext.h"
#include "morvanta/ofx/OverscanContext.h"
#include "morvanta/ofx/VignetteContext.h"

#include <stdexcept>

namespace morvanta::ofx {

namespace {

namespace tool = plugin::tool;

// Gives every context class the same function signature, so that its address fits the maker column
// of the table. A class whose constructor needs more arguments gets its own maker, as halation
// does.
template <class C>
std::shared_ptr<EffectContext> make(plugin::Group tools, plugin::Group open_groups,
                                    const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect) {
  return std::make_shared<C>(tools, open_groups, user, effect);
}

// Editions without the blue-compensation bit hide that halation slider.
std::shared_ptr<EffectContext> make_halation(plugin::Group tools, plugin::Group open_groups,
                                             const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect) {
  // The last argument is true when the bit is absent: the masked word is then 0, and the
  // comparison holds.
  return std::make_shared<HalationContext>(tools, open_groups, user, effect, (tools & tool::halation_blue) == 0);
}

// The two branches touch different fields. A present tool gets its enabled flag and its camera and
// reduction flags, but input.available keeps its incoming value; an absent one only has
// input.available cleared, and those other flags stay as they came.
void input_available(State& state, plugin::Group tools, bool present) {
  if (present) {
    state.input.enabled = true;
    state.input.camera.available = (tools & tool::camera) != 0;
    state.input.ca_reduction.available = (tools & tool::ca_reduction) != 0;
  } else {
    state.input.available = false;
  }
  // Written whether or not the input tool exists.
  state.input.developer.available = (tools & tool::developer) != 0;
}

// Several bits share this record, so the presence flag alone is not enough. With only the
// film_breath bit set and present true, print and color_head become available and print_media does
// not.
void print_available(State& state, plugin::Group tools, bool present) {
  state.print.available = present && (tools & (tool::print | tool::film_breath)) != 0;
  state.print.color_head.available = present && (tools & (tool::color_head | tool::film_breath)) != 0;
  state.print.print_media.available = present && (tools & tool::print_media) != 0;
}

// For tools whose single flag simply follows presence; the tool word is left unnamed because it is
// not used. The field argument may be a nested path, as with output.false_colors.
#define MORVANTA_AVAILABLE(function, field)                         \
  void function(State& state, plugin::Group, bool present) {        \
    state.field.available = present;                                \
  }
MORVANTA_AVAILABLE(film_available, film)
MORVANTA_AVAILABLE(film_compression_available, film_compression)
MORVANTA_AVAILABLE(expand_available, expand)
MORVANTA_AVAILABLE(false_colors_available, output.false_colors)
MORVANTA_AVAILABLE(grain_available, grain)
MORVANTA_AVAILABLE(halation_available, halation)
MORVANTA_AVAILABLE(bloom_available, bloom)
MORVANTA_AVAILABLE(vignette_available, vignette)
MORVANTA_AVAILABLE(film_breath_available, film_breath)
MORVANTA_AVAILABLE(gate_weave_available, gate_weave)
MORVANTA_AVAILABLE(film_damage_available, film_damage)
MORVANTA_AVAILABLE(overscan_available, overscan)
MORVANTA_AVAILABLE(output_available, output)
MORVANTA_AVAILABLE(blur_available, blur)
MORVANTA_AVAILABLE(color_checker_available, color_checker)
#undef MORVANTA_AVAILABLE

void no_flag(State&, plugin::Group, bool) {}

}  // namespace

// A null maker marks a tool whose context class this build does not carry yet; its flags are
// still set from the word.
const std::vector<ContextEntry>& context_table() {
  // Built once, on the first call, and then shared, so references to its rows stay valid for the
  // rest of the program. The film_breath bit stands in two rows, film_print and film_breath,
  // because that tool also works through the print record's flags. Within a row the maker and the
  // flag function must belong to the same slot; the compiler cannot catch a mix-up, as all makers
  // share one type.
  static const std::vector<ContextEntry> table = {
      {ContextSlot::input, tool::input, &make<InputContext>, &input_available},
      {ContextSlot::film_profile, tool::film_profile, &make<FilmProfileContext>, &film_available},
      {ContextSlot::film_compression, tool::film_compression, &make<FilmCompressionContext>,
       &film_compression_available},
      {ContextSlot::film_expand, tool::film_expand, &make<FilmExpandContext>, &expand_available},
      {ContextSlot::film_print, tool::print | tool::color_head | tool::film_breath, &make<FilmPrintContext>,
       &print_available},
      {ContextSlot::monitor_colors, tool::monitor_colors, &make<MonitorColorsContext>, &false_colors_available},
      {ContextSlot::grain, tool::grain, &make<GrainContext>, &grain_available},
      {ContextSlot::halation, tool::halation, &make_halation, &halation_available},
      {ContextSlot::bloom, tool::bloom, &make<BloomContext>, &bloom_available},
      {ContextSlot::vignette, tool::vignette, &make<VignetteContext>, &vignette_available},
      {ContextSlot::film_breath, tool::film_breath, &make<FilmBreathContext>, &film_breath_available},
      {ContextSlot::gate_weave, tool::gate_weave, &make<GateWeaveContext>, &gate_weave_available},
      {ContextSlot::film_damage, tool::film_damage, &make<FilmDamageContext>, &film_damage_available},
      {ContextSlot::overscan, tool::overscan, &make<OverscanContext>, &overscan_available},
      {ContextSlot::output, tool::output, &make<OutputContext>, &output_available},
      {ContextSlot::export_lut, tool::export_lut, &make<ExportContext>, &no_flag},
      {ContextSlot::blur, tool::blur, &make<BlurContext>, &blur_available},
      {ContextSlot::color_checker, tool::color_checker, &make<ColorCheckerContext>, &color_checker_available},
  };
  return table;
}

// A linear search that returns a reference into the static table. A slot without a row is a
// programming error and throws instead of returning an empty entry.
const ContextEntry& context_entry(ContextSlot slot) {
  for (const ContextEntry& entry : context_table()) {
    if (entry.slot == slot) return entry;
  }
  throw std::logic_error("no context entry");
}

// Holds each slot of the table once, with film_print ahead of film_compression, unlike the other
// two orders. If the slot count grows and an entry is forgotten here, the array still compiles:
// the missing tail is zero-filled and names whichever slot has the value 0.
const std::array<ContextSlot, context_slot_count> factory_creation_order = {
    ContextSlot::input,       ContextSlot::film_profile, ContextSlot::film_print,  ContextSlot::film_compression,
    ContextSlot::film_expand, ContextSlot::monitor_colors, ContextSlot::grain,     ContextSlot::halation,
    ContextSlot::bloom,       ContextSlot::vignette,     ContextSlot::film_breath, ContextSlot::gate_weave,
    ContextSlot::film_damage, ContextSlot::overscan,     ContextSlot::output,      ContextSlot::export_lut,
    ContextSlot::blur,        ContextSlot::color_checker,
};

// One shorter than the other orders because export_lut is left out; a loop over this array does
// not reach that slot.
const std::array<ContextSlot, context_slot_count - 1> describe_order = {
    ContextSlot::input,       ContextSlot::film_profile, ContextSlot::film_compression, ContextSlot::film_expand,
    ContextSlot::film_print,  ContextSlot::grain,        ContextSlot::halation,         ContextSlot::bloom,
    ContextSlot::film_damage, ContextSlot::film_breath,  ContextSlot::gate_weave,       ContextSlot::overscan,
    ContextSlot::vignette,    ContextSlot::monitor_colors, ContextSlot::output,         ContextSlot::blur,
    ContextSlot::color_checker,
};

// Each context's update_state takes a State and returns it changed, so when the calls are chained
// in this order a later tool sees what earlier ones wrote. Halation and bloom stand before grain
// here, though grain is described first, and export_lut comes last, after every tool that can
// still alter the State.
const std::array<ContextSlot, context_slot_count> processing_order = {
    ContextSlot::input,       ContextSlot::film_profile, ContextSlot::film_compression, ContextSlot::film_expand,
    ContextSlot::film_print,  ContextSlot::halation,     ContextSlot::bloom,            ContextSlot::grain,
    ContextSlot::film_breath, ContextSlot::film_damage,  ContextSlot::gate_weave,       ContextSlot::overscan,
    ContextSlot::vignette,    ContextSlot::blur,         ContextSlot::color_checker,    ContextSlot::monitor_colors,
    ContextSlot::output,      ContextSlot::export_lut,
};

}  // namespace morvanta::ofx
