/*
 * Checks how Base, Post and the Film that joins them assemble their kernel chains from a State,
 * and what those chains do to small textures. Layout tests build a processor without textures,
 * call update_state() and ask whether a kernel exists, holds a place in the chain or is switched
 * on. Picture tests give a Film a source and a destination, call process() and compare pixels or
 * the recorded launches. The available flags bear on what is built or placed, while enabled flags
 * and the input space bear on what is switched on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "PipelineTestSupport.h"
#include "morvanta/Defaults.h"
#include "morvanta/processor/StreamInput.h"
#include "morvanta/gpu/lut/StreamTransform.h"
#include "morvanta/processor/Base.h"
#include "morvanta/processor/Film.h"
#include "morvanta/processor/Post.h"
#include "morvanta/processor/kernels/CAReductionKernel.h"
#include "morvanta/processor/kernels/FilmDamageKernel.h"
#include "morvanta/processor/kernels/FilmGrainKernels.h"
#include "morvanta/processor/kernels/FilmLookKernels.h"
#include "morvanta/processor/kernels/FilmPrintKernel.h"
#include "morvanta/processor/kernels/FilmProfileKernels.h"
#include "morvanta/processor/kernels/HalationBloomMixer.h"
#include "morvanta/processor/kernels/InputColorKernels.h"
#include "morvanta/processor/kernels/OverscanKernel.h"
#include "morvanta/processor/kernels/VignetteKernel.h"
#include "morvanta/processor/kernels/MonitorColorsKernels.h"
#include "morvanta/processor/kernels/OutputKernels.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// Reads the switch, which is separate from membership: a kernel can sit in the chain and still be
// off. There is no null test here, so pass only tools known to be built. The static cast is
// unchecked and needs K to derive from Kernel.
template <class K>
bool on(const Filter& filter, const std::shared_ptr<K>& kernel) {
  return filter.is_enable(std::static_pointer_cast<Kernel>(kernel));
}
// Gives false both for a tool that was not built and for one that exists outside the chain, so a
// test that cares about the difference must also check the pointer.
template <class K>
bool in_chain(const Filter& filter, const std::shared_ptr<K>& kernel) {
  return kernel && filter.get_index_of(std::static_pointer_cast<Kernel>(kernel)) >= 0;
}

// Every film-look switch off (film, print and expand start on in a default state).
State without_look(State s) {
  s.input.ca_reduction.enabled = false;
  s.expand.enabled = false;
  s.print.enabled = false;
  s.print.color_head.enabled = false;
  s.film.enabled = false;
  s.grain.enabled = false;
  s.bloom.enabled = false;
  s.halation.enabled = false;
  s.vignette.enabled = false;
  s.film_breath.enabled = false;
  return s;
}

// An input space other than the reference one, so the trip into the working form runs.
// This edition's colour-managed host: the one ACES entry of the input list.
State working_state() {
  // The host is a static setting, so it is chosen before edition_state() and the plugin's default
  // space are read; both calls then run under the same host.
  Defaults::set_host(Defaults::corvelane_color_managed);
  State s = edition_state();
  s.input.space = processor::video::StreamInputPlugin().get_default();
  s.input.reference_space = _MRVT_StreamSpace_();
  return s;
}

// One run covers both halves of the Film: Base makes the first four expected launches and Post the
// other six. The picture returns to the input space between them, which is why the same transform
// kernel appears four times, twice in each half.
TEST(FilmChains, EditionLaunchesItsKernelsInOrderWithTheirArguments) {
  State s = working_state();
  s.input.white_balance.temperature.value = 25.0f;
  s.input.camera.exposure.compensation = 0.5f;
  s.output.false_colors.enabled = true;
  s.output.clipping_colors.enabled = true;
  s.output.clipping_colors.low = 0.0625f;
  s.output.clipping_colors.high = 0.875f;

  const auto source = make_texture(64, 36, 0.4f, 0.4f, 0.4f);
  const auto destination = make_texture(64, 36, {});
  auto film = std::make_shared<processor::Film>(queue(), s, false);
  film->set_source(source);
  film->set_destination(destination);

  // The trace starts once the Film is built and its textures are set, so the list holds the work
  // of process() and not launches made during that setup.
  LaunchTrace trace;
  film->process();
  const auto launches = trace.take();
  std::vector<std::string> names;
  for (const auto& l : launches) {
    EXPECT_EQ(l.result, 0) << l.kernel;
    // Refits of the legend images are resampling work, not chain items.
    if (l.kernel.rfind("kernel_bi", 0) == 0 || l.kernel.rfind("kernel_smooth", 0) == 0 ||
        l.kernel.rfind("kernel_box", 0) == 0)
      continue;
    names.push_back(l.kernel);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "kernel_stream_transform_ext",   // base: into the working form
                       "kernel_morvanta_source_boost",  //
                       "kernel_white_balance",          //
                       "kernel_stream_transform_ext",   // base: back to the input space
                       "kernel_stream_transform_ext",   // monitor: into the working form
                       "kernel_overlay_image",          // legend gradient
                       "kernel_falseColor",             //
                       "kernel_overlay_image",          // legend scale
                       "kernel_clipping_colors",        //
                       "kernel_stream_transform_ext",   // monitor: back
                   }));

  for (const auto& l : launches) {
    if (l.kernel == "kernel_morvanta_source_boost") {
      // The size check is an ASSERT because the reads after it go by slot number. Slot 2 carries
      // the exposure compensation as set, so 0.5 stays 0.5.
      ASSERT_EQ(l.params.size(), 8u);
      EXPECT_EQ(param<float>(l, 2), 0.5f);
      EXPECT_EQ(param<bool>(l, 7), false);
    } else if (l.kernel == "kernel_white_balance") {
      ASSERT_EQ(l.params.size(), 4u);
      EXPECT_FLOAT_EQ(param<float>(l, 2), s.input.white_balance.temperature.get_normalized_value(false));
      EXPECT_FLOAT_EQ(param<float>(l, 3), 0.0f);
    } else if (l.kernel == "kernel_falseColor") {
      ASSERT_EQ(l.params.size(), 4u);
      EXPECT_EQ(param<int>(l, 3), 16);
      EXPECT_EQ(l.params[2].size(), sizeof(void*));
    } else if (l.kernel == "kernel_clipping_colors") {
      ASSERT_EQ(l.params.size(), 4u);
      EXPECT_EQ(param<float>(l, 2), 0.0625f);
      EXPECT_EQ(param<float>(l, 3), 0.875f);
    }
  }
}

// Separates tools that are built from tools left as null pointers, and a built tool from an active
// one: the camera profile has its place in the chain but is off. No textures are passed because
// process() is not called.
TEST(FilmChains, EditionBuildsOnlyItsTools) {
  const State s = working_state();
  processor::Base base(queue(), s, false, nullptr, nullptr, false, "");
  base.update_state(s);
  EXPECT_TRUE(in_chain(base, base.get_input_transform()));
  EXPECT_TRUE(in_chain(base, base.get_output_transform()));
  EXPECT_TRUE(in_chain(base, base.get_source_boost()));
  EXPECT_TRUE(in_chain(base, base.get_camera_profile()));
  EXPECT_TRUE(in_chain(base, base.get_white_balance()));
  EXPECT_FALSE(base.get_film_compression());
  EXPECT_FALSE(base.get_cineon_print_transform());
  // No camera space chosen: the camera item is off and the rest follow the input tool.
  EXPECT_FALSE(on(base, base.get_camera_profile()));
  EXPECT_TRUE(on(base, base.get_source_boost()));
  EXPECT_TRUE(on(base, base.get_white_balance()));

  processor::Post post(queue(), s, nullptr, nullptr, nullptr, {}, false, "");
  post.update_state(s);
  EXPECT_FALSE(post.get_output_blend());
  EXPECT_FALSE(post.get_gate_weave());
  EXPECT_TRUE(post.get_monitor_input_transform());
  EXPECT_TRUE(post.get_monitor_output_transform());
  EXPECT_TRUE(post.get_false_colors());
  EXPECT_TRUE(post.get_clipping_colors());
}

TEST(FilmChains, BaseEnableRules) {
  struct Case {
    const char* what;
    std::string space_id;
    int space_type;
    bool camera_enabled, input_enabled, space_active, output_space_active;
    bool input_transform, output_transform, boost, camera;
  };
  // The second and third rows differ only in the two space_active flags: clearing them turns both
  // transforms off while source boost stays on. In the last row the space is still a camera one,
  // so the transforms run, but clearing the camera and input flags together turns off boost,
  // camera profile and white balance.
  const Case cases[] = {
      {"reference space, no look", "rec_709_g22", 0, true, true, true, true, false, false, true, false},
      {"other space", "aces_cct_ap1", 0, true, true, true, true, true, true, true, false},
      {"other space, inactive", "aces_cct_ap1", 0, true, true, false, false, false, false, true, false},
      {"camera space", "camera", 30, true, true, true, true, true, true, true, true},
      {"camera space, camera off", "camera", 30, false, false, true, true, true, true, false, false},
  };
  for (const auto& c : cases) {
    State s = without_look(edition_state());
    s.input.space.id = c.space_id;
    s.input.space.type = static_cast<MRVT_StreamSpace_Type>(c.space_type);
    s.input.camera.enabled = c.camera_enabled;
    s.input.enabled = c.input_enabled;
    s.input.space_active = c.space_active;
    s.output.space_active = c.output_space_active;
    processor::Base base(queue(), s, false, nullptr, nullptr, false, "");
    base.update_state(s);
    EXPECT_EQ(on(base, base.get_input_transform()), c.input_transform) << c.what;
    EXPECT_EQ(on(base, base.get_output_transform()), c.output_transform) << c.what;
    EXPECT_EQ(on(base, base.get_source_boost()), c.boost) << c.what;
    EXPECT_EQ(on(base, base.get_white_balance()), c.input_enabled) << c.what;
    EXPECT_EQ(on(base, base.get_camera_profile()), c.camera) << c.what;
  }

  // A look tool switched on needs the working form even in the reference space.
  State s = without_look(edition_state());
  s.vignette.enabled = true;
  processor::Base base(queue(), s, false, nullptr, nullptr, false, "");
  base.update_state(s);
  EXPECT_TRUE(on(base, base.get_input_transform()));
}

// Every tool of the film-look chain available (halation and bloom together: the mixer).
State every_tool_state() {
  State s = working_state();
  // The loop holds the addresses of flags inside the local copy s, so each write lands in the
  // state that is returned. It changes availability and leaves the enabled flags alone.
  for (bool* available :
       {&s.input.ca_reduction.available, &s.film.available, &s.film_compression.available, &s.expand.available,
        &s.print.available, &s.print.print_media.available, &s.print.color_head.available, &s.grain.available,
        &s.halation.available, &s.bloom.available, &s.vignette.available, &s.film_breath.available,
        &s.film_damage.available, &s.overscan.available})
    *available = true;
  return s;
}

template <class K>
int index_in(const Filter& filter, const std::shared_ptr<K>& kernel) {
  return kernel ? filter.get_index_of(std::static_pointer_cast<Kernel>(kernel)) : -1;
}

TEST(FilmChains, EveryToolInItsPlaceWithItsSwitchAndMask) {
  const State s = every_tool_state();
  processor::Base base(queue(), s, false, nullptr, nullptr, false, "");
  base.update_state(s);
  EXPECT_FALSE(base.get_halation());
  EXPECT_FALSE(base.get_bloom());
  struct Slot {
    const char* what;
    int index;
  };
  const Slot slots[] = {
      {"input transform", index_in(base, base.get_input_transform())},
      {"source boost", index_in(base, base.get_source_boost())},
      {"camera profile", index_in(base, base.get_camera_profile())},
      {"CA reduction", index_in(base, base.get_ca_reduction())},
      {"white balance", index_in(base, base.get_white_balance())},
      {"film compression", index_in(base, base.get_film_compression())},
      {"halation and bloom", index_in(base, base.get_halation_bloom_mixer())},
      {"vignette", index_in(base, base.get_vignette())},
      {"overscan", index_in(base, base.get_overscan())},
      {"film grain", index_in(base, base.get_film_grain())},
      {"scan grain", index_in(base, base.get_scan_grain())},
      {"film print", index_in(base, base.get_film_print())},
      {"film normalize", index_in(base, base.get_film_normalize())},
      {"film profile", index_in(base, base.get_film_profile())},
      {"print profile", index_in(base, base.get_print_profile())},
      {"Cineon print transform", index_in(base, base.get_cineon_print_transform())},
      {"film expand", index_in(base, base.get_film_expand())},
      {"colour head", index_in(base, base.get_color_head())},
      {"film damage", index_in(base, base.get_film_damage())},
      {"film saturation", index_in(base, base.get_film_saturation())},
      {"output transform", index_in(base, base.get_output_transform())},
  };
  // A row's position in the table is its expected index, from 0 for the input transform to 20 for
  // the output transform. One extra kernel placed before white balance would move that from 4 to 5
  // and shift everything after it, so a new tool needs its row at the matching place.
  for (std::size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i].index, int(i)) << slots[i].what;

  // Switches that follow two flags or one of their own.
  struct Case {
    const char* what;
    bool compression_enabled, cineon_space, print_enabled;
    bool compression, cineon;
  };
  // Compression follows its own flag. The Cineon transform needs both the Cineon space and print,
  // so the third and fourth rows set one of the two and expect it to stay off.
  const Case cases[] = {
      {"all off", false, false, false, false, false},
      {"compression on", true, false, false, true, false},
      {"Cineon space without print", false, true, false, false, false},
      {"print without Cineon space", false, false, true, false, false},
      {"Cineon space and print", true, true, true, true, true},
  };
  for (const Case& c : cases) {
    State t = s;
    t.film_compression.enabled = c.compression_enabled;
    t.print.cineon_print_space = c.cineon_space;
    t.print.enabled = c.print_enabled;
    // Before update_state() the Cineon transform is off even in the last row, whose flags call for
    // it. A newly built Base therefore needs that call before this switch means anything.
    processor::Base built(queue(), t, false, nullptr, nullptr, false, "");
    EXPECT_FALSE(on(built, built.get_cineon_print_transform())) << c.what << ": added switched off";
    built.update_state(t);
    EXPECT_EQ(on(built, built.get_film_compression()), c.compression) << c.what;
    EXPECT_EQ(on(built, built.get_cineon_print_transform()), c.cineon) << c.what;
  }

  // A mask the overscan kernel publishes reaches film damage, the mixer, the film grain and the
  // colour head, in that order of registration; nothing else is handed it.
  const auto& handlers = base.get_overscan()->get_mask_handlers();
  // Stops the test on a wrong count, because the loop below uses handler positions to index the
  // four receivers and a fifth handler would take it past their end.
  ASSERT_EQ(handlers.size(), 4u);
  const auto mask = make_texture(2, 2, 1.0f, 1.0f, 1.0f);
  base.get_overscan()->set_mask(mask);
  struct Receiver {
    const char* what;
    // Hands back a reference to the receiver's own pointer. The lambdas below spell out const
    // auto& as their return type for this reason: a plain lambda would return the pointer by
    // value, and the reference would be left pointing at a destroyed temporary.
    std::function<const std::shared_ptr<TextureHolder>&()> mask;
  };
  const Receiver receivers[] = {
      {"film damage", [&]() -> const auto& { return base.get_film_damage()->get_overscan_mask(); }},
      {"mixer", [&]() -> const auto& { return base.get_halation_bloom_mixer()->get_overscan_mask(); }},
      {"film grain", [&]() -> const auto& { return base.get_film_grain()->get_overscan_mask(); }},
      {"colour head", [&]() -> const auto& { return base.get_color_head()->get_overscan_mask(); }},
  };
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    // Checking before and after ties handler i to receiver i. If the film damage handler also set
    // the mixer's mask, this line would fail on the second pass, before handler 1 had run.
    EXPECT_NE(receivers[i].mask(), mask) << receivers[i].what << " before its handler";
    handlers[i]();
    EXPECT_EQ(receivers[i].mask(), mask) << receivers[i].what;
  }
}

TEST(FilmChains, InputWithoutCameraKeepsSourceBoostOutOfTheChain) {
  State s = working_state();
  s.input.camera.available = false;
  processor::Base base(queue(), s, false, nullptr, nullptr, false, "");
  base.update_state(s);
  // Has to hold first: in_chain() also gives false for a null pointer, so the next check would
  // pass for the wrong reason if the kernel were missing.
  ASSERT_TRUE(base.get_source_boost());
  EXPECT_FALSE(in_chain(base, base.get_source_boost()));
  EXPECT_FALSE(base.get_camera_profile());
  EXPECT_TRUE(in_chain(base, base.get_white_balance()));
}

// The monitor transforms serve the overlays: either overlay alone switches both transforms on, and
// with neither they are both off. The last part shows an overlay that stays on although the
// transforms were not built.
TEST(FilmChains, PostEnableRules) {
  struct Case {
    bool false_colors, clipping, monitors;
  };
  for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
    State s = working_state();
    s.output.false_colors.enabled = c.false_colors;
    s.output.clipping_colors.enabled = c.clipping;
    processor::Post post(queue(), s, nullptr, nullptr, nullptr, {}, false, "");
    post.update_state(s);
    EXPECT_EQ(on(post, post.get_false_colors()), c.false_colors);
    EXPECT_EQ(on(post, post.get_clipping_colors()), c.clipping);
    EXPECT_EQ(on(post, post.get_monitor_input_transform()), c.monitors);
    EXPECT_EQ(on(post, post.get_monitor_output_transform()), c.monitors);
  }

  // Overlays without the input and camera tools work on the picture as it arrives.
  State s = bare_state();
  s.output.false_colors.available = true;
  s.output.false_colors.enabled = true;
  processor::Post post(queue(), s, nullptr, nullptr, nullptr, {}, false, "");
  post.update_state(s);
  EXPECT_FALSE(post.get_monitor_input_transform());
  EXPECT_TRUE(on(post, post.get_false_colors()));
}

// Setting the source on the Film must also hand it to the output blend inside Post, which needs
// the unprocessed picture to mix with. The blend starts with no input, so the later match can only
// come from set_source().
TEST(FilmChains, FilmSourceReachesTheOutputBlend) {
  State s = working_state();
  s.output.available = true;
  s.gate_weave.available = true;
  auto film = std::make_shared<processor::Film>(queue(), s, false);
  const auto& blend = film->get_post()->get_output_blend();
  ASSERT_TRUE(blend);
  EXPECT_FALSE(blend->get_input());
  const auto source = make_texture(4, 4, 0.1f, 0.2f, 0.3f);
  film->set_source(source);
  EXPECT_EQ(blend->get_input(), source);
  EXPECT_EQ(film->get_source(), source);
  // Gate weave follows its flag only.
  EXPECT_FALSE(on(*film->get_post(), film->get_post()->get_gate_weave()));
}

// With no tool available process() still has to fill the destination. That texture starts as
// zeros, so a run that wrote nothing would fail, and the comparison is exact because a plain copy
// does no rounding.
TEST(FilmChains, NothingAvailableCopiesTheSource) {
  const State s = bare_state();
  const auto source = make_texture(5, 3, 0.25f, 0.5f, 0.75f);
  const auto destination = make_texture(5, 3, 0.0f, 0.0f, 0.0f);
  auto film = std::make_shared<processor::Film>(queue(), s, false);
  film->set_source(source);
  film->set_destination(destination);
  film->process();
  EXPECT_EQ(pixels(destination), pixels(source));
}

TEST(FilmChains, NeutralFrameComesBackWithinTolerance) {
  // Overlays off and neutral settings: the picture goes into the working form of the input
  // space and back. Greys and mild tints from deep shadow to bright highlights, all inside
  // the range the input space's tables cover; the tables' round trip bounds the tolerance.
  constexpr float tolerance = 2.0e-3f;
  State s = working_state();
  std::vector<float> data;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      // The grey ramp runs from 0.1 at x = 0 to 0.9 at x = 31. Red shifts by -0.04 to 0.04 with y
      // % 4 and blue by 0.03 to -0.03 with y / 4, so the 16 rows pair each of four red tints with
      // each of four blue ones.
      const float g = 0.1f + 0.8f * x / 31.0f;
      const float r = g + 0.04f * ((y % 4) - 1.5f) / 1.5f;
      const float b = g - 0.03f * ((y / 4) - 1.5f) / 1.5f;
      data.insert(data.end(), {r, g, b, 1.0f});
    }
  const auto source = make_texture(32, 16, data);
  const auto destination = make_texture(32, 16, {});
  auto film = std::make_shared<processor::Film>(queue(), s, false);
  film->set_source(source);
  film->set_destination(destination);
  LaunchTrace trace;
  film->process();
  const auto names = LaunchTrace::names(trace.take());
  // Keeps the tolerance check meaningful: a chain that skipped the conversion would return the
  // picture unchanged and pass. The two launches are the pair in Base, since the monitor pair
  // stays off without overlays.
  EXPECT_EQ(std::count(names.begin(), names.end(), "kernel_stream_transform_ext"), 2);
  const auto out = pixels(destination);
  ASSERT_EQ(out.size(), data.size());
  float worst = 0.0f;
  for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - data[i]));
  EXPECT_LE(worst, tolerance);
}

}  // namespace
}  // namespace morvanta
