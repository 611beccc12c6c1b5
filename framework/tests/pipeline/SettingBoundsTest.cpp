// Settings far outside their ranges, as a document from elsewhere may carry them, reaching the
// kernel host classes as they stand: every frame ends. A blur radius the blur does not take
// fails the frame with std::invalid_argument; counts and sizes are held to their bounds and the
// frame renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "PipelineTestSupport.h"
#include "morvanta/StringHash.h"
#include "morvanta/processor/Film.h"
#include "morvanta/processor/kernels/CAReductionKernel.h"
#include "morvanta/processor/kernels/PatchKernel.h"
#include "morvanta/repositories/PatchRepository.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Runs one frame of flat grey through a new Film, so no Film is reused between cases. Exceptions
// from process reach the caller; a failed readback shows as an empty result.
std::vector<float> render(const State& s, std::size_t w, std::size_t h) {
  const auto source = make_texture(w, h, 0.42f, 0.42f, 0.42f);
  const auto destination = make_texture(w, h, {});
  processor::Film film(queue(), s, false);
  film.set_source(source);
  film.set_destination(destination);
  film.process();
  return pixels(destination);
}

State with_overscan(float defocus) {
  State s = bare_state();
  s.overscan.available = s.overscan.enabled = true;
  s.overscan.gate_defocus.value = defocus;
  return s;
}

// The callback gets the bloom settings by reference after the tool is on, so a case overrides one
// field and the rest keep their defaults.
State with_bloom(const std::function<void(states::Bloom&)>& set) {
  State s = bare_state();
  s.bloom.available = s.bloom.enabled = true;
  set(s.bloom);
  return s;
}

State with_halation(float basic_size) {
  State s = bare_state();
  s.halation.available = s.halation.enabled = true;
  s.halation.basic_size = basic_size;
  return s;
}

State with_ca_reduction(float details, float basic_size = 720.0f) {
  // Starts from edition_state because the reduction belongs to the input tool, which bare_state
  // makes unavailable. The camera part, the monitor colours and the spaces are then taken out,
  // which leaves the reduction as the part under test.
  State s = edition_state();
  s.input.camera.available = false;
  s.output.false_colors.available = s.output.clipping_colors.available = false;
  s.input.space = _MRVT_StreamSpace_();
  s.input.space_active = false;
  s.input.reference_space = _MRVT_StreamSpace_();
  s.input.ca_reduction.available = s.input.ca_reduction.enabled = true;
  s.input.ca_reduction.details.value = details;
  s.input.ca_reduction.basic_size = basic_size;
  return s;
}

State with_damage(float total, const std::function<void(states::PatchState&)>& set) {
  State s = bare_state();
  s.film_damage.available = s.film_damage.enabled = true;
  s.film_damage.amount_jitter = false;
  s.film_damage.total_amount.value = total;
  // The loop variable is a copy, so the change takes effect through set_damage_type. The same
  // change goes to each type the state lists.
  for (auto type : s.film_damage.get_damage_types()) {
    set(type);
    s.film_damage.set_damage_type(type);
  }
  return s;
}

TEST(SettingBounds, EveryFrameEndsWhateverItsSettingsHold) {
  struct Case {
    const char* name;
    State state;
    bool refused;  // the frame fails with std::invalid_argument
  };
  // NaN gets cases of its own beside the infinities: ordered comparisons with it are false, so a
  // bound written as a comparison may let it through.
  const Case cases[] = {
      {"gate defocus +Inf", with_overscan(inf), true},
      {"gate defocus 1e9", with_overscan(1e9f), true},
      {"bloom edge radius +Inf", with_bloom([](states::Bloom& b) { b.edges_mask.edge_radius = inf; }), true},
      {"bloom diffusion max NaN", with_bloom([](states::Bloom& b) { b.bloom.diffusion_amount.max = nan; }), true},
      {"bloom details radius max NaN", with_bloom([](states::Bloom& b) { b.edges_mask.details_radius.max = nan; }),
       true},
      {"bloom basic size NaN", with_bloom([](states::Bloom& b) { b.basic_size = nan; }), false},
      {"halation basic size NaN", with_halation(nan), false},
      {"halation basic size 0", with_halation(0.0f), false},
      {"ca details 1e9", with_ca_reduction(1e9f), false},
      {"ca details NaN", with_ca_reduction(nan), false},
      {"ca details -Inf", with_ca_reduction(-inf), false},
      {"ca basic size NaN", with_ca_reduction(50.0f, nan), false},
      {"damage total 1e9", with_damage(1e9f, [](states::PatchState&) {}), false},
      {"damage amount 1e9", with_damage(0.0f, [](states::PatchState& p) { p.amount.value = 1e9f; }), false},
      {"damage amount +Inf", with_damage(0.0f, [](states::PatchState& p) { p.amount.value = inf; }), false},
      {"negative balance min NaN", with_damage(0.0f, [](states::PatchState& p) { p.negative_balance.min = nan; }),
       false},
      {"negative balance max -Inf",
       with_damage(0.0f, [](states::PatchState& p) { p.negative_balance.max = -inf; }), false},
      {"size balance -1e9", with_damage(0.0f, [](states::PatchState& p) { p.size_balance.value = -1e9f; }), false},
  };
  constexpr std::size_t w = 96, h = 54;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      EXPECT_THROW(render(c.state, w, h), std::invalid_argument);
      continue;
    }
    // Declared outside the macro so the checks below can read it. If render throws, out stays
    // empty and the size check stops the test; all_of alone would be true for an empty range.
    std::vector<float> out;
    EXPECT_NO_THROW(out = render(c.state, w, h));
    ASSERT_EQ(out.size(), w * h * 4);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
  }
}

// The patch count of a damage type per frame: floor(amount), at most the documented maximum,
// none for an amount that is not a number or not positive.
TEST(SettingBounds, PatchCountsPerFrameStopAtTheirMaximum) {
  const auto& dust = SimpleSingleton<patch_repo>::Instance().get_patch_bundle(string_hash("dust"));
  ASSERT_TRUE(dust);
  PatchKernel::Options options;
  options.mask = make_texture(1, 1, 1.0f, 1.0f, 1.0f, 1.0f);
  const auto source = make_texture(32, 32, 0.4f, 0.4f, 0.4f);
  struct Case {
    float amount;
    std::size_t patches;
  };
  // 7.9 is cut to 7, and 300, 1e9 and +Inf stop at 256. NaN, -Inf and -5 give no patch. The bounds
  // have to come before any conversion to an integer, which is undefined for values the type
  // cannot hold.
  for (const Case c : {Case{7.9f, 7}, Case{256.0f, 256}, Case{300.0f, 256}, Case{1e9f, 256}, Case{inf, 256},
                       Case{nan, 0}, Case{-inf, 0}, Case{-5.0f, 0}}) {
    SCOPED_TRACE(c.amount);
    // A copy, so the shared bundle in the repository keeps its own amount for later cases.
    auto state = dust->get_patch_state();
    state.amount.value = c.amount;
    state.negative_balance.value = 50.0f;
    const auto destination = make_texture(32, 32, {});
    PatchKernel kernel(queue(), state, dust, options, source, destination, false, "");
    kernel.process();
    // The kernel holds one parameter buffer per patch, so their number is the patch count.
    EXPECT_EQ(kernel.get_impl()->param_buffers.size(), c.patches);
    // Half of them negative, by the balance.
    EXPECT_EQ(kernel.get_impl()->negative_left, int(c.patches / 2) - int(c.patches));
  }
}

}  // namespace
}  // namespace morvanta
