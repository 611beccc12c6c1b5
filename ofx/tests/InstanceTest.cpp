// The effect instance: contexts and availability flags, precision, parameter changes.
#include "PluginTestSupport.h"

#include <morvanta/ofx/InputContext.h>
#include <morvanta/ofx/MonitorColorsContext.h>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

// Loads the plug-in into a test host without colour management, creates one instance, and checks
// both sides of it: the parameter values the host holds and the state of the effect object behind
// them. Tests edit through the host instance, then read back through value_text or state(). Some
// checks rely on the edit alone to refresh the working state; others call update_state first, as a
// render would. The fixture owns the load and the instance, while the effect pointer is borrowed
// and is good only until the instance is destroyed. A separate test at the end repeats the setup
// with a colour-managed host.
class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded leaves this status at failed when the load itself fails, so this one check covers
    // both loading and describing in the filter context.
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    instance = loaded.create();
    ASSERT_TRUE(instance);
    effect = effect_of(*instance);
    ASSERT_NE(effect, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and then there may be no instance to destroy.
    if (instance) {
      EXPECT_EQ(instance->destroy(), kOfxStatOK);
    }
  }
  const State& state() const { return effect->get_working_state(); }

  // Declared before the instance so that it is destructed after it: the destructor of Loaded
  // unloads the plug-in, which must outlive its instances.
  Loaded loaded;
  std::unique_ptr<host::Instance> instance;
  ofx::Interaction* effect = nullptr;
};

}  // namespace

TEST_F(InstanceTest, AvailabilityFollowsTheToolWord) {
  const State& s = state();
  // Present in this edition: the input tool with its camera part, and the false colours.
  EXPECT_TRUE(s.input.available);
  EXPECT_TRUE(s.input.enabled);
  EXPECT_TRUE(s.input.camera.available);
  EXPECT_TRUE(s.output.false_colors.available);
  // Not present.
  EXPECT_FALSE(s.input.ca_reduction.available);
  EXPECT_FALSE(s.input.developer.available);
  // output.available is false here although output.false_colors.available is true above: a group's
  // flag says nothing about its parts.
  for (const bool available :
       {s.film.available, s.film_compression.available, s.expand.available, s.print.available,
        s.print.color_head.available, s.print.print_media.available, s.grain.available, s.halation.available,
        s.bloom.available, s.vignette.available, s.film_breath.available, s.gate_weave.available,
        s.film_damage.available, s.overscan.available, s.output.available, s.blur.available,
        s.color_checker.available}) {
    EXPECT_FALSE(available);
  }
  // Never written: keeps its default.
  EXPECT_TRUE(s.output.clipping_colors.available);
}

TEST_F(InstanceTest, ContextsInProcessingOrder) {
  const auto& contexts = effect->get_contexts();
  // Absent tools keep an empty slot, so positions are fixed. This check must stop the test,
  // because the lines below index into the list.
  ASSERT_EQ(contexts.size(), ofx::context_slot_count);
  std::size_t present = 0;
  for (const auto& c : contexts) present += c ? 1 : 0;
  EXPECT_EQ(present, 2u);
  // A dynamic_cast of an empty slot gives null too, so this also proves the slot is filled. With
  // the count of two, the slots other than the first and index 15 must be empty.
  EXPECT_NE(dynamic_cast<ofx::InputContext*>(contexts.front().get()), nullptr);
  // Monitor colours come after every film tool, before output and export.
  EXPECT_NE(dynamic_cast<ofx::MonitorColorsContext*>(contexts[15].get()), nullptr);
}

TEST_F(InstanceTest, PrecisionChoice) {
  EXPECT_TRUE(effect->get_precision());
  EXPECT_TRUE(state().input.precision_half);
  // No update_state call follows: the edit alone must bring the new precision into both the effect
  // and the input state.
  instance->set_user_value("precisionComputation", "normal");
  EXPECT_FALSE(effect->get_precision());
  EXPECT_FALSE(state().input.precision_half);
  instance->set_user_value("precisionComputation", "half");
  EXPECT_TRUE(state().input.precision_half);
}

TEST_F(InstanceTest, FalseColoursAndClippingExcludeEachOther) {
  struct Case { const char* first; const char* second; };
  for (const Case c : {Case{"falseColorEnabled", "clippingColorsEnabled"},
                       Case{"clippingColorsEnabled", "falseColorEnabled"}}) {
    SCOPED_TRACE(c.second);
    instance->set_user_value(c.first, "true");
    // Without this check, a first switch that never went on would make the "false" expected below
    // pass for the wrong reason.
    ASSERT_EQ(instance->value_text(c.first), "true");
    instance->set_user_value(c.second, "true");
    EXPECT_EQ(instance->value_text(c.second), "true");
    EXPECT_EQ(instance->value_text(c.first), "false");
    // Leaves both switches off, so that the second order starts from the same point as the first.
    instance->set_user_value(c.second, "false");
  }
  // The render state follows at the next render.
  instance->set_user_value("falseColorEnabled", "true");
  OFX::RenderArguments args{};
  effect->update_state(args);
  EXPECT_TRUE(state().output.false_colors.enabled);
  EXPECT_FALSE(state().output.clipping_colors.enabled);
  EXPECT_TRUE(state().output.false_colors.scale_enabled);
}

TEST_F(InstanceTest, TurningOneSwitchOffAlsoClearsTheOther) {
  // Both on, as a project could bring them: no user edit, so both stay.
  instance->set_key("falseColorEnabled", 0, {1});
  // set_key writes the value without the user-edit path, so the exclusion does not run. The keys
  // sit at time 0, the time of the zeroed render arguments below.
  instance->set_key("clippingColorsEnabled", 0, {1});
  OFX::RenderArguments args{};
  effect->update_state(args);
  EXPECT_TRUE(state().output.false_colors.enabled);
  EXPECT_TRUE(state().output.clipping_colors.enabled);
  instance->set_user_value("falseColorEnabled", "false");
  // The edit clears the partner whichever way the switch goes: turning on does so in the test
  // above, turning off does so here.
  EXPECT_EQ(instance->value_text("clippingColorsEnabled"), "false");
}

TEST_F(InstanceTest, DisableAllOnlyOnAUserEdit) {
  instance->set_user_value("clippingColorsEnabled", "true");
  // A plug-in edit of the button does nothing but the common steps.
  OFX::InstanceChangedArgs plugin_edit{OFX::eChangePluginEdit, 0.0, {1.0, 1.0}};
  // Called on the effect directly, because press below goes the host's way and counts as a user
  // edit.
  effect->changedParam(plugin_edit, "allDisableButton");
  EXPECT_EQ(instance->value_text("clippingColorsEnabled"), "true");

  ASSERT_EQ(instance->press("allDisableButton"), kOfxStatOK);
  EXPECT_EQ(instance->value_text("clippingColorsEnabled"), "false");
  EXPECT_EQ(instance->value_text("falseColorEnabled"), "false");
  EXPECT_FALSE(state().output.clipping_colors.enabled);
  EXPECT_FALSE(state().output.false_colors.enabled);
  EXPECT_FALSE(state().input.ca_reduction.enabled);
}

TEST_F(InstanceTest, InputValuesReachTheState) {
  struct Case { double exposure; float compensation; };
  // The state holds a quarter of the exposure value: 1.0 gives 0.25 and -3.0 gives -0.75. Zero
  // comes last to show that an earlier compensation does not linger. Temperature and tint arrive
  // unscaled.
  for (const Case c : {Case{1.0, 0.25f}, Case{-3.0, -0.75f}, Case{0.0, 0.0f}}) {
    instance->set_user_value("cameraExposureComp", std::to_string(c.exposure));
    instance->set_user_value("inputTemperature", "-40");
    instance->set_user_value("inputTint", "12.5");
    OFX::RenderArguments args{};
    effect->update_state(args);
    EXPECT_FLOAT_EQ(state().input.camera.exposure.compensation, c.compensation);
    EXPECT_FLOAT_EQ(state().input.white_balance.temperature.value, -40.0f);
    EXPECT_FLOAT_EQ(state().input.white_balance.tint.value, 12.5f);
  }
  // Without the defringe tool its amount and switch are forced off; the space is the one option.
  EXPECT_FLOAT_EQ(state().input.ca_reduction.amount.value, 0.0f);
  EXPECT_FALSE(state().input.ca_reduction.enabled);
  EXPECT_EQ(state().input.space.id, "aces_linear");
  EXPECT_EQ(state().input.reference_space.id, "rec_709_g22");
  EXPECT_TRUE(state().film.compression_enabled);
}

TEST_F(InstanceTest, AfterAnyChangeTheWorkingStateEqualsTheRenderState) {
  instance->set_user_value("inputTint", "30");
  // The edit must have reached both states by now, since nothing here calls update_state.
  const State render = effect->copy_render_state();
  EXPECT_EQ(render.input.white_balance.tint.value, state().input.white_balance.tint.value);
  EXPECT_EQ(render.output.false_colors.enabled, state().output.false_colors.enabled);
}

TEST_F(InstanceTest, ActionsThatNeedNoImage) {
  // A start value that is no valid answer, so a call that returns OK without writing the space is
  // caught.
  std::string space = "unchanged";
  EXPECT_EQ(instance->output_colourspace({}, space), kOfxStatOK);
  EXPECT_EQ(space, "OfxColourspace_Source");
  EXPECT_EQ(instance->output_colourspace({"ACEScct", "ofx_scene_log"}, space), kOfxStatOK);
  EXPECT_EQ(space, "OfxColourspace_Source");
  // Without colour management no preferred space is asked for (nothing set: the default reply).
  EXPECT_EQ(instance->clip_preferences(), kOfxStatReplyDefault);
  EXPECT_TRUE(instance->clip_strings("Source", kOfxImageClipPropPreferredColourspaces).empty());
  EXPECT_EQ(instance->set_allocated_vram(1024.0, nullptr, true), kOfxStatReplyDefault);
}

// Not a fixture test, because the fixture loads its host without colour management. The same input
// state that reads aces_linear there must read aces_cct_ap1 here.
TEST(InstanceColourManaged, AsksForACEScct) {
  Loaded loaded(managed_host());
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  auto instance = loaded.create();
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->clip_preferences(), kOfxStatOK);
  EXPECT_EQ(instance->clip_strings("Source", kOfxImageClipPropPreferredColourspaces),
            std::vector<std::string>{"ACEScct"});
  const ofx::Interaction* effect = effect_of(*instance);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->get_working_state().input.space.id, "aces_cct_ap1");
  // No TearDown does this here, and it has to happen before loaded goes out of scope and unloads
  // the plug-in.
  EXPECT_EQ(instance->destroy(), kOfxStatOK);
}
