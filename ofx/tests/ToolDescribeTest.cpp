// What the tool contexts describe: every parameter with its kind, labels, hint, group,
// default, range, increment and flags, for the tool words and open-group words that change them.
#include "DescribeRows.h"
#include "PluginTestSupport.h"
#include "ToolEditions.h"

#include <morvanta/ofx/FilmCompressionContext.h>

#include <ofxParam.h>

#include <set>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace editions = morvanta::ofx::testing::editions;

namespace {

// Tables of the tools, for an edition with every bit of the contexts under test and no group open.
const std::vector<Row>& closed_rows() {
  // The table is built on the first call and shared afterwards. After the name and kind, a row
  // gives labels, hint, group, default, minimum, maximum, increment, flags and, for a choice, its
  // options. Bars separate the forms of a label where they differ. An empty group marks the top
  // level, where the groups themselves stand. For example, blackPoint lies in expandGroup, starts
  // at 0 and runs from -20 to 30 in steps of 1. The default of a choice is an index, so "0" on
  // colorMode means Normal. Row order counts, because the names are compared in sequence.
  static const std::vector<Row> rows = {
      // Film profile and developer.
      {"profilesGroup", G, "Film", "Morvanta Film Profiles", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"profileList", S, "Profile", "Choose Film Profile", "profilesGroup", nullptr, nullptr, nullptr, nullptr,
       "noanim eval"},
      {"filmDownloadButton", P, "Download Profiles", nullptr, "profilesGroup", nullptr, nullptr, nullptr, nullptr,
       "secret"},
      {"indexISO", D, "Push/Pull (Ev)", "Apply Film Pull/Push Correction", "profilesGroup", "0", "-2", "2", "0.01",
       "eval"},
      {"profileEnabled", B, "Enabled", nullptr, "profilesGroup", "true", nullptr, nullptr, nullptr, "noanim eval"},
      {"developerGroup", G, "Film Developer|Developer|Film Developer Preparation", "Film Developer Preparation", "",
       nullptr, nullptr, nullptr, nullptr, "closed"},
      {"developerContrastGain", D, "Contrast Boost", "Contrast Boost", "developerGroup", "0", "-100", "100", "0.1",
       "eval"},
      {"developerContrastBase", D, "Gamma Correction", "Gamma Correction", "developerGroup", "0", "-50", "50", "0.1",
       "eval"},
      {"developerContrastColor", D, "Color Separation", "Color Separation", "developerGroup", "100", "0", "100", "0.1",
       "eval"},
      {"developerColorBoost", D, "Color Boost", "Color Boost", "developerGroup", "0", "-100", "100", "0.1", "eval"},
      {"developerEnabled", B, "Enabled", nullptr, "developerGroup", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Film compression.
      {"filmCompressionGroup", G, "Film Compression|Film Compression|Processing Film Compression", "Film Compression",
       "", nullptr, nullptr, nullptr, nullptr, "closed"},
      {"compressionLevel", D, "Impact", "Impact", "filmCompressionGroup", "60", "0", "100", "0.1", "eval"},
      {"compressionWhitePoint", D, "White Point", "White Point", "filmCompressionGroup", "100", "50", "120", "0.1",
       "eval"},
      {"compressionToneRange", D, "Tonal Range", "Tonal Range", "filmCompressionGroup", "30", "0", "100", "0.1",
       "eval"},
      {"compressionPreserveSaturation", D, "Color Density", "Color Density", "filmCompressionGroup", "50", "0", "100",
       "0.1", "eval"},
      {"filmCompressionGroupEnabled", B, "Enabled", nullptr, "filmCompressionGroup", "false", nullptr, nullptr, nullptr,
       "noanim eval"},
      // Film expand.
      {"expandGroup", G, "Expand", "Expand", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"blackPoint", D, "Black Point", "Apply black point correction", "expandGroup", "0", "-20", "30", "1", "eval"},
      {"whitePoint", D, "White Point", "Apply white point correction", "expandGroup", "100", "30", "120", "1", "eval"},
      {"colorMode",
       C,
       "Color Mode",
       "Choose Expanding Color Mode",
       "expandGroup",
       "0",
       nullptr,
       nullptr,
       nullptr,
       "noanim eval",
       {"Normal", "Luma"}},
      {"expandEnabled", B, "Enabled", nullptr, "expandGroup", "true", nullptr, nullptr, nullptr, "noanim eval"},
      // Film print and colour head.
      {"printCorrectionGroup", G, "Print", "Print Options", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"printProfileList", S, "Profile", "Choose Print Profile", "printCorrectionGroup", nullptr, nullptr, nullptr,
       nullptr, "noanim eval"},
      {"printDownloadButton", P, "Download Profiles", nullptr, "printCorrectionGroup", nullptr, nullptr, nullptr,
       nullptr, "secret"},
      {"printIndexISO", D, "Target White", "Target White", "printCorrectionGroup", "0", "-2", "2", "0.01", "eval"},
      {"printProfileHash", I, "Current Print Hash", nullptr, "printCorrectionGroup", "0", nullptr, nullptr, nullptr,
       "secret noanim eval"},
      {"printCorrectionExposure", D, "Exposure (Ev)", "Apply film positive slide Exposure correction",
       "printCorrectionGroup", "0", "-3", "3", "0.01", "eval"},
      {"printCorrectionContrast", D, "Tonal Contrast", "Apply film positive slide Contrast correction",
       "printCorrectionGroup", "0", "-50", "50", "1", "eval"},
      {"printCorrectionColorDensity", D, "Color Density", "Apply film positive slide Color Density correction",
       "printCorrectionGroup", "0", "-100", "100", "1", "eval"},
      {"printCorrectionSaturation", D, "Saturation", "Apply film saturation correction", "printCorrectionGroup", "100",
       "0", "100", "1", "eval"},
      {"printCorrectionFilmEmulation", B, "Analogue Range Limiter", nullptr, "printCorrectionGroup", "false", nullptr,
       nullptr, nullptr, "noanim eval"},
      {"printCorrectionEnabled", B, "Enabled", nullptr, "printCorrectionGroup", "true", nullptr, nullptr, nullptr,
       "noanim eval"},
      {"colorHeadGroup", G, "Color Head|YMC CH|Color Head", "YMC Color Head", "", nullptr, nullptr, nullptr, nullptr,
       "closed"},
      {"slideColorHeadYellow", D, "Yellow - Blue", "Apply Yellow Filter", "colorHeadGroup", "0", "-50", "50", "1",
       "eval"},
      {"slideColorHeadMagenta", D, "Magenta - Green", "Apply Magenta Filter", "colorHeadGroup", "0", "-50", "50", "1",
       "eval"},
      {"slideColorHeadCyan", D, "Cyan - Red", "Apply Cyan Filter", "colorHeadGroup", "0", "-50", "50", "1", "eval"},
      {"colorHeadGang", B, "Gang|Gang|Gang Filters", nullptr, "colorHeadGroup", "false", nullptr, nullptr, nullptr,
       "noanim eval"},
      {"colorHeadShadowsHue", D, "Shadows Tone", "Shadow Tone", "colorHeadGroup", "0", "-100", "100", "1", "eval"},
      {"colorHeadMidtonesHue", D, "Midtones Tone", "Midtones Tone", "colorHeadGroup", "0", "-100", "100", "1", "eval"},
      {"colorHeadHighlightsHue", D, "Highlights Tone", "Highlight Tone", "colorHeadGroup", "0", "-100", "100", "1",
       "eval"},
      {"colorHeadPreserveExposure", D, "Preserve Exposure", "Preserve Exposure", "colorHeadGroup", "100", "0", "100",
       "1", "eval"},
      {"colorHeadImpact", D, "Impact", "CH Impact", "colorHeadGroup", "100", "0", "100", "1", "eval"},
      {"colorHeadEnabled", B, "Enabled|Enabled|Enable Color Head", nullptr, "colorHeadGroup", "false", nullptr, nullptr,
       nullptr, "eval"},
      // Overscan.
      {"overscanName", G, "Overscan", "Overscan", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"overscanGateSelector", S, "Gate Type", "Choose Film Gate Type", "overscanName", nullptr, nullptr, nullptr,
       nullptr, "noanim eval"},
      {"overscanGateShapeShapeSelector", S, "Gate Shape", "Choose Film Gate Shape", "overscanName", nullptr, nullptr,
       nullptr, nullptr, "noanim eval"},
      {"overscanPerforationType",
       C,
       "Perforation Mode",
       "Perforation Mode",
       "overscanName",
       "0",
       nullptr,
       nullptr,
       nullptr,
       "noanim eval",
       {"Negative", "Positive", "OFF"}},
      {"overscanOrientation",
       C,
       "Film Orientation",
       "Film Orientation",
       "overscanName",
       "0",
       nullptr,
       nullptr,
       nullptr,
       "noanim eval",
       {"Vertical", "Horizontal"}},
      {"overscanExposure", D, "Exposure", "Scanner Exposure", "overscanName", "0", "-2", "2", "0.01", "anim eval"},
      {"overscanScale", D, "Scale", "Film Gate Scale Factor", "overscanName", "0", "0", "100", "0.1", "anim eval"},
      {"overscanLensZoom", D, "Lens Zoom", "Film Overscan Lens Zoom", "overscanName", "100", "0", "100", "0.1",
       "anim eval"},
      {"overscanLensOffsetX", D, "Offset X", "Film Overscan Offset X", "overscanName", "0", "-100", "100", "0.1",
       "anim eval"},
      {"overscanLensOffsetY", D, "Offset Y", "Film Overscan Offset Y", "overscanName", "0", "-100", "100", "0.1",
       "anim eval"},
      {"overscanGateDefocus", D, "Gate Defocus", "Film Gate Defocus", "overscanName", "0", "0", "100", "0.1",
       "anim eval"},
      {"overscanGateChangingOn", B, "Static Gate", nullptr, "overscanName", "true", nullptr, nullptr, nullptr,
       "noanim eval"},
      {"overscanFlip", B, "Flip", nullptr, "overscanName", "false", nullptr, nullptr, nullptr, "noanim eval"},
      {"overscanEnabled", B, "Enabled", nullptr, "overscanName", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Vignette.
      {"vignetteGroup", G, "Vignette", "Vignette", "", nullptr, nullptr, nullptr, nullptr, ""},
      {"vignetteExposure", D, "Exposure", "Apply Vignette Exposure", "vignetteGroup", "-0.25", "-2", "2", "1", "eval"},
      {"vignetteGradientSize", D, "Size", "Apply Vignette Size", "vignetteGroup", "50", "0", "100", "1", "eval"},
      {"vignetteGradientFeather", D, "Feather", "Apply Vignette Feather", "vignetteGroup", "100", "0", "100", "1",
       "eval"},
      {"vignettePositionInteraction", B, "Interaction", nullptr, "vignetteGroup", "false", nullptr, nullptr, nullptr,
       "secret eval"},
      {"vignetteRatio", D, "Aspect Ratio", "Apply Vignette Aspect Ratio", "vignetteGroup", "0", "-100", "100", "1",
       "eval"},
      {"vignettePosition", D2, "Center", "Position of Vignette Center", "vignetteGroup", "0,0", "-1", "1", "0.01", ""},
      {"vignetteMaskMode", B, "Mask Mode", nullptr, "vignetteGroup", "false", nullptr, nullptr, nullptr, "eval"},
      {"vignetteEnabled", B, "Enabled", nullptr, "vignetteGroup", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Output.
      {"outputGroup", G, "Output", "Output Group", "", nullptr, nullptr, nullptr, nullptr, "closed"},
      {"outputImpact", D, "Total Impact", "Apply global film impact correction", "outputGroup", "100", "0", "100", "1",
       "eval"},
      // Blur.
      {"blurGroup", G, "Blur", "Blur", "", nullptr, nullptr, nullptr, nullptr, "open"},
      {"blurRRadius", D, "Red Radius", "Apply Blur Red Channel", "blurGroup", "4", "0", "120", "1", "eval"},
      {"blurGRadius", D, "Green Radius", "Apply Blur Green Channel", "blurGroup", "4", "0", "120", "1", "eval"},
      {"blurBRadius", D, "Blue Radius", "Apply Blur Blue Channel", "blurGroup", "4", "0", "120", "1", "eval"},
      {"blurGang", B, "Gang", nullptr, "blurGroup", "true", nullptr, nullptr, nullptr, "noanim eval"},
      {"blurEnabled", B, "Enabled", nullptr, "blurGroup", "false", nullptr, nullptr, nullptr, "noanim eval"},
      {"blurLegacy", B, "Legacy", nullptr, "blurGroup", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Colour checker.
      {"cc_Group", G, "Color Checker Generator", "Color Checker Group", "", nullptr, nullptr, nullptr, nullptr, "open"},
      {"cc_Selector",
       C,
       "CC Type",
       "CC Type",
       "cc_Group",
       "0",
       nullptr,
       nullptr,
       nullptr,
       "noanim eval",
       {"SG140, R0 (Tovik Lab)", "SG96, R0 (Tovik Lab)", "CC24 Passport"}},
      {"cc_Enabled", B, "Enabled", nullptr, "cc_Group", "false", nullptr, nullptr, nullptr, "noanim eval"},
      // Export: described by this test edition only (the factory leaves it out).
      {"exportGroup", G, "LUT Generator", "LUT Generator Group", "", nullptr, nullptr, nullptr, nullptr, "closed"},
      {"exportDisableInputTransform", B, "Disable Input Transform", nullptr, "exportGroup", "true", nullptr, nullptr,
       nullptr, "secret noanim noeval"},
      {"sizeSelector",
       C,
       "LUT Size",
       "LUT Size",
       "exportGroup",
       "0",
       nullptr,
       nullptr,
       nullptr,
       "noanim noeval",
       {"Small (17x17x17)", "Normal (33x33x33)"}},
      {"exportButton", P, "Export LUT",
       "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).",
       "exportGroup", nullptr, nullptr, nullptr, nullptr, ""},
  };
  // The table is static, so the reference and the names taken from its rows stay valid until the
  // process ends.
  return rows;
}

// The described parameters that belong to the tables above, in definition order.
std::vector<std::string> tool_names(const std::vector<host::ParamInfo>& params) {
  // The set serves for lookup only. The result follows the description's order and not the
  // table's, which is what makes a comparison with the table a check of the order as well.
  std::set<std::string> known;
  for (const Row& row : closed_rows()) known.insert(row.name);
  std::vector<std::string> names;
  // Parameters of other contexts are passed over, so they may stand between those of the tools. A
  // parameter described twice appears twice in the result and no longer matches the table.
  for (const auto& p : params)
    if (known.count(p.name)) names.push_back(p.name);
  return names;
}

}  // namespace

TEST(ToolDescribe, EveryParameterFollowsItsTable) {
  // The first argument keeps its default form; the second picks the edition whose tool word brings
  // in the tools of the table.
  Loaded loaded({}, editions::closed);
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  // This refers to data held by the loaded plug-in's host, so it must not outlive that object.
  const auto& params = loaded.host.description(editions::closed).params;
  std::vector<std::string> wanted;
  for (const Row& row : closed_rows()) wanted.push_back(row.name);
  // A missing, doubled or moved parameter shows here. A parameter new to a tool is filtered out
  // until it has a row, so add the row together with the parameter. The check is not fatal, and
  // the row checks below still run to show details.
  EXPECT_EQ(tool_names(params), wanted);
  for (const Row& row : closed_rows()) {
    const host::ParamInfo* p = find(params, row.name);
    // Fatal, because the next step uses the pointer. A name absent from the description ends the
    // test at its first row.
    ASSERT_NE(p, nullptr) << row.name;
    expect_row(*p, row);
  }
}

TEST(ToolDescribe, OpenGroupWordSetsTheSwitchDefaults) {
  struct Case {
    const char* name;
    const char* closed;
    const char* open;
  };
  // This edition has its groups marked open in the second word. That word decides how the switches
  // start, not which parameters are described.
  Loaded open({}, editions::open);
  ASSERT_EQ(open.context_status, kOfxStatOK);
  // The descriptions are read before any instance exists, so these are the defaults a new instance
  // would start from and not values that anyone has edited.
  const auto& params = open.host.description(editions::open).params;
  // The blur starts on only when the word is exactly its bit; this word has others too.
  for (const Case c : {Case{"expandEnabled", "true", "true"}, Case{"colorHeadEnabled", "false", "true"},
                       Case{"profileEnabled", "true", "true"}, Case{"developerEnabled", "false", "true"},
                       Case{"vignetteEnabled", "false", "true"}, Case{"overscanEnabled", "false", "true"},
                       Case{"blurEnabled", "false", "false"}}) {
    // The trace names the parameter in a failure, since the compared texts are just "true" and
    // "false".
    SCOPED_TRACE(c.name);
    const host::ParamInfo* p = find(params, c.name);
    ASSERT_NE(p, nullptr);
    // Expand and the film profile start on with or without the open word. Colour head, developer,
    // vignette and overscan start off and are turned on by it: overscanEnabled goes from "false"
    // in the table to "true" here.
    EXPECT_EQ(p->default_text, c.open);
  }
  // Group open states do not follow the word.
  for (const auto& [group, state] : {std::pair{"outputGroup", "0"}, std::pair{"colorHeadGroup", "0"},
                                     std::pair{"developerGroup", "0"}, std::pair{"blurGroup", "1"}}) {
    // The word changes switches and leaves the folding of the groups alone. Output, colour head
    // and developer stay closed at "0" although their tools start on, and blur stays open at "1"
    // although its switch starts off.
    EXPECT_EQ(find(params, group)->prop(kOfxParamPropGroupOpen), state) << group;
  }
}

TEST(ToolDescribe, BlurStartsOnForTheBlurOnlyOpenWord) {
  // In this edition the open word is the blur bit and nothing else, which is the condition for the
  // switch to start on.
  Loaded loaded({}, editions::blur_only_open);
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  // The same parameter defaults to "false" in the edition whose open word has further bits. A test
  // for the blur bit alone would give "true" in both, so the two tests together pin the comparison
  // with the whole word.
  EXPECT_EQ(find(loaded.host.description(editions::blur_only_open).params, "blurEnabled")->default_text, "true");
}

TEST(ToolDescribe, PrintPartsFollowTheirBits) {
  {
    // The print bit alone: the print parameters without the profile selector, no colour head.
    Loaded loaded({}, editions::print_only);
    // Each block loads an edition of its own, and the braces end its life before the next one is
    // loaded.
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    const auto& params = loaded.host.description(editions::print_only).params;
    const host::ParamInfo* group = find(params, "printCorrectionGroup");
    ASSERT_NE(group, nullptr);
    // With its own bit set, the print tool shows its group. The film-breath case below describes
    // the same group but hides it.
    EXPECT_FALSE(group->secret);
    // The profile selector comes with its download button, target white and hash, and these go
    // together when the print media is not in the word. The colour head is likewise left out
    // whole, its group included.
    for (const char* absent : {"printProfileList", "printDownloadButton", "printIndexISO", "printProfileHash",
                               "colorHeadGroup", "colorHeadEnabled"}) {
      EXPECT_EQ(find(params, absent), nullptr) << absent;
    }
    // The switch shows that the rest of the print tool is still described and that the group is
    // not merely an empty shell.
    EXPECT_NE(find(params, "printCorrectionEnabled"), nullptr);
  }
  {
    // The film-breath bit alone declares both parts with their groups hidden.
    Loaded loaded({}, editions::film_breath);
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    const auto& params = loaded.host.description(editions::film_breath).params;
    // Film breath needs the print and colour head parameters to exist, though the user is not
    // meant to see them under these groups. They are therefore described, with the secret flag on
    // the group.
    for (const char* group : {"printCorrectionGroup", "colorHeadGroup"}) {
      ASSERT_NE(find(params, group), nullptr) << group;
      EXPECT_TRUE(find(params, group)->secret) << group;
    }
    // A filter inside the hidden colour head group is present, so hiding the group does not mean
    // leaving out its contents.
    EXPECT_NE(find(params, "slideColorHeadCyan"), nullptr);
    // The hidden print part does not bring the profile selector with it; that depends on a bit
    // this edition lacks.
    EXPECT_EQ(find(params, "printProfileList"), nullptr);
  }
}

TEST(ToolDescribe, FilmCompressionWithoutItsBitDescribesItsGroupAlone) {
  Loaded loaded({}, editions::no_compression);
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  const auto& params = loaded.host.description(editions::no_compression).params;
  // The group is described whether or not the tool is in the word, so its presence says nothing
  // about the tool. The sliders and the switch are what disappear.
  EXPECT_NE(find(params, "filmCompressionGroup"), nullptr);
  // These are the group's entries from the table, the four sliders and the switch. Each is looked
  // up by name, so one that is still described is reported on its own.
  for (const char* absent : {"compressionLevel", "compressionWhitePoint", "compressionToneRange",
                             "compressionPreserveSaturation", "filmCompressionGroupEnabled"}) {
    EXPECT_EQ(find(params, absent), nullptr) << absent;
  }
  // Its render update then finds no switch and switches the tool off.
  ofx::FilmCompressionContext context(plugin::tool::input, 0, nullptr, nullptr);
  // The context is built without the compression bit and without a host effect, so there is no
  // switch for it to read.
  State state;
  // The flag starts on, so a false result can only come from the update itself. Otherwise an
  // enabled flag already in the State would keep running a tool that the user has no way to switch
  // off.
  state.film_compression.enabled = true;
  OFX::RenderArguments args{};
  EXPECT_FALSE(context.update_state(state, args).film_compression.enabled);
}

TEST(ToolDescribe, MonitorGroupOpensForExactlyItsOpenWord) {
  // A case holds the edition to load and the open state expected of the group, as text, because
  // host properties are compared as text.
  struct Case {
    editions::Index edition;
    const char* open;
  };
  // The shipping edition's open word matches exactly and gives "1". Adding more bits to it, as in
  // the second case, gives "0", so the group compares the whole word and does not look for its
  // bit. This is the same rule as for the blur switch, applied here to a group's folding.
  for (const Case c : {Case{editions::shipping, "1"}, Case{editions::monitor_open_more, "0"},
                       Case{editions::every, "0"}}) {
    // The plug-in is loaded afresh in every round, so a description made for one edition cannot be
    // taken for that of the next.
    Loaded loaded({}, c.edition);
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    const host::ParamInfo* group = find(loaded.host.description(c.edition).params, "falseColorGroup");
    // Fatal, because the group is used on the next line; the edition index in the message tells
    // which round failed.
    ASSERT_NE(group, nullptr) << c.edition;
    EXPECT_EQ(group->prop(kOfxParamPropGroupOpen), c.open) << c.edition;
  }
}
