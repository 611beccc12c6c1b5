// Registration, host check and what the plug-in describes.
#include "DescribeRows.h"
#include "PluginTestSupport.h"

#include <morvanta/Defaults.h>
#include <morvanta/ofx/Identity.h>

#include <map>
#include <vector>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace edition = morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7;

// Uses the entry points linked into the test program, so registration is tested without a bundle
// on disk.
TEST(Registration, OnePluginWithTheEditionsIdentity) {
  host::Host host;
  host.open_entry_points(&OfxGetNumberOfPlugins, &OfxGetPlugin, &OfxSetHost);
  ASSERT_EQ(host.plugin_count(), 1u);
  const host::PluginRecord& record = host.plugin(0);
  EXPECT_EQ(record.identifier, "com.morvanta.corvelane_monitor.v7");
  EXPECT_EQ(record.api, "OfxImageEffectPluginAPI");
  EXPECT_EQ(record.api_version, 1);
  // The record holds just the major and minor number. The full version is checked through the
  // title here and as four numbers in the effect's description.
  EXPECT_EQ(record.major, 7u);
  EXPECT_EQ(record.minor, 4u);
  EXPECT_EQ(edition::title(), "Morvanta Corvelane Monitor 7.4.1-beta3.build1");
}

// The wrong names differ in case, by a trailing space, by one character more or less, or are
// empty, which shows that the host name is compared exactly and in full.
TEST(Registration, OnlyTheCorvelaneHostLoads) {
  struct Case { const char* name; OfxStatus status; };
  for (const Case c : {Case{"Corvelane", kOfxStatOK}, Case{"corvelane", kOfxStatErrMissingHostFeature},
                       Case{"CORVELANE", kOfxStatErrMissingHostFeature}, Case{"Corvelane ", kOfxStatErrMissingHostFeature},
                       Case{"Corvelane2", kOfxStatErrMissingHostFeature}, Case{"Corvelan", kOfxStatErrMissingHostFeature},
                       Case{"", kOfxStatErrMissingHostFeature}}) {
    SCOPED_TRACE(c.name);
    host::HostConfig config;
    config.name = c.name;
    // Loaded keeps the status of each step instead of stopping at a failure, so a refused load can
    // be compared like a successful one.
    Loaded loaded(config);
    EXPECT_EQ(loaded.load_status, c.status);
  }
}

TEST(Registration, InadequateHostIsToldWhy) {
  host::HostConfig config;
  config.name = "Other";
  ::testing::internal::CaptureStdout();
  // The reason is printed during loading, so capturing has to start before this line. It ends
  // before the checks, so that their own failure messages still reach the console.
  Loaded loaded(config);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(loaded.load_status, kOfxStatErrMissingHostFeature);
  EXPECT_NE(out.find("Caught OFX::Exception::HostInadequate: Works only with Corvelane!"), std::string::npos) << out;
}

// An empty style and None both count as not colour managed, while Full and Basic both count as
// managed. The kind is kept in the process-wide Defaults, so each case shows that a new load
// overwrites what the last one left.
TEST(Registration, LoadSetsTheHostKindFromColourManagement) {
  struct Case { const char* style; Defaults::Host kind; };
  for (const Case c : {Case{"", Defaults::corvelane}, Case{"OfxImageEffectColourManagementNone", Defaults::corvelane},
                       Case{"OfxImageEffectColourManagementFull", Defaults::corvelane_color_managed},
                       Case{"OfxImageEffectColourManagementBasic", Defaults::corvelane_color_managed}}) {
    SCOPED_TRACE(c.style);
    host::HostConfig config;
    config.colour_management_style = c.style;
    Loaded loaded(config);
    ASSERT_EQ(loaded.load_status, kOfxStatOK);
    EXPECT_EQ(Defaults::get_host(), c.kind);
    // Camera support stays off whatever the style is, which is why the source list described by
    // this edition has no camera entry.
    EXPECT_FALSE(Defaults::is_camera_supported());
    EXPECT_TRUE(Defaults::is_aces_supported());
    EXPECT_EQ(Defaults::get_overlay_type(), Defaults::second_option);
    EXPECT_EQ(Defaults::get_falsecolor_orientation(), Defaults::second_option);
  }
}

TEST(Describe, EffectCapabilities) {
  Loaded loaded;
  // Both describe steps must have succeeded before the description is worth reading, or each check
  // below would fail for the same reason.
  ASSERT_EQ(loaded.describe_status, kOfxStatOK);
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  const host::Description& d = loaded.host.description(0);
  EXPECT_EQ(d.label, "Morvanta Corvelane Monitor 7.4.1-beta3.build1");
  EXPECT_EQ(d.grouping, "Film Emulation");
  EXPECT_EQ(d.description,
            "Morvanta Corvelane Monitor OFX Plugin is a tool for exposure monitoring and shot matching.");
  EXPECT_EQ(d.version, (std::vector<int>{7, 4, 1, 614}));
  // These lists are compared whole, so an extra entry, a missing one or a changed order fails the
  // test.
  EXPECT_EQ(d.contexts, (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(d.depths, (std::vector<std::string>{kOfxBitDepthFloat}));
  EXPECT_EQ(d.clips, (std::vector<std::string>{"Source", "Output"}));
  EXPECT_EQ(d.cuda_render, "true");
  EXPECT_EQ(d.cuda_stream, "true");
  EXPECT_EQ(d.colour_management_style, "OfxImageEffectColourManagementFull");
  EXPECT_EQ(d.render_thread_safety, kOfxImageEffectRenderInstanceSafe);
  EXPECT_TRUE(d.host_frame_threading);
  EXPECT_FALSE(d.supports_tiles);
}

// Checks the complete parameter list, not just that certain parameters exist: a parameter added,
// removed or moved in the plug-in needs the same change in the table. In the exposure row, for
// instance, "-3" and "3" are checked as limits and as display range, "0.25" as increment, and the
// animation flag is left unchecked because the row does not mention it.
TEST(Describe, ParametersOfThisEdition) {
  Loaded loaded;
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  // A reference into the host's own description, so it is valid as long as loaded lives.
  const std::vector<host::ParamInfo>& params = loaded.host.description(0).params;

  // In definition order: the input context, the monitor colours, then the common parameters.
  // This edition's open-group word is exactly the monitor bit: its group starts open.
  const std::vector<Row> rows = {
      {"inputGroup", G, "Input|Input|Processing Input Timeline", "Input", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"inputSource", S, "Source", "Choose Source Stream", "inputGroup", "aces_linear", nullptr, nullptr, nullptr,
       "noanim eval", {"ACES/linear"}},
      {"cameraExposureComp", D, "Exposure Comp.", "Camera Exposure Compensation", "inputGroup", "0", "-3", "3", "0.25",
       "eval"},
      {"inputTemperature", D, "Temperature Comp.", "Source Temperature Compensation", "inputGroup", "0", "-100", "100",
       "1", "eval"},
      {"inputTint", D, "Tint Comp.", "Source Tint Compensation", "inputGroup", "0", "-100", "100", "1", "eval"},
      {"inputVendorId", kOfxParamTypeString, nullptr, "", "inputGroup", "", nullptr, nullptr, nullptr, "secret noanim"},
      {"inputModelId", kOfxParamTypeString, nullptr, "", "inputGroup", "", nullptr, nullptr, nullptr, "secret noanim"},
      {"inputFormatId", kOfxParamTypeString, nullptr, "", "inputGroup", "", nullptr, nullptr, nullptr, "secret noanim"},
      {"falseColorGroup", G, "Monitor", "Monitor Group", "", nullptr, nullptr, nullptr, nullptr, "open"},
      {"falseColorEnabled", B, "False Color IRE, 16 zones|Check False Colors|Check False Colors", "", "falseColorGroup",
       "false", nullptr, nullptr, nullptr, "noanim eval"},
      {"clippingColorsEnabled", B, "Clipping Indication", "", "falseColorGroup", "false", nullptr, nullptr, nullptr,
       "noanim eval"},
      {"propertiesGroup", G, "Options|Options|Morvanta Common Options", "Options", "", nullptr, nullptr, nullptr,
       nullptr, ""},
      {"precisionComputation", S, "Quality", "Choose Precision Computation", "propertiesGroup", "half", nullptr,
       nullptr, nullptr, "noanim eval", {"Normal - fast", "High - slow"}},
      {"allDisableButton", P, "Disable All Tools", "", "propertiesGroup", nullptr, nullptr, nullptr, nullptr, ""},
  };
  // Has to stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(params.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // expect_row uses the row's name just to label failures, so the name itself is compared here.
    EXPECT_EQ(params[i].name, rows[i].name);
    expect_row(params[i], rows[i]);
  }
  const host::ParamInfo* precision = find(params, "precisionComputation");
  ASSERT_NE(precision, nullptr);
  // Identifiers and labels belong together by position: "half" is shown as Normal - fast, and
  // "normal" is shown as High - slow. The stored word normal is therefore not the option labelled
  // Normal.
  EXPECT_EQ(precision->enums, (std::vector<std::string>{"half", "normal"}));
}

// The source offered depends on the style the host reports: linear ACES without colour management,
// ACEScct with Full. Each case needs its own Loaded, because the list is made while describing.
TEST(Describe, SourceChoiceFollowsColourManagement) {
  struct Case { const char* style; const char* id; const char* label; };
  for (const Case c : {Case{"", "aces_linear", "ACES/linear"},
                       Case{"OfxImageEffectColourManagementNone", "aces_linear", "ACES/linear"},
                       Case{"OfxImageEffectColourManagementFull", "aces_cct_ap1", "ACEScct (AP1)"}}) {
    SCOPED_TRACE(c.style);
    host::HostConfig config;
    config.colour_management_style = c.style;
    Loaded loaded(config);
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    const host::ParamInfo* source = find(loaded.host.description(0).params, "inputSource");
    ASSERT_NE(source, nullptr);
    // One entry is expected, so both lists are compared with a vector of a single element.
    EXPECT_EQ(source->enums, std::vector<std::string>{c.id});
    EXPECT_EQ(source->options, std::vector<std::string>{c.label});
    // The default of a string choice is the identifier, such as aces_cct_ap1, not the label or an
    // index.
    EXPECT_EQ(source->default_text, c.id);
  }
}
