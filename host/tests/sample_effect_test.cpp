// The support layer end to end: the sample effect, built on it, loaded by the test host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "../src/Properties.h"
#include "TestSupport.h"
#include "ofxColour.h"

namespace morvanta::host {
namespace {

using testing::Sample;

// End-to-end tests that load the sample effect into the test host and check what crosses the
// plug-in boundary: descriptions, nested parameter edits, rendered pixels, messages, host
// extension properties and statuses. Most tests build a Sample, which loads the bundle and offers
// the host and an instance, then drive the instance with user edits, presses or raw actions.
// Results are read back from the host's records, so several tests clear those records before the
// step they count. Where loading or describing itself is tested, a Host is built by hand from a
// HostConfig and taken through open, load and describe in that order.
const ParamInfo* find(const std::vector<ParamInfo>& params, const std::string& name) {
  for (const auto& p : params)
    if (p.name == name) return &p;
  return nullptr;
}

TEST(SampleEffect, DescribesEveryParameterKindAndItsCapabilities) {
  Sample s;
  ASSERT_TRUE(s.instance);
  const Description& d = s.host.description(0);
  EXPECT_EQ(d.label, "Sample");
  EXPECT_EQ(d.version, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(d.contexts, (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(d.depths, std::vector<std::string>{kOfxBitDepthFloat});
  EXPECT_EQ(d.cuda_render, "true");
  EXPECT_EQ(d.cuda_stream, "true");
  EXPECT_EQ(d.render_thread_safety, kOfxImageEffectRenderFullySafe);
  EXPECT_FALSE(d.host_frame_threading);
  EXPECT_FALSE(d.supports_tiles);
  EXPECT_EQ(d.clips, (std::vector<std::string>{"Source", "Output"}));

  // Covers the visible parameters plus the hidden note. The hidden test buttons and "raiseKind"
  // are left out, so adding another of those does not break this test.
  const std::pair<const char*, const char*> kinds[] = {
      {"Controls", kOfxParamTypePage},   {"main", kOfxParamTypeGroup},        {"gain", kOfxParamTypeDouble},
      {"offset", kOfxParamTypeDouble2D}, {"steps", kOfxParamTypeInteger},     {"invert", kOfxParamTypeBoolean},
      {"channel", kOfxParamTypeChoice},  {"mode", kOfxParamTypeStrChoice},    {"note", kOfxParamTypeString},
      {"tint", kOfxParamTypeRGBA},       {"reset", kOfxParamTypePushButton},
  };
  for (const auto& [name, type] : kinds) {
    const ParamInfo* p = find(d.params, name);
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->type, type) << name;
  }
  const ParamInfo* gain = find(d.params, "gain");
  EXPECT_EQ(gain->label, "Gain");
  EXPECT_EQ(gain->parent, "main");
  // Defaults are compared as text: a whole number has no decimal part, and several components are
  // joined by commas.
  EXPECT_EQ(gain->default_text, "1");
  EXPECT_EQ(find(d.params, "tint")->default_text, "1,1,1,1");
  EXPECT_EQ(find(d.params, "channel")->options, (std::vector<std::string>{"All", "Red", "Green", "Blue"}));
  // For a string choice, enums holds the stored keys and options the labels shown to the user.
  EXPECT_EQ(find(d.params, "mode")->enums, (std::vector<std::string>{"multiply", "add"}));
  EXPECT_EQ(find(d.params, "mode")->options, (std::vector<std::string>{"Multiply", "Add"}));
  EXPECT_TRUE(find(d.params, "note")->secret);
  // Instances start at the defaults.
  EXPECT_EQ(s.instance->value_text("gain"), "1");
  EXPECT_EQ(s.instance->value_text("mode"), "multiply");
  EXPECT_EQ(s.instance->value_text("invert"), "false");
}

TEST(SampleEffect, PluginEditsAreAnsweredWithNestedInstanceChanges) {
  Sample s;
  ASSERT_TRUE(s.instance);
  ASSERT_EQ(s.instance->set_user_value("gain", "3"), kOfxStatOK);
  // A gain of 3 is below the effect's warning limit and is a user edit, so the effect answers
  // nothing and only the edit itself is recorded.
  ASSERT_EQ(s.instance->changes().size(), 1u);
  // Without this, the count of 3 below would include the first edit.
  s.instance->clear_changes();

  ASSERT_EQ(s.instance->press("reset"), kOfxStatOK);
  const auto& c = s.instance->changes();
  ASSERT_EQ(c.size(), 3u);
  // Recorded when sent: the user's press, the effect's reset of gain inside it, and the
  // effect's note written while it handled its own edit.
  EXPECT_EQ(c[0].name, "reset");
  EXPECT_EQ(c[0].reason, kOfxChangeUserEdited);
  // Depth counts how many changes are still being handled when a new one is sent: the press is 0,
  // the gain reset inside it 1, and the note written inside that 2.
  EXPECT_EQ(c[0].depth, 0);
  EXPECT_EQ(c[1].name, "gain");
  EXPECT_EQ(c[1].reason, kOfxChangePluginEdited);
  EXPECT_EQ(c[1].depth, 1);
  EXPECT_EQ(c[2].name, "note");
  EXPECT_EQ(c[2].depth, 2);
  for (const auto& r : c) EXPECT_EQ(r.status, kOfxStatOK) << r.name;
  EXPECT_EQ(s.instance->value_text("gain"), "1");
  EXPECT_EQ(s.instance->value_text("note"), "gain reset by the effect");
}

TEST(SampleEffect, InstancesRebuildOptionsAndEditKeys) {
  Sample s;
  ASSERT_TRUE(s.instance);
  ASSERT_EQ(s.instance->press("options"), kOfxStatOK);
  // The effect writes the first label, the number of channel options and the number of mode
  // options into the note.
  EXPECT_EQ(s.instance->string_value("note"), "Deselect 3 1");
  EXPECT_EQ(s.instance->param("channel").options, (std::vector<std::string>{"Deselect", "Cyan", "Magenta"}));
  EXPECT_EQ(s.instance->param("channel").default_text, "0");
  // The value is an index into the rebuilt list, so 2 is "Magenta".
  EXPECT_EQ(s.instance->value_text("channel"), "2");
  EXPECT_EQ(s.instance->param("mode").enums, std::vector<std::string>{"screen"});
  EXPECT_EQ(s.instance->value_text("mode"), "screen");

  ASSERT_EQ(s.instance->press("keys"), kOfxStatOK);
  // In order: the index found forwards from time 5, the near search's miss, the key count, the
  // value at 5 between 1 and 3, and the count after deletion.
  EXPECT_EQ(s.instance->string_value("note"), "1 -1 2 2.000000 0");
  EXPECT_EQ(s.instance->key_count("gain"), 0u);
}

// A 3 by 2 picture whose pixels are all alike but one. The values are exact in binary, and alpha
// differs from 1 so that a change to it would show.
FloatImage small_source() {
  FloatImage img(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      float* p = img.at(x, y);
      p[0] = 0.25f;
      p[1] = 0.5f;
      p[2] = 0.75f;
      p[3] = 0.5f;
    }
  img.at(2, 1)[0] = 1.0f;  // one pixel apart, to catch row or column mix-ups
  return img;
}

// Parameter edits as a user would type them, with the RGBA expected at pixel (0, 0) of
// small_source().
struct RenderCase {
  std::vector<std::pair<std::string, std::string>> sets;
  float expected[4];
};

const RenderCase kRenderCases[] = {
    {{}, {0.25f, 0.5f, 0.75f, 0.5f}},
    {{{"gain", "2"}}, {0.5f, 1.0f, 1.5f, 0.5f}},
    {{{"gain", "2"}, {"channel", "Red"}}, {0.5f, 0.5f, 0.75f, 0.5f}},
    {{{"gain", "1.5"}, {"mode", "add"}}, {0.75f, 1.0f, 1.25f, 0.5f}},
    {{{"tint", "1,0.5,2,1"}, {"offset", "0.25,-0.25"}}, {0.5f, 0.0f, 1.5f, 0.5f}},
    {{{"steps", "2"}, {"invert", "true"}}, {0.5f, 0.5f, 0.0f, 0.5f}},
};

// Both memory paths must give the same numbers, so they share this check. A failed ASSERT leaves
// only this helper, and with it the remaining cases.
void check_render(bool cuda) {
  for (const auto& rc : kRenderCases) {
    // A fresh sample for each case, since edits from one case would otherwise carry over to the
    // next.
    Sample s;
    ASSERT_TRUE(s.instance);
    for (const auto& [name, value] : rc.sets) ASSERT_EQ(s.instance->set_user_value(name, value), kOfxStatOK);
    FloatImage source = small_source(), output;
    ASSERT_EQ(s.instance->render(source, output, 0, 0, cuda), kOfxStatOK);
    ASSERT_EQ(output.width, 3);
    ASSERT_EQ(output.height, 2);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(output.at(0, 0)[i], rc.expected[i], 1e-6) << i;
    // The one different pixel stays where it was.
    EXPECT_NE(output.at(2, 1)[0], output.at(0, 1)[0]);
    EXPECT_NEAR(output.at(1, 1)[0], rc.expected[0], 1e-6);
    // Each image the effect fetched must have been released by the end of the render.
    EXPECT_EQ(s.instance->outstanding_images(), 0u);
  }
}

TEST(SampleEffect, RendersFromHostMemory) { check_render(false); }

TEST(SampleEffect, RendersFromCudaMemoryOnTheHostStream) {
  // Skipped, not passed, when the build has no CUDA layer to run on.
  if (!testing::with_cuda()) GTEST_SKIP() << "built without the CPU CUDA layer";
  check_render(true);
}

TEST(SampleEffect, RenderReadsAnimatedValuesAtTheFrameTime) {
  Sample s;
  ASSERT_TRUE(s.instance);
  // Gain runs in a straight line from 1 to 3 over ten frames, so frames 4, 5 and 6 have 1.8, 2.0
  // and 2.2. A render that read the value once, or at the wrong time, would give equal or shifted
  // reds.
  s.instance->set_key("gain", 0, {1.0});
  s.instance->set_key("gain", 10, {3.0});
  EXPECT_EQ(s.instance->key_count("gain"), 2u);
  EXPECT_DOUBLE_EQ(s.instance->value_at("gain", 5)[0], 2.0);
  FloatImage source = small_source(), output;
  std::vector<float> reds;
  // The callback runs once for each frame from 4 to 6, both ends included, which gives the three
  // values.
  ASSERT_EQ(s.instance->render(source, output, 4, 6, false,
                               [&](double, const FloatImage& f) { reds.push_back(f.at(0, 0)[0]); }),
            kOfxStatOK);
  ASSERT_EQ(reds.size(), 3u);
  EXPECT_NEAR(reds[0], 0.25f * 1.8f, 1e-6);
  EXPECT_NEAR(reds[1], 0.25f * 2.0f, 1e-6);
  EXPECT_NEAR(reds[2], 0.25f * 2.2f, 1e-6);
}

TEST(SampleEffect, MessageTextsArriveLiterally) {
  Sample s;
  ASSERT_TRUE(s.instance);
  s.host.clear_messages();
  // 12 is over the effect's limit of 10, so the edit itself succeeds and one warning is sent.
  ASSERT_EQ(s.instance->set_user_value("gain", "12"), kOfxStatOK);
  ASSERT_EQ(s.host.messages().size(), 1u);
  EXPECT_EQ(s.host.messages()[0].type, kOfxMessageWarning);
  EXPECT_EQ(s.host.messages()[0].text, "gain is high: 100% %s %d");
}

TEST(SampleEffect, BadUserValuesAreRefusedByName) {
  Sample s;
  ASSERT_TRUE(s.instance);
  // One mistake each: an unknown name, text that is no number, too many or too few components, a
  // fraction for an integer, a word that is no boolean, options that do not exist, and a group,
  // which has no value.
  const std::pair<const char*, const char*> bad[] = {
      {"nope", "1"}, {"gain", "abc"}, {"gain", "1,2"}, {"offset", "1"}, {"steps", "1.5"},
      {"invert", "maybe"}, {"channel", "Purple"}, {"channel", "7"}, {"mode", "subtract"}, {"main", "1"},
  };
  for (const auto& [name, value] : bad) EXPECT_THROW(s.instance->set_user_value(name, value), HostError) << name;
  // Refused edits must leave the old value in place.
  EXPECT_EQ(s.instance->value_text("gain"), "1");
  // Numbers in full: subnormals are taken, NaN, infinities and overflow are not.
  for (const char* value : {"nan", "inf", "-inf", "1e999", "1.5x", " 1", "0x10"})
    EXPECT_THROW(s.instance->set_user_value("gain", value), HostError) << value;
  // The smallest positive double. A parser that treats underflow as an error would wrongly refuse
  // it.
  ASSERT_EQ(s.instance->set_user_value("gain", "5e-324"), kOfxStatOK);
  EXPECT_NE(s.instance->value_text("gain"), "1");
}

// ---------------------------------------------------------------------------------------------
// The host extensions of the support layer

TEST(HostExtensions, OnlyTheExactHostNameLoads) {
  // Near misses: one letter too many, a different case, a trailing space and one letter too few. A
  // comparison by prefix or without case would let some of them through.
  for (const char* name : {"Corvelanex", "corvelane", "Corvelane ", "Corvelan"}) {
    HostConfig c;
    c.name = name;
    Host host(c);
    host.open_bundle(testing::env("MORVANTA_SAMPLE_BUNDLE"));
    ::testing::internal::CaptureStdout();
    OfxStatus s = host.load(0);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The exception from the effect's load becomes this status, and its text goes to standard
    // output, which is why the output is captured around load().
    EXPECT_EQ(s, kOfxStatErrMissingHostFeature) << name;
    EXPECT_NE(out.find("Caught OFX::Exception::HostInadequate: Works only with Corvelane!\n"), std::string::npos)
        << out;
  }
  Sample ok;
  EXPECT_EQ(ok.load_status, kOfxStatOK);
}

// Gives the text the effect sent from its load action, or an empty string when there is none.
std::string load_message(const Host& host) {
  for (const auto& m : host.messages())
    if (m.id == "load") return m.text;
  return "";
}

TEST(HostExtensions, HostDescriptionCarriesNodeTypeStyleFlagAndColourSpaces) {
  {
    HostConfig c;
    c.node_type = "Grade";
    c.supported_colour_spaces = {"aces/linear", "aces/cct"};
    Sample s(c);
    // Nothing follows "spaces " when the list is empty, so the expected texts below end in a
    // space.
    EXPECT_EQ(load_message(s.host), "host Corvelane node Grade managed no spaces aces/linear,aces/cct");
  }
  {
    // With a style the published list is not read.
    HostConfig c;
    c.colour_management_style = kOfxImageEffectColourManagementFull;
    c.supported_colour_spaces = {"aces/linear"};
    Sample s(c);
    EXPECT_EQ(load_message(s.host), "host Corvelane node OFX managed yes spaces ");
  }
  {
    // The style None is no colour management.
    HostConfig c;
    c.colour_management_style = kOfxImageEffectColourManagementNone;
    c.supported_colour_spaces = {"aces/linear"};
    Sample s(c);
    EXPECT_EQ(load_message(s.host), "host Corvelane node OFX managed no spaces aces/linear");
  }
  {
    // A host without the extension properties loads all the same (describing then fails on
    // the extension setters, which must reach the host).
    HostConfig c;
    // Only the prefix of the extension properties changes; the host name still matches, so loading
    // succeeds. The effect then sees an empty node type although one was configured.
    c.prefix = "org.other.host";
    c.node_type = "Grade";
    Host host(c);
    host.open_bundle(testing::env("MORVANTA_SAMPLE_BUNDLE"));
    EXPECT_EQ(host.load(0), kOfxStatOK);
    EXPECT_EQ(load_message(host), "host Corvelane node  managed no spaces ");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(host.describe(0), kOfxStatErrMissingHostFeature);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Caught OFX::Exception::PropertyUnknownToHost: com.corvelane.host.GetVRAMRequirementsSupported"),
              std::string::npos)
        << out;
    // Unloading must still work after the failed describe.
    EXPECT_EQ(host.unload(0), kOfxStatOK);
  }
}

TEST(HostExtensions, ClipColourSpacesDependOnTheStyle) {
  const std::string key = "com.corvelane.host.OfxImageEffectPropSupportedColourSpaces";
  {
    Sample s;
    ASSERT_TRUE(s.instance);
    // The sample sets this list while it is described, and only when the host has no colour
    // management style.
    EXPECT_EQ(s.instance->clip_strings("Source", key), std::vector<std::string>{"aces/linear"});
    // The effect sets no preferences without colour management, so the host gets the default reply
    // here and OK in the managed case below.
    EXPECT_EQ(s.instance->clip_preferences(), kOfxStatReplyDefault);
  }
  {
    HostConfig c;
    c.colour_management_style = kOfxImageEffectColourManagementFull;
    Sample s(c);
    ASSERT_TRUE(s.instance);
    EXPECT_TRUE(s.instance->clip_strings("Source", key).empty());
    // The sample offers Core, the host Full: the instance gets Core.
    OfxPropertySetHandle props = nullptr;
    // Reads the property through the public suite, as a plug-in would, rather than from the host's
    // internals.
    const auto* es = static_cast<const OfxImageEffectSuiteV1*>(
        s.host.ofx_host()->fetchSuite(s.host.ofx_host()->host, kOfxImageEffectSuite, 1));
    ASSERT_EQ(es->getPropertySet(s.instance->handle(), &props), kOfxStatOK);
    EXPECT_EQ(PropSet::from(props)->get_string(kOfxImageEffectPropColourManagementStyle),
              kOfxImageEffectColourManagementCore);
    EXPECT_EQ(s.instance->clip_preferences(), kOfxStatOK);
    EXPECT_EQ(s.instance->clip_strings("Source", kOfxImageClipPropPreferredColourspaces),
              (std::vector<std::string>{"ACEScct", "ofx_scene_log"}));
  }
}

TEST(HostExtensions, OutputColourspaceActionWritesTheInstanceAnswer) {
  Sample s;
  ASSERT_TRUE(s.instance);
  for (const auto& preferred : {std::vector<std::string>{}, std::vector<std::string>{"ACEScg", "ofx_scene_linear"}}) {
    // A marker value, so that an action which answers OK without writing anything is noticed.
    std::string space = "unchanged";
    EXPECT_EQ(s.instance->output_colourspace(preferred, space), kOfxStatOK);
    EXPECT_EQ(space, "OfxColourspace_Source");
  }
}

TEST(HostExtensions, VramActionRepliesDefaultAndReachesOnlyAnInstance) {
  Sample s;
  ASSERT_TRUE(s.instance);
  s.host.clear_messages();
  // The last argument sends the action without an instance. The effect's override, which would
  // send a message, must not run, yet the support layer still writes its log line.
  EXPECT_EQ(s.instance->set_allocated_vram(1024, nullptr, true), kOfxStatReplyDefault);
  EXPECT_TRUE(s.host.messages().empty());
  {
    std::ifstream log(testing::env("OFX_PLUGIN_LOGFILE"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("INFO: Corvelane set VRAM: metal (nil) VRAM 1024.000000, handle (nil)"),
              std::string::npos);
  }
  // Now with the instance, so the override runs and its message arrives; the reply is still the
  // default one.
  EXPECT_EQ(s.instance->set_allocated_vram(1024, nullptr), kOfxStatReplyDefault);
  ASSERT_EQ(s.host.messages().size(), 1u);
  EXPECT_EQ(s.host.messages()[0].text, "VRAM 1024");

  // Without its arguments the action fails as a property the host does not know.
  PropSet in;
  in.open = true;
  // Defines the amount but not the Metal device, which is the property named in the expected
  // output.
  in.define_double("com.corvelane.host.AllocatedVRAM", {1.0});
  ::testing::internal::CaptureStdout();
  OfxStatus st = s.instance->send_action("com.corvelane.host.ActionSetAllocatedVRAM", in.handle(), nullptr);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(st, kOfxStatErrMissingHostFeature);
  EXPECT_NE(out.find("Caught OFX::Exception::PropertyUnknownToHost: com.corvelane.host.MetalDevice"),
            std::string::npos)
      << out;
  // A null inArgs is a bad handle.
  EXPECT_EQ(s.instance->send_action("com.corvelane.host.ActionSetAllocatedVRAM", nullptr, nullptr),
            kOfxStatErrBadHandle);
}

// Each option of "raiseKind" makes the effect throw a different type; the table gives the status
// and the output line it must turn into.
TEST(Dispatcher, ExceptionsBecomeStatusesWithTheirLine) {
  struct Case {
    const char* kind;
    OfxStatus status;
    // An empty line means that no "Caught" text may appear at all, as for std::bad_alloc.
    const char* line;
  };
  const Case cases[] = {
      {"suite", kOfxStatErrValue, "Caught OFX::Exception::Suite: kOfxStatErrValue\n"},
      {"inadequate", kOfxStatErrMissingHostFeature, "Caught OFX::Exception::HostInadequate: inadequate\n"},
      {"unknown property", kOfxStatErrMissingHostFeature,
       "Caught OFX::Exception::PropertyUnknownToHost: SomeProperty\n"},
      {"memory", kOfxStatErrMemory, ""},
      {"runtime", kOfxStatFailed, "Caught exception: runtime trouble\n"},
      {"other", kOfxStatFailed, "Caught Unknown exception\n"},
  };
  Sample s;
  ASSERT_TRUE(s.instance);
  for (const auto& c : cases) {
    // This edit only selects the kind. Nothing is thrown until the button is pressed.
    ASSERT_EQ(s.instance->set_user_value("raiseKind", c.kind), kOfxStatOK);
    ::testing::internal::CaptureStdout();
    // The exception must end as a status at the plug-in boundary. The same instance is used for
    // each kind, so it also has to keep working after a throw.
    OfxStatus st = s.instance->press("raise");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, c.status) << c.kind;
    if (*c.line)
      EXPECT_NE(out.find(c.line), std::string::npos) << c.kind << ": " << out;
    else
      EXPECT_EQ(out.find("Caught"), std::string::npos) << out;
  }
}

TEST(Dispatcher, UnknownActionsAndMissingInstancesAreAnswered) {
  Sample s;
  ASSERT_TRUE(s.instance);
  // An action the effect does not know is no error; the default reply tells the host to carry on
  // as usual.
  EXPECT_EQ(s.instance->send_action("OfxMadeUpAction", nullptr, nullptr), kOfxStatReplyDefault);
  // A render without its arguments is a bad handle, not a crash.
  EXPECT_EQ(s.instance->send_action(kOfxImageEffectActionRender, nullptr, nullptr), kOfxStatErrBadHandle);
}

}  // namespace
}  // namespace morvanta::host
