// What the tools with presets describe: every parameter with its kind, labels, hint, group,
// default, range, increment and flags, for a word with all six tools and no group open.
#include "DescribeRows.h"
#include "PluginTestSupport.h"

#include <ofxParam.h>

#include <map>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

// Holds a hand-written table of the parameters of six tools (grain, halation, bloom, film breath,
// gate weave and film damage) and compares it with what the loaded plug-in describes. The function
// builds the table in three steps: fixed rows, rows generated for each damage type, and the
// closing film damage rows. The test first sorts names by tool and compares their order, then
// checks each row in detail. Row order within a tool is therefore part of the expectation, and the
// texts behind the rows must outlive this function.
std::vector<Row> preset_rows() {
  // A tool starts with its group row, whose parent is empty, and its other rows name that group as
  // parent. Neighbouring tools look alike but differ in places, so do not level them: the profile
  // selectors of grain, halation and gate weave carry eval while those of bloom, film breath and
  // film damage do not, and grain alone is enabled by default. Secret parameters, such as
  // halationDefringe, are listed too, since they are still described.
  std::vector<Row> rows = {
      // Grain.
      {"grainGroup", G, "Film Grain|Film Grain Emulation|Film Grain Emulation", "Film Grain", "", nullptr, nullptr,
       nullptr, nullptr, ""},
      {"grainProfileSelector", S, "Profile", "Choose Film Grain Profile", "grainGroup", nullptr, nullptr, nullptr,
       nullptr, "noanim eval"},
      {"grainSizeScale", D, "Size", "Apply Grain Size", "grainGroup", "1", "1", "48", "0.01", "eval"},
      {"grainAmount", D, "Amount", "Apply Total Grain Amount", "grainGroup", "20", "0", "100", "1", "eval"},
      {"grainResolutionFactor", D, "Film Resolution", "Apply Total Film Resolution", "grainGroup", "75", "0", "100",
       "0.1", "eval"},
      {"grainShadows", D, "Shadows", "Apply Grain Shadows Amount", "grainGroup", "50", "0", "100", "1", "eval"},
      {"grainMidtones", D, "Midtones", "Apply Grain Midtones Amount", "grainGroup", "75", "0", "100", "1", "eval"},
      {"grainHighlights", D, "Highlights", "Apply Grain Highlights Amount", "grainGroup", "50", "0", "100", "1", "eval"},
      {"grainColorAmount", D, "Chroma", "Apply Grain Chroma Amount", "grainGroup", "50", "0", "100", "1", "eval"},
      {"grainResolutionType", C, "Film Type", "Film Type", "grainGroup", "0", nullptr, nullptr, nullptr, "noanim eval",
       {"Negative", "Positive"}},
      {"grainTypeGenerator", C, "Mode", "Generator Mode", "grainGroup", "0", nullptr, nullptr, nullptr, "noanim eval",
       {"Analogue", "Noise"}},
      {"grainClusterSize", D, "Uniformity", "Apply Grain Uniformity Amount", "grainGroup", "1.6", "0.4", "3", "0.001",
       "secret eval"},
      {"grainIsClustered", B, "Clustered", "", "grainGroup", "true", nullptr, nullptr, nullptr, "secret eval"},
      {"grainEnabled", B, "Enabled", "", "grainGroup", "true", nullptr, nullptr, nullptr, "noanim eval"},
      // Halation, without the blue compensation bit.
      {"halationGroup", G, "Halation|Halation|Processing Halation From Red Wave Components", "Halation", "", nullptr,
       nullptr, nullptr, nullptr, ""},
      {"halationProfileSelector", S, "Profile", "Choose Halation Profile", "halationGroup", nullptr, nullptr, nullptr,
       nullptr, "noanim eval"},
      {"halationExposureThresholdLow", D, "Source Limiter", "Set Source Brightness Limiter", "halationGroup", "0", "0",
       "100", "1", "eval"},
      {"halationExposureThresholdHigh", D, "Background Gain", "Set Background Gain Level", "halationGroup", "80", "0",
       "100", "1", "eval"},
      {"halationEdgeBlending", D, "Smoothness", "Set Halation Smoothness", "halationGroup", "0", "0", "100", "1",
       "eval"},
      {"halationDiffusion", D, "Local Diffusion", "Apply Local Halation Diffusion", "halationGroup", "15", "0", "100",
       "1", "eval"},
      {"halationSaveLights", D, "Global Diffusion", "Apply Global Halation and Scattering", "halationGroup", "15", "0",
       "100", "1", "eval"},
      {"halationPower", D, "Amplify", "Apply Halation Amplify", "halationGroup", "40", "0", "100", "1", "eval"},
      {"halationHue", D, "Hue", "Apply Halation Hue", "halationGroup", "50", "0", "100", "1", "eval"},
      {"halationDefringe", D, "Blue Comp.", "Set Blue Compensation under Halation", "halationGroup", "0", "0", "100",
       "1", "secret eval"},
      {"halationOpacity", D, "Impact", "Apply Halation Impact", "halationGroup", "80", "0", "100", "1", "eval"},
      {"halationMaskMode", B, "Mask Mode", "", "halationGroup", "false", nullptr, nullptr, nullptr, "noanim eval"},
      {"halationEnabled", B, "Enabled", "", "halationGroup", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Bloom.
      {"bloomGroup", G, "Bloom", "Bloom", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"bloomProfileSelector", S, "Profile", "Choose Bloom Profile", "bloomGroup", nullptr, nullptr, nullptr, nullptr,
       "noanim"},
      {"bloomHighlightsThreshold", D, "Highlights", "Apply Highlights Threshold", "bloomGroup", "80", "0", "100", "1",
       "eval"},
      {"bloomFalloff", D, "Source Limiter", "Apply Source Limiter Level", "bloomGroup", "30", "0", "100", "1", "eval"},
      {"bloomDetails", D, "Details", "Apply Details Filter", "bloomGroup", "50", "0", "100", "1", "eval"},
      {"bloomDiffusionDepth", D, "Diffusion", "Apply Diffusion Depth", "bloomGroup", "70", "0", "100", "1", "eval"},
      {"bloomAmplifyBrightness", D, "Amplify", "Apply Amplify Emitter Brightness", "bloomGroup", "50", "0", "100", "1",
       "eval"},
      {"bloomLightsMaskLevel", D, "Save Lights", "Apply Save Lights Level", "bloomGroup", "100", "0", "100", "1",
       "eval"},
      {"bloomSaturation", D, "Saturation", "Apply Bloom Saturation Level", "bloomGroup", "100", "0", "100", "1", "eval"},
      {"bloomImpact", D, "Impact", "Apply Bloom Impact", "bloomGroup", "60", "0", "100", "1", "eval"},
      {"bloomMaskMode", B, "Mask Mode", "", "bloomGroup", "false", nullptr, nullptr, nullptr, "noanim eval"},
      {"bloomCorrectionEnabled", B, "Enabled", "", "bloomGroup", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Film breath.
      {"filmBreath", G, "Film Breath", "Film Breath", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"filmBreathProfileSelector", S, "Profile", "Choose Film Breath profile", "filmBreath", nullptr, nullptr, nullptr,
       nullptr, "noanim"},
      {"filmBreathPeriod", I, "Period", "Breath Duration In Frames", "filmBreath", "3", "1", "120", nullptr, "eval"},
      {"filmBreathExposure", D, "Exposure", "Exposure Breath", "filmBreath", "10", "0", "100", "1", "eval"},
      {"filmBreathContrast", D, "Tonal Contrast", "Tonal Contrast Breath", "filmBreath", "10", "0", "100", "1", "eval"},
      {"filmBreathColor", D, "Color", "Color Breath", "filmBreath", "10", "0", "100", "1", "eval"},
      {"filmBreathImpact", D, "Impact", "Total Impact Breath", "filmBreath", "100", "0", "100", "1", "eval"},
      {"filmBreathEnabled", B, "Enabled", "", "filmBreath", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Gate weave.
      {"gateWeave", G, "Gate Weave", "Gate Weave", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"gateWeaveProfileSelector", S, "Profile", "Choose Gate Weave profile", "gateWeave", nullptr, nullptr, nullptr,
       nullptr, "noanim eval"},
      {"gateWeavePeriod", I, "Period", "Gate Weave Duration In Frames", "gateWeave", "3", "1", "120", nullptr, "eval"},
      {"gateWeaveOffset_x", D, "Translation X", "Horizontal translation Gate Weave Impact", "gateWeave", "10", "0",
       "100", "1", "eval"},
      {"gateWeaveOffset_y", D, "Translation Y", "Vertical translation Gate Weave Impact", "gateWeave", "10", "0", "100",
       "1", "eval"},
      {"gateWeaveRotate", D, "Rotation", "Rotation Gate Weave Impact", "gateWeave", "5", "0", "100", "1", "eval"},
      {"gateWeaveImpact", D, "Impact", "Total Impact Gate Weave", "gateWeave", "100", "0", "100", "1", "eval"},
      {"gateWeaveKeepSize", B, "Auto Zoom|Zoom and Keep Source Size|Zoom and Keep Source Size", "", "gateWeave", "true",
       nullptr, nullptr, nullptr, "noanim eval"},
      {"gateWeaveEnabled", B, "Enabled", "", "gateWeave", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Film damage: the tool-wide parameters; the three built-in damage types follow below.
      {"filmDamageGroup", G, "Film Damage", "Film Damage", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"filmDamageGlobalPresetSelector", S, "Profile", "Choose Film Damage Profile", "filmDamageGroup", nullptr,
       nullptr, nullptr, nullptr, "noanim"},
  };
  // Labels and hints are kept as texts here: the rows hold pointers.
  static std::vector<std::string> texts;
  // Keeps the vector from reallocating, which would move the strings and leave the rows with
  // dangling pointers, short strings above all, as they usually store their characters inside the
  // object. Each damage type adds 11 texts, so one call of this function uses 33 of the 64 places.
  // Count again when adding types or generated rows.
  texts.reserve(64);
  // Stores the built string in the static vector and returns a pointer to its characters, which
  // stays valid after this function returns. A plain c_str() of a temporary would dangle at the
  // end of the statement.
  auto text = [&](std::string t) { return texts.emplace_back(std::move(t)).c_str(); };
  // Only what differs between the damage types: the name and three defaults. Ranges, increments
  // and flags are the same for all three and stand in the rows below.
  struct Type {
    const char* name;
    const char *amount, *scale, *size_balance;
  };
  // Dust and hairs share their defaults; scratches start lower, with an amount of 2 against 4, a
  // scale of 20 against 50 and a size balance of 25 against 50.
  for (const Type t : {Type{"Dust", "4", "50", "50"}, Type{"Hairs", "4", "50", "50"},
                       Type{"Scratches", "2", "20", "25"}}) {
    // For dust the prefix is filmDamageGroupDust, which gives names such as
    // filmDamageGroupDust_amount. The prefix only forms names: the parent in each row stays
    // filmDamageGroup, as the types have no group of their own.
    const std::string prefix = std::string("filmDamageGroup") + t.name, name = t.name;
    // The amount needs three stored texts, since its label names the type as well as its hint, as
    // in "Dust Amount".
    rows.push_back({text(prefix + "_amount"), I, text(name + " Amount"), text(name + " Amount"), "filmDamageGroup",
                    t.amount, "0", "128", nullptr, "eval"});
    // The label is the same literal for every type; only the hint tells them apart, as in "Hairs
    // Scale".
    rows.push_back({text(prefix + "_scale"), D, "Scale", text(name + " Scale"), "filmDamageGroup", t.scale, "0", "100",
                    "0.1", "eval"});
    rows.push_back({text(prefix + "_size_balance"), D, "Size Balance", text(name + " Size Balance"), "filmDamageGroup",
                    t.size_balance, "0", "100", "0.1", "eval"});
    // The default of 0 is written here and not in Type, because it is the same for all three.
    rows.push_back({text(prefix + "_negative_balance"), D, "White-Black", text(name + " White-Black"),
                    "filmDamageGroup", "0", "0", "100", "0.1", "eval"});
    // Each type is on by default while filmDamageEnabled, in the tail, is off.
    rows.push_back({text(prefix + "_enabled"), B, text(name + " Enabled"), "", "filmDamageGroup", "true", nullptr,
                    nullptr, nullptr, "noanim eval"});
  }
  // Kept apart from the first block because these parameters are described after those of the
  // damage types, and the test compares the order within the tool.
  const std::vector<Row> tail = {
      // The single-precision 0.1; the host's texts keep six digits.
      {"amountImpactDamageGroup", D, "Total Amount", "Total Amount", "filmDamageGroup", "0", "-50", "50", "0.1", "eval"},
      {"filmDamageGlobalPeriod", I, "Global Period", "The Frequency of Amount Changing in Frames", "filmDamageGroup",
       "1", "1", "120", nullptr, "eval"},
      {"filmDamageGlobalOpacity", D, "Global Opacity", "Global Opacity", "filmDamageGroup", "100", "0", "100", "0.1",
       "eval"},
      {"filmDamageGlobalChromaticity", D, "Global Chromaticity", "Global Chromaticity", "filmDamageGroup", "100", "0",
       "100", "0.1", "eval"},
      {"filmDamageAmountJitter", B, "Amount Jitter|Amount Jitter|Amount Jitter Enabled", "", "filmDamageGroup", "true",
       nullptr, nullptr, nullptr, "noanim eval"},
      {"filmDamageEnabled", B, "Enabled|All Damage Enabled|All Damage Enabled", "", "filmDamageGroup", "false", nullptr,
       nullptr, nullptr, "noanim eval"},
  };
  rows.insert(rows.end(), tail.begin(), tail.end());
  // Returning the rows by value copies or moves only pointers. They point to string literals or
  // into the static texts, so they stay valid in the caller.
  return rows;
}

}  // namespace

TEST(PresetDescribe, EveryParameterFollowsItsTable) {
  Loaded loaded;
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  // Index 0 is the plug-in that Loaded loads by default. The reference is good as long as loaded
  // lives.
  const auto& params = loaded.host.description(0).params;
  const std::vector<Row> rows = preset_rows();
  // Each tool's parameters in its describe order; the tools come in the factory's order.
  std::map<std::string, std::vector<std::string>> wanted, described;
  // Leads from a parameter's name to the group it belongs to; the described parameters are sorted
  // with it below.
  std::map<std::string, std::string> tool_of;
  for (const Row& row : rows) {
    // An empty parent marks the group row, which then counts under its own name: grainGroup and
    // grainSizeScale both land in grainGroup. The pointer is dereferenced, so a row's parent may
    // be empty but not null.
    const std::string tool = *row.parent ? row.parent : row.name;
    tool_of[row.name] = tool;
    wanted[tool].push_back(row.name);
  }
  // Parameters that no row names are passed over, so the table need not cover the rest of the
  // plug-in. The count test also keeps operator[] from adding an empty entry for such a name.
  for (const auto& p : params)
    if (tool_of.count(p.name)) described[tool_of[p.name]].push_back(p.name);
  // A missing parameter, one described twice or two swapped within a tool all fail here. The order
  // of the tools among themselves does not matter, since the maps sort by group name.
  EXPECT_EQ(described, wanted);
  for (const Row& row : rows) {
    const host::ParamInfo* p = find(params, row.name);
    // Stops the test at the first missing parameter, because the pointer is dereferenced in the
    // next line.
    ASSERT_NE(p, nullptr) << row.name;
    expect_row(*p, row);
  }
}
