// What the tool contexts do with their parameters: the State they write at render time, their
// reactions to edits, "Disable All Tools", and the buttons they carry.
#include "PluginTestSupport.h"
#include "ToolEditions.h"

#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/ofx/ColorCheckerContext.h>
#include <morvanta/ofx/ExportContext.h>
#include <morvanta/ofx/FilmExpandContext.h>
#include <morvanta/ofx/FilmPrintContext.h>
#include <morvanta/ofx/OutputContext.h>
#include <morvanta/ofx/OverscanContext.h>
#include <morvanta/ofx/VignetteContext.h>
#include <morvanta/platform/User.h>
#include <morvanta/repositories/OverscanRepository.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <thread>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace editions = morvanta::ofx::testing::editions;
namespace fs = std::filesystem;

namespace {

// The fixture loads the plug-in for one edition, creates one instance and keeps a pointer to the
// effect behind it. Tests drive it from two sides: they edit parameters through the instance, as a
// host would, and read the resulting State from the effect. Members are destroyed in reverse
// order, so the instance goes before the loaded plug-in it came from.
class ToolContexts : public ::testing::Test {
 protected:
  // The index picks the edition to load. Derived fixtures pass their own; plain tests get the
  // edition with no group open.
  explicit ToolContexts(std::size_t index = editions::closed) : loaded({}, index) {}

  // The instance is created here and not in the constructor, which leaves derived constructors
  // room to prepare files first. A fatal failure in SetUp skips the test body.
  void SetUp() override {
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    instance = loaded.create();
    ASSERT_TRUE(instance);
    effect = effect_of(*instance);
    ASSERT_NE(effect, nullptr);
  }
  void TearDown() override {
    // TearDown runs even after SetUp failed, so there may be no instance to destroy.
    if (instance) {
      EXPECT_EQ(instance->destroy(), kOfxStatOK);
    }
  }

  // Updates the State for one time without processing any pixels. The result is a reference and
  // not a copy: take a State by value when it has to be compared with a later one.
  const State& render(double time = 0.0) {
    OFX::RenderArguments args{};
    args.time = time;
    effect->update_state(args);
    return effect->get_working_state();
  }
  std::string value(const std::string& name) const { return instance->value_text(name); }
  // Edits a parameter from its text form as the user would, so the plug-in's reactions to user
  // edits run too. The assertion leaves this helper and not the calling test; a failed edit is
  // reported with its name and the test goes on.
  void set(const std::string& name, const std::string& text) {
    ASSERT_EQ(instance->set_user_value(name, text), kOfxStatOK) << name;
  }
  bool enabled(const std::string& name) const { return instance->param(name).prop(kOfxParamPropEnabled) == "1"; }
  // Finds a context by its place: the effect's contexts stand in the same order as
  // processing_order. The entry is null for a tool the edition lacks, so ask only for slots whose
  // tool is present.
  ofx::EffectContext& context(ofx::ContextSlot slot) const {
    for (std::size_t i = 0; i < ofx::processing_order.size(); ++i) {
      if (ofx::processing_order[i] == slot) return *effect->get_contexts()[i];
    }
    throw std::logic_error("no slot");
  }

  Loaded loaded;
  std::unique_ptr<host::Instance> instance;
  ofx::Interaction* effect = nullptr;
};

// Arguments of a user edit at time 0 and full render scale, for calls made straight to a context
// without going through the host.
OFX::InstanceChangedArgs user_edit() { return {OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}; }

}  // namespace

TEST_F(ToolContexts, EveryToolOfTheWordIsCreatedAndAvailable) {
  // An entry must be non-null exactly when the tool word shares a bit with the slot's entry. Slots
  // of absent tools keep their place as null, which is what lets the other contexts be found by
  // index.
  for (std::size_t i = 0; i < ofx::processing_order.size(); ++i) {
    const ofx::ContextSlot slot = ofx::processing_order[i];
    const bool present = (editions::context_tools & ofx::context_entry(slot).bits) != 0;
    EXPECT_EQ(effect->get_contexts()[i] != nullptr, present) << i;
  }
  const State& s = render();
  // Availability is separate from the enabled switches: it is checked here without turning any
  // tool on. Parts of a tool, such as the colour head and the print media, carry flags of their
  // own.
  for (const bool available :
       {s.film.available, s.film_compression.available, s.expand.available, s.print.available,
        s.print.color_head.available, s.print.print_media.available, s.vignette.available, s.overscan.available,
        s.output.available, s.blur.available, s.color_checker.available, s.input.developer.available}) {
    EXPECT_TRUE(available);
  }
}

// The gang starts on and the radii start at 4, so the first edit of red to 10 must carry green and
// blue from 4 to 10.
TEST_F(ToolContexts, BlurGangsTheRadiiOnUserEditsOnly) {
  set("blurRRadius", "10");
  EXPECT_EQ(value("blurGRadius"), "10");
  EXPECT_EQ(value("blurBRadius"), "10");
  // The two writes came back as plug-in edits and changed nothing further.
  instance->clear_changes();
  effect->changedParam({OFX::eChangePluginEdit, 0.0, {1.0, 1.0}}, "blurGRadius");
  // If a plug-in edit were propagated as well, each write of the gang would set off further writes
  // of the other radii.
  EXPECT_TRUE(instance->changes().empty());

  set("blurGang", "false");
  set("blurGRadius", "20");
  // With the gang off, green moves to 20 alone and the other two stay at the 10 they were given
  // before.
  EXPECT_EQ(value("blurRRadius"), "10");
  EXPECT_EQ(value("blurBRadius"), "10");

  // Turning the gang on while the radii differ moves nothing until the next radius edit.
  set("blurGang", "true");
  EXPECT_EQ(value("blurGRadius"), "20");
  EXPECT_EQ(value("blurRRadius"), "10");
  set("blurBRadius", "30");
  // Whichever radius was edited last leads: blue at 30 overwrites both red at 10 and green at 20.
  EXPECT_EQ(value("blurRRadius"), "30");
  EXPECT_EQ(value("blurGRadius"), "30");

  set("blurEnabled", "true");
  set("blurLegacy", "true");
  const State& s = render();
  EXPECT_TRUE(s.blur.enabled);
  EXPECT_TRUE(s.blur.legacy);
  EXPECT_TRUE(s.blur.gang);
  // The State must hold the ganged result, 30, for red, which was never set to 30 directly.
  EXPECT_FLOAT_EQ(s.blur.red_radius.value, 30.0f);
  EXPECT_FLOAT_EQ(s.blur.blue_radius.value, 30.0f);
}

TEST_F(ToolContexts, ColourCheckerChart) {
  set("cc_Selector", "CC24 Passport");
  set("cc_Enabled", "true");
  // The chart is the index of the option in its list: "CC24 Passport" is the third entry, so the
  // value is 2.
  EXPECT_EQ(render().color_checker.chart, 2);
  EXPECT_TRUE(render().color_checker.enabled);

  // Without the selector the chart is forced to 0; without the switch the flag stays.
  ofx::ColorCheckerContext bare(editions::context_tools, 0, nullptr, nullptr);
  // The input holds chart 1 and an enabled tool, values that differ from a cleared record. That
  // way the result tells a field that was overwritten from one that was left alone.
  State in;
  in.color_checker.chart = 1;
  in.color_checker.enabled = true;
  const State out = bare.update_state(in, OFX::RenderArguments{});
  EXPECT_EQ(out.color_checker.chart, 0);
  EXPECT_TRUE(out.color_checker.enabled);
}

TEST_F(ToolContexts, ExportOptions) {
  // The parameters' defaults ask for the small cube without the camera profile (the State's
  // own defaults are the normal cube with it).
  EXPECT_EQ(render().export_options.options.resolution, CLutCubeOutput::Options::small);
  EXPECT_FALSE(render().export_options.enabled.camera_profile);
  set("sizeSelector", "Normal (33x33x33)");
  // The option text selects an index in the list, and the index is turned into the cube's
  // resolution: the second entry gives normal.
  EXPECT_EQ(render().export_options.options.resolution, CLutCubeOutput::Options::normal);

  ofx::ExportContext bare(editions::context_tools, 0, nullptr, nullptr);
  // Both fields start opposite to what the parameters' defaults gave above. The resolution is
  // forced back to small, while the camera profile flag passes through as true because nothing is
  // read for it.
  State in;
  in.export_options.options.resolution = CLutCubeOutput::Options::normal;
  in.export_options.enabled.camera_profile = true;
  const State out = bare.update_state(in, OFX::RenderArguments{});
  EXPECT_EQ(out.export_options.options.resolution, CLutCubeOutput::Options::small);
  EXPECT_TRUE(out.export_options.enabled.camera_profile);
}

TEST_F(ToolContexts, SlidersReachTheirRecordsAtTheRenderTime) {
  // Each case pairs a parameter with a function that picks its field from the State. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    const char* text;
    float (*field)(const State&);
    float expected;
  };
  // Values arrive in the units of the slider, without scaling: 42.5 on compressionLevel is 42.5 in
  // the record. Several cases are negative or fractional, so a lost sign or a rounding to whole
  // numbers would show.
  const Case cases[] = {
      {"compressionLevel", "42.5", [](const State& s) { return s.film_compression.impact.value; }, 42.5f},
      {"compressionWhitePoint", "110", [](const State& s) { return s.film_compression.white_point.value; }, 110.0f},
      {"compressionToneRange", "12", [](const State& s) { return s.film_compression.range.value; }, 12.0f},
      {"compressionPreserveSaturation", "80", [](const State& s) { return s.film_compression.color_density.value; },
       80.0f},
      {"blackPoint", "-7", [](const State& s) { return s.expand.blacks.value; }, -7.0f},
      {"whitePoint", "95", [](const State& s) { return s.expand.whites.value; }, 95.0f},
      {"outputImpact", "42.5", [](const State& s) { return s.output.opacity.value; }, 42.5f},
      {"vignetteGradientSize", "75", [](const State& s) { return s.vignette.gradient.size.value; }, 75.0f},
      {"vignetteExposure", "-1.5", [](const State& s) { return s.vignette.exposure.value; }, -1.5f},
      {"indexISO", "0.5", [](const State& s) { return s.film.iso_index; }, 0.5f},
      {"developerContrastBase", "-12", [](const State& s) { return s.input.developer.midtone_point.value; }, -12.0f},
      {"printCorrectionExposure", "1.25", [](const State& s) { return s.print.exposure; }, 1.25f},
      {"colorHeadImpact", "60", [](const State& s) { return s.print.color_head.blending.opacity.value; }, 60.0f},
      {"colorHeadMidtonesHue", "-30", [](const State& s) { return s.print.toning.midtones.value; }, -30.0f},
      {"overscanLensOffsetY", "-40", [](const State& s) { return s.overscan.offset_y.value; }, -40.0f},
      {"overscanExposure", "0.75", [](const State& s) { return s.overscan.exposure; }, 0.75f},
  };
  // Edits add up over the loop: every case renders with the values of the cases before it still
  // set. Two parameters writing to one field could therefore disturb each other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.name, c.text);
    EXPECT_FLOAT_EQ(c.field(render()), c.expected);
  }
  // Only the value of a range moves.
  const State& s = render();
  // offset_y was set to -40 above. The limits and the normalized maximum that describe the range
  // must survive that write.
  EXPECT_FLOAT_EQ(s.overscan.offset_y.min, -100.0f);
  EXPECT_FLOAT_EQ(s.overscan.offset_y.normalized_max, 0.5f);

  // A keyframed slider is read at the render time: halfway between keys at 0 and 10.
  instance->set_key("outputImpact", 0.0, {20.0});
  // The keys are 20 at time 0 and 40 at time 10, so time 5 gives 20 + (40 - 20) * 5 / 10 = 30.
  // Reading at time 0 would give 20 instead.
  instance->set_key("outputImpact", 10.0, {40.0});
  EXPECT_FLOAT_EQ(render(5.0).output.opacity.value, 30.0f);
}

TEST_F(ToolContexts, OutputWithoutItsSliderIsFullImpact) {
  ofx::OutputContext bare(editions::context_tools, 0, nullptr, nullptr);
  State in;
  // The maximum is set to 80, not the slider's usual 100, to show that the fallback is taken from
  // the record's own max and is not a constant.
  in.output.opacity.value = 10.0f;
  in.output.opacity.max = 80.0f;
  EXPECT_FLOAT_EQ(bare.update_state(in, OFX::RenderArguments{}).output.opacity.value, 80.0f);
  // The output tool has no switch to clear, so Disable All hands the State back with its opacity
  // still at 10.
  EXPECT_FLOAT_EQ(bare.disable_all(in, user_edit(), "allDisableButton").output.opacity.value, 10.0f);
}

TEST_F(ToolContexts, ExpandModeAndImpact) {
  set("colorMode", "Luma");
  EXPECT_EQ(render().expand.value.mode, MRVT_BlendingMode_Luma);

  ofx::FilmExpandContext bare(editions::context_tools, 0, nullptr, nullptr);
  State in;
  // Impact 0.3 and Luma are both away from the fallbacks. Without parameters the context writes
  // impact 1 and the normal mode over them.
  in.expand.value.impact = 0.3f;
  in.expand.value.mode = MRVT_BlendingMode_Luma;
  const State out = bare.update_state(in, OFX::RenderArguments{});
  EXPECT_FLOAT_EQ(out.expand.value.impact, 1.0f);
  EXPECT_EQ(out.expand.value.mode, MRVT_BlendingMode_Normal);
}

TEST_F(ToolContexts, VignetteCentreTurnsWithAHorizontalFilm) {
  set("vignettePosition", "0.5,0.2");
  struct Case {
    bool enabled;
    bool available;
    states::Overscan::FilmOrientation orientation;
    float x, y;
  };
  // The turn maps (x, y) to (y, -x): 0.5, 0.2 becomes 0.2, -0.5. It needs overscan enabled,
  // available and horizontal together; each of the other rows breaks one condition and keeps the
  // centre as entered.
  const Case cases[] = {
      {true, true, states::Overscan::horizontal, 0.2f, -0.5f},
      {true, true, states::Overscan::vertical, 0.5f, 0.2f},
      {false, true, states::Overscan::horizontal, 0.5f, 0.2f},
      {true, false, states::Overscan::horizontal, 0.5f, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << c.available << c.orientation);
    State in = effect->get_working_state();
    in.overscan.enabled = c.enabled;
    in.overscan.available = c.available;
    in.overscan.film_orientation = c.orientation;
    // The vignette context is called alone, so the overscan fields set by hand in the input are
    // what it sees. A full render would let the overscan context write them from its parameters.
    const State out = context(ofx::ContextSlot::vignette).update_state(in, OFX::RenderArguments{});
    EXPECT_FLOAT_EQ(out.vignette.position.coord.x, c.x);
    EXPECT_FLOAT_EQ(out.vignette.position.coord.y, c.y);
  }
  // Through the overscan context of the same render.
  set("overscanEnabled", "true");
  set("overscanOrientation", "Horizontal");
  // Now the overscan fields come from parameters. The turned centre exists in the State alone; the
  // position parameter keeps what the user entered, and repeated renders do not turn it again.
  EXPECT_FLOAT_EQ(render().vignette.position.coord.x, 0.2f);
  EXPECT_FLOAT_EQ(render().vignette.position.coord.y, -0.5f);

  // Without its parameters: switches and the interaction flag off, sliders and centre kept.
  ofx::VignetteContext bare(editions::context_tools, 0, nullptr, nullptr);
  State in;
  // Three flags are raised first so that switching them off is visible. The numbers below are
  // arbitrary values that must come through unchanged.
  in.vignette.enabled = in.vignette.mask_view.mode = in.vignette.position.in_progress = true;
  in.vignette.gradient.size.value = 12.0f;
  in.vignette.position.coord = {0.3f, 0.4f};
  in.vignette.opacity.value = 55.0f;
  in.vignette.mask_view.level = 0.5f;
  const State out = bare.update_state(in, OFX::RenderArguments{});
  EXPECT_FALSE(out.vignette.enabled || out.vignette.mask_view.mode || out.vignette.position.in_progress);
  EXPECT_FLOAT_EQ(out.vignette.gradient.size.value, 12.0f);
  EXPECT_FLOAT_EQ(out.vignette.position.coord.y, 0.4f);
  EXPECT_FLOAT_EQ(out.vignette.opacity.value, 55.0f);
  EXPECT_FLOAT_EQ(out.vignette.mask_view.level, 0.5f);
}

TEST_F(ToolContexts, OverscanFormatAndShapeLists) {
  const auto& repository = SimpleSingleton<overscan_repo>::Instance();
  std::vector<std::string> ids;
  // The repository lists bundles by number, while the selector stores their text ids, so each
  // number is looked up to get its id. The order is kept, because the parameter's list is compared
  // entry by entry.
  for (std::uint64_t id : repository.get_bundle_ids({})) ids.push_back(repository.get_patch_bundle(id)->id);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(instance->param("overscanGateSelector").enums, ids);
  EXPECT_EQ(value("overscanGateSelector"), "film_gates_academy_super_35mm_137");
  const auto& format = overscan_repo::get_patch_bundle(std::string("film_gates_academy_super_35mm_137"));
  // Both the lookup and its gates must hold something before they are used below, hence the fatal
  // assertion.
  ASSERT_TRUE(format && !format->gates.empty());
  std::vector<std::string> shapes;
  for (const auto& part : format->gates) shapes.push_back(part.state.id);
  EXPECT_EQ(instance->param("overscanGateShapeShapeSelector").enums, shapes);
  EXPECT_EQ(value("overscanGateShapeShapeSelector"), "film_gate_neat_normal");

  // The shape choice reaches the record; a user edit of the format rebuilds the shape list and
  // takes its first part again, and the record's id follows at once.
  set("overscanGateShapeShapeSelector", shapes.back());
  // The State is read without a render in between, so the value can only have got there through
  // the reaction to the edit.
  EXPECT_EQ(effect->get_working_state().overscan.gate_shape_id, shapes.back());
  const std::string other = ids.back();
  set("overscanGateSelector", other);
  const auto& definition = overscan_repo::get_patch_bundle(other);
  std::vector<std::string> other_shapes;
  for (const auto& part : definition->gates) other_shapes.push_back(part.state.id);
  // Shapes belong to a format: after the switch, the list must be that of the new format and the
  // old choice gives way to the first new shape. Keeping the old one could leave an id the new
  // format does not have.
  EXPECT_EQ(instance->param("overscanGateShapeShapeSelector").enums, other_shapes);
  EXPECT_EQ(value("overscanGateShapeShapeSelector"), other_shapes.front());
  EXPECT_EQ(effect->get_working_state().overscan.id, other);
  EXPECT_EQ(render().overscan.gate_shape_id, other_shapes.front());

  // The same edit as a plug-in edit changes nothing.
  const State before = effect->get_working_state();
  const State after = context(ofx::ContextSlot::overscan)
                          .changed_param(before, {OFX::eChangePluginEdit, 0.0, {1.0, 1.0}}, "overscanEnabled");
  EXPECT_EQ(after.overscan.enabled, before.overscan.enabled);
}

TEST_F(ToolContexts, OverscanChoicesAndTheCache) {
  set("overscanPerforationType", "OFF");
  set("overscanOrientation", "Horizontal");
  EXPECT_EQ(render().overscan.perforation_mode, states::Overscan::off);
  EXPECT_EQ(render().overscan.film_orientation, states::Overscan::horizontal);
  // The generation comes from a free function and not from this instance, so the test compares
  // with a starting value and does not expect a fixed number.
  const std::uint64_t start = ofx::overscan_cache_generation();
  set("overscanEnabled", "true");
  // Switching overscan on leaves the generation as it is; switching it off by a user edit raises
  // it by exactly one. The enabled field follows both edits without a render.
  EXPECT_EQ(ofx::overscan_cache_generation(), start);
  EXPECT_TRUE(effect->get_working_state().overscan.enabled);
  set("overscanEnabled", "false");
  EXPECT_EQ(ofx::overscan_cache_generation(), start + 1);
  EXPECT_FALSE(effect->get_working_state().overscan.enabled);
  // Disable All switches it off without dropping the cache.
  set("overscanEnabled", "true");
  ASSERT_EQ(instance->press("allDisableButton"), kOfxStatOK);
  EXPECT_EQ(value("overscanEnabled"), "false");
  EXPECT_FALSE(effect->get_working_state().overscan.enabled);
  EXPECT_EQ(ofx::overscan_cache_generation(), start + 1);
}

TEST_F(ToolContexts, ChoiceIndicesOutsideTheirListsKeepTheField) {
  // As a project saved by another build could bring them: each field keeps what it held.
  set("cc_Selector", "SG96, R0 (Tovik Lab)");
  set("sizeSelector", "Normal (33x33x33)");
  set("colorMode", "Luma");
  set("overscanPerforationType", "OFF");
  set("overscanOrientation", "Horizontal");
  // This render puts valid choices into the State first. Without it, the checks below could not
  // tell a kept field from one that still has its default.
  render();
  for (const char* name :
       {"cc_Selector", "sizeSelector", "colorMode", "overscanPerforationType", "overscanOrientation"}) {
    // A key writes the raw index, which the text of an option could not do. The lists have two or
    // three entries, so 7 lies outside every one of them; the key sits at time 0, the time of the
    // render.
    instance->set_key(name, 0.0, {7.0});
  }
  const State& s = render();
  // Chart 1 is the second entry, chosen before the bad index came in. Clamping to the last entry
  // would give 2 and resetting would give 0.
  EXPECT_EQ(s.color_checker.chart, 1);
  EXPECT_EQ(s.export_options.options.resolution, CLutCubeOutput::Options::normal);
  EXPECT_EQ(s.expand.value.mode, MRVT_BlendingMode_Luma);
  EXPECT_EQ(s.overscan.perforation_mode, states::Overscan::off);
  EXPECT_EQ(s.overscan.film_orientation, states::Overscan::horizontal);
}

TEST_F(ToolContexts, DisableAllClearsTheSwitchesOfItsTools) {
  for (const char* name :
       {"filmCompressionGroupEnabled", "expandEnabled", "printCorrectionEnabled", "colorHeadEnabled", "profileEnabled",
        "developerEnabled", "vignetteEnabled", "overscanEnabled", "blurEnabled", "cc_Enabled"}) {
    set(name, "true");
  }
  // The render brings the switches into the State, so the flags found off after the button were on
  // before it.
  render();
  ASSERT_EQ(instance->press("allDisableButton"), kOfxStatOK);
  for (const char* name : {"filmCompressionGroupEnabled", "expandEnabled", "printCorrectionEnabled", "colorHeadEnabled",
                           "profileEnabled", "developerEnabled", "vignetteEnabled", "overscanEnabled"}) {
    EXPECT_EQ(value(name), "false") << name;
  }
  // Blur and colour checker keep their switches.
  EXPECT_EQ(value("blurEnabled"), "true");
  EXPECT_EQ(value("cc_Enabled"), "true");

  // Cleared at once in the State: film, developer, print, colour head, toning, vignette, overscan.
  const State& now = effect->get_working_state();
  // Toning has no switch of its own in the list above and goes off together with the colour head.
  for (const bool on : {now.film.enabled, now.input.developer.enabled, now.print.enabled, now.print.color_head.enabled,
                        now.print.toning.enabled, now.vignette.enabled, now.overscan.enabled}) {
    EXPECT_FALSE(on);
  }
  // Compression and expand follow at the next render, which reads their switches.
  EXPECT_TRUE(now.film_compression.enabled);
  EXPECT_TRUE(now.expand.enabled);
  // The checks on compression and expand have to stand before this call, because it updates the
  // very State they read.
  const State& next = render();
  EXPECT_FALSE(next.film_compression.enabled);
  EXPECT_FALSE(next.expand.enabled);
  EXPECT_TRUE(next.blur.enabled);
  EXPECT_TRUE(next.color_checker.enabled);
}

TEST_F(ToolContexts, PrintSelectorWithoutUserProfiles) {
  // The ids and the captions below are parallel lists: the entry at one position in enums is shown
  // under the option at the same position.
  EXPECT_EQ(instance->param("printProfileList").enums,
            (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
  EXPECT_EQ(instance->param("printProfileList").options,
            (std::vector<std::string>{"Linear", "Cineon Film Log", "Kodak Endura Glossy Paper"}));
  EXPECT_FALSE(enabled("printIndexISO"));
  // The button is described as hidden and shown on the instance while there is no user profile to
  // choose.
  EXPECT_FALSE(instance->param("printDownloadButton").secret);
  EXPECT_EQ(value("printProfileList"), "linear");
  EXPECT_EQ(render().print.print_media.profile.id, "linear");

  // Selecting a built-in entry leaves the white target disabled.
  set("printProfileList", "cineon:film-log");
  EXPECT_FALSE(enabled("printIndexISO"));
  EXPECT_EQ(render().print.print_media.profile.id, "cineon:film-log");
}

TEST_F(ToolContexts, ColourHeadGang) {
  set("slideColorHeadYellow", "12");
  set("slideColorHeadCyan", "-8");
  // Gang on resets the three filters to their defaults.
  set("colorHeadGang", "true");
  // The values 12 and -8 entered before are dropped. This differs from the blur gang, which leaves
  // differing radii alone when it is turned on.
  for (const char* name : {"slideColorHeadYellow", "slideColorHeadMagenta", "slideColorHeadCyan"})
    EXPECT_EQ(value(name), "0") << name;
  set("slideColorHeadCyan", "20");
  EXPECT_EQ(value("slideColorHeadYellow"), "20");
  EXPECT_EQ(value("slideColorHeadMagenta"), "20");
  // A plug-in edit does not propagate.
  effect->changedParam({OFX::eChangePluginEdit, 0.0, {1.0, 1.0}}, "slideColorHeadYellow");
  set("colorHeadGang", "false");
  set("slideColorHeadMagenta", "5");
  // Yellow stays at the 20 it took from the gang while magenta goes to 5 alone, which shows that
  // switching the gang off moves nothing back.
  EXPECT_EQ(value("slideColorHeadYellow"), "20");

  set("colorHeadEnabled", "true");
  const State& s = render();
  EXPECT_TRUE(s.print.color_head.enabled);
  // One switch drives two records: the colour head and the toning.
  EXPECT_TRUE(s.print.toning.enabled);
  EXPECT_FLOAT_EQ(s.print.color_head.magenta.value, 5.0f);
  EXPECT_FLOAT_EQ(s.print.color_head.cyan.value, 20.0f);
}

TEST_F(ToolContexts, FilmSelectorOnAnEmptyStorage) {
  EXPECT_EQ(instance->param("profileList").enums, std::vector<std::string>{"update_profiles"});
  EXPECT_EQ(instance->param("profileList").options, std::vector<std::string>{"Update Profiles"});
  EXPECT_EQ(instance->param("profileList").prop(kOfxParamPropHint), "Check updates to download profiles");
  // The placeholder fills an otherwise empty list but is no profile, so the selector is disabled
  // and the download button is shown in its place.
  EXPECT_FALSE(enabled("profileList"));
  EXPECT_FALSE(instance->param("filmDownloadButton").secret);
  // A refresh (after the fetcher) with the storage still empty keeps the one placeholder.
  context(ofx::ContextSlot::film_profile).update_selectors(State{}, user_edit(), "filmDownloadButton");
  EXPECT_EQ(instance->param("profileList").enums, std::vector<std::string>{"update_profiles"});
  // The placeholder's id has no stored profile behind it, and the render has to say so.
  EXPECT_FALSE(render().film.profile.is_exist);
}

TEST_F(ToolContexts, ButtonsStartTheBundleApplications) {
  const fs::path record = scratch_dir() / "apps.jsonl";
  // A record left by an earlier run would add its lines to the count below.
  fs::remove(record);
  // The variable names the file in which the started applications leave one JSON object per line.
  // It is set before the first press and removed after the last, so that other tests of the
  // process do not write there.
  setenv("MORVANTA_APP_RECORD", record.c_str(), 1);
  const PresetNameLock preset_names;
  for (const char* button : {"exportButton", "filmDownloadButton", "printDownloadButton"}) {
    ASSERT_EQ(instance->press(button), kOfxStatOK) << button;
  }
  unsetenv("MORVANTA_APP_RECORD");
  std::vector<nlohmann::json> calls;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) calls.push_back(nlohmann::json::parse(line));
  // Fatal, because the lines below index into the calls. Their order is that of the presses:
  // export, film download, print download.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["app"], "LutGenerator");
  EXPECT_EQ(calls[0]["status"], 0);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(calls[i]["app"], "ProfileFetcher");
    // This word carries the print media, so the fetcher is not told to leave it out.
    const auto arguments = calls[i]["arguments"].get<std::vector<std::string>>();
    EXPECT_EQ(arguments.back(), "--scale-mode-off");
  }
}

// ------------------------------------------------------------------------------------------
// Storages with profiles: the containers of other editions, filled before their instance is
// created (the read-only storages of the factories open the files when they appear).

namespace {

// Each test has a container of its own, so parallel test processes never write one database.
class WithProfiles : public ToolContexts {
 protected:
  // The base constructor has loaded the plug-in by now, but the instance is only created in SetUp,
  // so the container is filled in time. Its name must be the one that belongs to the edition at
  // this index.
  WithProfiles(std::size_t index, const char* container) : ToolContexts(index) { fill(container); }

  static void fill(const char* container) {
    // The writer opens the container for reading and writing and lives only until the end of this
    // function, so it is gone before the instance is created.
    platform::User writer(container, platform::UserHolder::default_root, true, platform::UserHolder::read_write);
    common::profile::ProfileInfo film;
    film.id = "kodak-vision3-250d";
    film.caption = "Kodak Vision3 250D";
    film.local_path = "LUTs/film/kodak-vision3-250d";
    // put_profile returns a value that is true on failure, so false is the good result.
    EXPECT_FALSE(writer.get_film_storage()->put_profile(film));
    film.id = "fuji-eterna-500";
    film.caption = "Fuji Eterna 500";
    EXPECT_FALSE(writer.get_film_storage()->put_profile(film));
    common::profile::ProfileInfo print;
    print.id = "user-print";
    print.caption = "User Print";
    print.local_path = "LUTs/print/user-print";
    EXPECT_FALSE(writer.get_print_storage()->put_profile(print));
  }
};

class WithFilmProfiles : public WithProfiles {
 protected:
  WithFilmProfiles() : WithProfiles(editions::open, "test.tools.open") {}
};

class WithPrintProfiles : public WithProfiles {
 protected:
  WithPrintProfiles() : WithProfiles(editions::blur_only_open, "test.tools.blur_only_open") {}
};

}  // namespace

TEST_F(WithFilmProfiles, FilmSelectorKeepsAStaleChoiceAndDropsKeysOnChange) {
  // The selector lists the profiles in the order in which they were stored.
  EXPECT_EQ(instance->param("profileList").enums, (std::vector<std::string>{"kodak-vision3-250d", "fuji-eterna-500"}));
  EXPECT_TRUE(enabled("profileList"));
  EXPECT_TRUE(instance->param("profileList").secret == false);
  EXPECT_TRUE(instance->param("filmDownloadButton").secret);
  EXPECT_EQ(value("profileList"), "kodak-vision3-250d");

  // A choice no longer in the storage is kept; the default is the standard film.
  set("profileList", "fuji-eterna-500");
  instance->set_key("profileList", 3.0, {0.0});
  // The key proves there was something to drop: the next user edit must leave the parameter with a
  // single plain value, as it is described without animation.
  EXPECT_EQ(instance->key_count("profileList"), 1u);
  set("profileList", "fuji-eterna-500");
  EXPECT_EQ(instance->key_count("profileList"), 0u);
  EXPECT_EQ(instance->param("profileList").default_text, "kodak-vision3-250d");
}

TEST_F(WithPrintProfiles, UserPrintProfileEnablesTheWhiteTarget) {
  // The list is rebuilt from the storage by the next refresh (as after a download).
  context(ofx::ContextSlot::film_print).update_selectors(State{}, user_edit(), "printDownloadButton");
  const auto enums = instance->param("printProfileList").enums;
  // The stored profile is placed between the film-log entry and the paper, not appended at the
  // end.
  EXPECT_EQ(enums, (std::vector<std::string>{"linear", "cineon:film-log", "user-print", "kodak:endura-glossy:paper"}));
  EXPECT_TRUE(instance->param("printDownloadButton").secret);
  set("printIndexISO", "1.5");
  set("printProfileList", "user-print");
  EXPECT_TRUE(enabled("printIndexISO"));
  // Choosing the user profile enables the white target and also puts it back to 0, so the 1.5 set
  // for the previous profile does not carry over.
  EXPECT_EQ(value("printIndexISO"), "0");
  set("printProfileList", "linear");
  EXPECT_FALSE(enabled("printIndexISO"));

  // A stored profile that is no longer offered falls back to the first entry.
  set("printProfileList", "user-print");
  SimpleSingleton<Settings::Main::Print::film_print_list>::Instance().reload();
  // The cast to a reference throws if the slot holds another kind of context. With false, the
  // selector is rebuilt without offering the stored profile again, which is how the current choice
  // becomes stale.
  dynamic_cast<ofx::FilmPrintContext&>(context(ofx::ContextSlot::film_print)).update_profile_selector(false);
  EXPECT_EQ(value("printProfileList"), "linear");
  EXPECT_FALSE(enabled("printIndexISO"));
  EXPECT_EQ(render().print.print_media.profile.id, "linear");
}

TEST_F(WithPrintProfiles, ARenderNeverCopiesAHalfBuiltPrintList) {
  auto& print = dynamic_cast<ofx::FilmPrintContext&>(context(ofx::ContextSlot::film_print));
  print.update_profile_selector(true);
  auto& list = SimpleSingleton<Settings::Main::Print::film_print_list>::Instance();
  ASSERT_EQ(list.get_profiles().size(), 4u);
  std::atomic<bool> done{false};
  // A plain counter is enough: only the reader writes it, and this thread reads it after the join.
  std::size_t short_reads = 0;
  std::thread reader([&] {
    while (!done) {
      // The full list has four entries, three built in and one stored. A rebuild that emptied the
      // shared list and filled it in place would let this thread see fewer.
      if (list.get_profiles().size() != 4u) ++short_reads;
    }
  });
  // Repeated rebuilds give the reader many chances to meet one halfway. The flag is raised only
  // afterwards, so reading goes on throughout.
  for (int i = 0; i < 200; ++i) print.update_profile_selector(true);
  done = true;
  reader.join();
  EXPECT_EQ(short_reads, 0u);
}

// ------------------------------------------------------------------------------------------

namespace {
class EveryTool : public ToolContexts {
 protected:
  EveryTool() : ToolContexts(editions::every) {}
};
}  // namespace

// Unlike the tests that only update the State, this one sends an image through the whole render
// with the tools switched on together, and a good status has to come without any host message.
TEST_F(EveryTool, RendersWithEachToolEnabledFromItsParameters) {
  for (const char* name :
       {"filmCompressionGroupEnabled", "expandEnabled", "printCorrectionEnabled", "colorHeadEnabled", "profileEnabled",
        "developerEnabled", "vignetteEnabled", "overscanEnabled", "blurEnabled", "cc_Enabled"}) {
    set(name, "true");
  }
  set("outputImpact", "80");
  const host::FloatImage source = host::make_chart(64, 48);
  host::FloatImage output;
  ASSERT_EQ(instance->render(source, output, 0, 0, false), kOfxStatOK);
  EXPECT_TRUE(loaded.host.messages().empty());
  ASSERT_EQ(output.pixels.size(), source.pixels.size());

  // The frame's State carries every tool switched on by its parameter.
  const State s = effect->copy_render_state();
  for (const bool on : {s.film_compression.enabled, s.expand.enabled, s.print.enabled, s.print.color_head.enabled,
                        s.print.toning.enabled, s.film.enabled, s.input.developer.enabled, s.vignette.enabled,
                        s.overscan.enabled, s.blur.enabled, s.color_checker.enabled}) {
    EXPECT_TRUE(on);
  }
  for (const bool available :
       {s.film_compression.available, s.expand.available, s.print.available, s.print.color_head.available,
        s.print.print_media.available, s.film.available, s.vignette.available, s.overscan.available, s.output.available,
        s.blur.available, s.color_checker.available}) {
    EXPECT_TRUE(available);
  }
  EXPECT_FLOAT_EQ(s.output.opacity.value, 80.0f);
}
