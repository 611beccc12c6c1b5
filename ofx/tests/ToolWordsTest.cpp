// Tool-flag words and what an effect instance makes of them: the contexts it creates and the
// availability flags of its State.
#include "PluginTestSupport.h"
#include "ToolEditions.h"

#include <morvanta/ofx/ContextTable.h>

#include <functional>
#include <optional>
#include <set>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace editions = morvanta::ofx::testing::editions;
using Slot = morvanta::ofx::ContextSlot;

namespace {

// Every availability flag the instance writes or leaves, by name.
const std::vector<std::pair<const char*, std::function<bool(const State&)>>>& flags() {
  // Built once, on the first call. The names serve both as failure messages and as the keys
  // matched against Case::available, so a name that is missing here is never checked.
  static const std::vector<std::pair<const char*, std::function<bool(const State&)>>> all = {
      {"input", [](const State& s) { return s.input.available; }},
      {"camera", [](const State& s) { return s.input.camera.available; }},
      {"ca_reduction", [](const State& s) { return s.input.ca_reduction.available; }},
      {"developer", [](const State& s) { return s.input.developer.available; }},
      {"film", [](const State& s) { return s.film.available; }},
      {"film_compression", [](const State& s) { return s.film_compression.available; }},
      {"expand", [](const State& s) { return s.expand.available; }},
      {"print", [](const State& s) { return s.print.available; }},
      {"print_media", [](const State& s) { return s.print.print_media.available; }},
      {"color_head", [](const State& s) { return s.print.color_head.available; }},
      {"false_colors", [](const State& s) { return s.output.false_colors.available; }},
      {"clipping_colors", [](const State& s) { return s.output.clipping_colors.available; }},
      {"grain", [](const State& s) { return s.grain.available; }},
      {"halation", [](const State& s) { return s.halation.available; }},
      {"bloom", [](const State& s) { return s.bloom.available; }},
      {"vignette", [](const State& s) { return s.vignette.available; }},
      {"film_breath", [](const State& s) { return s.film_breath.available; }},
      {"gate_weave", [](const State& s) { return s.gate_weave.available; }},
      {"film_damage", [](const State& s) { return s.film_damage.available; }},
      {"overscan", [](const State& s) { return s.overscan.available; }},
      {"output", [](const State& s) { return s.output.available; }},
      {"blur", [](const State& s) { return s.blur.available; }},
      {"color_checker", [](const State& s) { return s.color_checker.available; }},
  };
  return all;
}

// One tool word with everything expected of it. Both sets are exact: a context or flag that
// appears without being listed fails as well.
struct Case {
  const char* what;
  editions::Index edition;
  std::set<Slot> contexts;
  std::set<std::string> available;  // the flags set; every other one is clear
  // Left empty, the slider is not looked at.
  std::optional<bool> blue_hidden;  // the halation context's blue compensation slider described hidden
};

}  // namespace

TEST(ToolWords, ContextsAndAvailabilityOfEachWord) {
  // With the input bit clear the camera and CA flags keep their defaults (set), and the
  // clipping indication's flag is never written.
  const std::set<std::string> kept = {"camera", "ca_reduction", "clipping_colors"};
  // Takes its set by value, so the three default flags are merged into a copy. The shipping case
  // does not use it, because its input bit is set and ca_reduction is expected clear.
  auto with = [&](std::set<std::string> more) {
    more.insert(kept.begin(), kept.end());
    return more;
  };
  std::set<Slot> every_slot;
  std::set<std::string> every_flag;
  // The cast relies on the slots being numbered from 0 to context_slot_count - 1 without gaps.
  for (std::size_t i = 0; i < ofx::context_slot_count; ++i) every_slot.insert(static_cast<Slot>(i));
  for (const auto& [name, read] : flags()) every_flag.insert(name);

  // A tool bit and a context do not map one to one. Film breath alone brings the film print
  // context along and sets print and color_head but not print_media, while print media alone
  // creates no context at all. The two halation words differ only in the hidden slider.
  const Case cases[] = {
      {"no tool", editions::word_zero, {}, kept, std::nullopt},
      {"film breath alone", editions::breath_word, {Slot::film_print, Slot::film_breath},
       with({"print", "color_head", "film_breath"}), std::nullopt},
      {"print media alone", editions::print_media_word, {}, kept, std::nullopt},
      {"halation without the blue compensation", editions::halation_word, {Slot::halation}, with({"halation"}), true},
      {"halation with the blue compensation", editions::halation_blue_word, {Slot::halation}, with({"halation"}),
       false},
      {"this edition", editions::shipping, {Slot::input, Slot::monitor_colors},
       {"input", "camera", "false_colors", "clipping_colors"}, std::nullopt},
      {"every tool", editions::every, every_slot, every_flag, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The edition's enumerator doubles as the plug-in index. Each case loads afresh, so no state
    // passes from one word to the next.
    Loaded loaded({}, c.edition);
    // A failed ASSERT leaves the whole test, so later cases do not run; a failed EXPECT lets the
    // loop go on.
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    auto instance = loaded.create();
    ASSERT_TRUE(instance);
    const ofx::Interaction* effect = effect_of(*instance);
    ASSERT_NE(effect, nullptr);
    const auto& contexts = effect->get_contexts();
    // The list keeps a place for every slot, null where no context was created. The size must
    // match before the loop below uses the same index in processing_order.
    ASSERT_EQ(contexts.size(), ofx::context_slot_count);
    for (std::size_t i = 0; i < contexts.size(); ++i) {
      // Position i belongs to the slot processing_order[i], not to the slot numbered i. Comparing
      // two booleans catches a missing context and a surplus one alike.
      EXPECT_EQ(contexts[i] != nullptr, c.contexts.count(ofx::processing_order[i]) == 1)
          << "context " << static_cast<int>(ofx::processing_order[i]);
    }
    const State& s = effect->get_working_state();
    // Clear flags are compared too, so a word that switches on too much fails here.
    for (const auto& [name, read] : flags()) EXPECT_EQ(read(s), c.available.count(name) == 1) << name;
    if (c.available.count("input")) {
      EXPECT_TRUE(s.input.enabled);
    }
    // Read from the plug-in's description rather than from the instance, whose own state may
    // differ.
    if (c.blue_hidden) {
      // Described hidden (an instance shows it again while no preset is chosen).
      bool secret = !*c.blue_hidden;
      for (const auto& p : loaded.host.description(c.edition).params)
        if (p.name == "halationDefringe") secret = p.secret;
      EXPECT_EQ(secret, *c.blue_hidden);
    }
    // Destroyed explicitly so that the status of the action can be checked.
    EXPECT_EQ(instance->destroy(), kOfxStatOK);
  }
}
