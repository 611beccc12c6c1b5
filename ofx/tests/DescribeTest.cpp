// Registration, host check and what the plug-in describes.
#include "PluginTestSupport.h"

#include <morvanta/Defaults.h>
#include <morvanta/ofx/Identity.h>

#include <map>
#include <vector>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace edition = morvanta::ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7;

TEST(Registration, OnePluginWithTheEditionsIdentity) {
  host::Host host;
  host.open_entry_points(&OfxGetNumberOfPlugins, &OfxGetPlugin, &OfxSetHost);
  ASSERT_EQ(host.plugin_count(), 1u);
  const host::PluginRecord& record = host.plugin(0);
  EXPECT_EQ(record.identifier, "com.morvanta.corvelane_monitor.v7");
  EXPECT_EQ(record.api, "OfxImageEffectPluginAPI");
  EXPECT_EQ(record.api_version, 1);
  EXPECT_EQ(record.major, 7u);
  EXPECT_EQ(record.minor, 4u);
  EXPECT_EQ(edition::title(), "Morvanta Corvelane Monitor 7.4.1-beta3.build1");
}

TEST(Registration, OnlyTheCorvelaneHostLoads) {
  struct Case { const char* name; OfxStatus status; };
  for (const Case c : {Case{"Corvelane", kOfxStatOK}, Case{"corvelane", kOfxStatErrMissingHostFeature},
                       Case{"CORVELANE", kOfxStatErrMissingHostFeature}, Case{"Corvelane ", kOfxStatErrMissingHostFeature},
                       Case{"Corvelane2", kOfxStatErrMissingHostFeature}, Case{"Corvelan", kOfxStatErrMissingHostFeature},
                       Case{"", kOfxStatErrMissingHostFeature}}) {
    SCOPED_TRACE(c.name);
    host::HostConfig config;
    config.name = c.name;
    Loaded loaded(config);
    EXPECT_EQ(loaded.load_status, c.status);
  }
}

TEST(Registration, InadequateHostIsToldWhy) {
  host::HostConfig config;
  config.name = "Other";
  ::testing::internal::CaptureStdout();
  Loaded loaded(config);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(loaded.load_status, kOfxStatErrMissingHostFeature);
  EXPECT_NE(out.find("Caught OFX::Exception::HostInadequate: Works only with Corvelane!"), std::string::npos) << out;
}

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
    EXPECT_FALSE(Defaults::is_camera_supported());
    EXPECT_TRUE(Defaults::is_aces_supported());
    EXPECT_EQ(Defaults::get_overlay_type(), Defaults::second_option);
    EXPECT_EQ(Defaults::get_falsecolor_orientation(), Defaults::second_option);
  }
}

TEST(Describe, EffectCapabilities) {
  Loaded loaded;
  ASSERT_EQ(loaded.describe_status, kOfxStatOK);
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  const host::Description& d = loaded.host.description(0);
  EXPECT_EQ(d.label, "Morvanta Corvelane Monitor 7.4.1-beta3.build1");
  EXPECT_EQ(d.grouping, "Film Emulation");
  EXPECT_EQ(d.description,
            "Morvanta Corvelane Monitor OFX Plugin is a tool for exposure monitoring and shot matching.");
  EXPECT_EQ(d.version, (std::vector<int>{7, 4, 1, 614}));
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

namespace {

struct ExpectedParam {
  const char* name;
  const char* type;
  const char* label;
  const char* parent;
  bool secret;
  const char* default_text;
};

const host::ParamInfo* find(const std::vector<host::ParamInfo>& params, const std::string& name) {
  for (const auto& p : params)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

TEST(Describe, ParametersOfThisEdition) {
  Loaded loaded;
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  const std::vector<host::ParamInfo>& params = loaded.host.description(0).params;

  // In definition order: the input context, the monitor colours, then the common parameters.
  const std::vector<ExpectedParam> expected = {
      {"inputGroup", kOfxParamTypeGroup, "Input", "", false, ""},
      {"inputSource", kOfxParamTypeStrChoice, "Source", "inputGroup", false, "aces_linear"},
      {"cameraExposureComp", kOfxParamTypeDouble, "Exposure Comp.", "inputGroup", false, "0"},
      {"inputTemperature", kOfxParamTypeDouble, "Temperature Comp.", "inputGroup", false, "0"},
      {"inputTint", kOfxParamTypeDouble, "Tint Comp.", "inputGroup", false, "0"},
      {"inputVendorId", kOfxParamTypeString, nullptr, "inputGroup", true, ""},
      {"inputModelId", kOfxParamTypeString, nullptr, "inputGroup", true, ""},
      {"inputFormatId", kOfxParamTypeString, nullptr, "inputGroup", true, ""},
      {"falseColorGroup", kOfxParamTypeGroup, "Monitor", "", false, ""},
      {"falseColorEnabled", kOfxParamTypeBoolean, "False Color IRE, 16 zones", "falseColorGroup", false, "false"},
      {"clippingColorsEnabled", kOfxParamTypeBoolean, "Clipping Indication", "falseColorGroup", false, "false"},
      {"propertiesGroup", kOfxParamTypeGroup, "Options", "", false, ""},
      {"precisionComputation", kOfxParamTypeStrChoice, "Quality", "propertiesGroup", false, "half"},
      {"allDisableButton", kOfxParamTypePushButton, "Disable All Tools", "propertiesGroup", false, ""},
  };
  ASSERT_EQ(params.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExpectedParam& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(params[i].name, e.name);
    EXPECT_EQ(params[i].type, e.type);
    if (e.label) {
      EXPECT_EQ(params[i].label, e.label);
    }
    EXPECT_EQ(params[i].parent, e.parent);
    EXPECT_EQ(params[i].secret, e.secret);
    if (std::string(e.type) != kOfxParamTypeGroup && std::string(e.type) != kOfxParamTypePushButton) {
      EXPECT_EQ(params[i].default_text.substr(0, std::string(e.default_text).size()), e.default_text);
    }
  }

  const host::ParamInfo* precision = find(params, "precisionComputation");
  ASSERT_NE(precision, nullptr);
  EXPECT_EQ(precision->enums, (std::vector<std::string>{"half", "normal"}));
  EXPECT_EQ(precision->options, (std::vector<std::string>{"Normal - fast", "High - slow"}));
}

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
    EXPECT_EQ(source->enums, std::vector<std::string>{c.id});
    EXPECT_EQ(source->options, std::vector<std::string>{c.label});
    EXPECT_EQ(source->default_text, c.id);
  }
}
