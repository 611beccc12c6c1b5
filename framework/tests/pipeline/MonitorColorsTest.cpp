#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>

#include "PipelineTestSupport.h"
#include "morvanta/testing/ReferenceColour.h"
#include "morvanta/Defaults.h"
#include "morvanta/constants/FalseColorLevels.h"
#include "morvanta/constants/FalseColorZones.h"
#include "morvanta/processor/kernels/MonitorColorsKernels.h"

namespace morvanta {
namespace {

using namespace pipeline_test;
using constants::false_color_zone_lower_ire;
using constants::false_color_zones;

namespace ref = testing::reference;

std::shared_ptr<FalseColorsKernel> false_colors(bool scale, const std::shared_ptr<TextureHolder>& source) {
  FalseColorsKernel::Options options;
  options.scale_enabled = scale;
  return std::make_shared<FalseColorsKernel>(queue(), options, source, nullptr, false, "");
}

// A row of scene-linear AP1 colours in the working form, alpha 0.5.
std::shared_ptr<TextureHolder> working_row(const std::vector<ref::Rgb>& linear) {
  std::vector<float> data;
  for (const auto& l : linear) {
    const auto c = ref::each(l, ref::kvx_encode);
    data.insert(data.end(), {float(c[0]), float(c[1]), float(c[2]), 0.5f});
  }
  return make_texture(linear.size(), 1, data);
}

ref::Rgb grey(double l) { return {l, l, l}; }

// What a BT.709 monitor shows of an output pixel.
ref::Rgb view(const float* px) { return ref::view_of_working({px[0], px[1], px[2]}); }

// The pixel, as a monitor shows it, is the display colour within 2/255 per channel.
void expect_shown(const float* px, const ref::Rgb& colour, const std::string& what) {
  const auto v = view(px);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], colour[k], 2.0 / 255.0) << what << " channel " << k;
}

void expect_zone(const float* px, std::size_t zone, const std::string& what) {
  const auto& z = false_color_zones[zone];
  expect_shown(px, {z.r, z.g, z.b}, what + " zone " + std::to_string(zone));
}

TEST(FalseColors, SceneLinearGreysLandInTheirZones) {
  // A grey 0.1 IRE on either side of every zone bound, and the documented anchors: 18% grey at
  // 40.9 IRE, 90% reflectance at 94.9 IRE, scene-linear 1.0 at exactly 100 IRE.
  struct Case {
    double linear;
    std::size_t zone;
  };
  std::vector<Case> cases;
  for (std::size_t n = 1; n < false_color_zone_lower_ire.size(); ++n) {
    const double bound = false_color_zone_lower_ire[n];
    cases.push_back({ref::grey_of_ire(bound - 0.1), n - 1});
    cases.push_back({ref::grey_of_ire(bound + 0.1), n});
  }
  cases.insert(cases.end(), {{0.18, 6}, {0.9, 13}, {1.0, 15}, {0.0, 0}, {-0.005, 0}, {200.0, 15}});
  EXPECT_NEAR(100 * ref::bt709_oetf(0.18), 40.9007729, 1e-6);

  std::vector<ref::Rgb> linear;
  for (const auto& c : cases) linear.push_back(grey(c.linear));
  const auto source = working_row(linear);
  const auto destination = make_texture(cases.size(), 1, {});
  false_colors(false, source)->process(source, destination);
  const auto out = pixels(destination);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    expect_zone(&out[4 * i], cases[i].zone, "linear " + std::to_string(cases[i].linear));
    EXPECT_EQ(out[4 * i + 3], 0.5f);
  }
}

TEST(FalseColors, LevelIsTheSignalOfTheLuminance) {
  // Scene-linear AP1 primaries and a skin-like colour: the level is the BT.709 signal of the
  // luminance, not of any one channel.
  const std::vector<ref::Rgb> colours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.45, 0.3, 0.2}};
  const auto source = working_row(colours);
  const auto destination = make_texture(colours.size(), 1, {});
  false_colors(false, source)->process(source, destination);
  const auto out = pixels(destination);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const double ire = ref::ire_of_linear(colours[i]);
    expect_zone(&out[4 * i], constants::false_color_zone_of(float(ire)), "IRE " + std::to_string(ire));
  }
}

TEST(FalseColors, HalfAndFloatTexturesShowTheSameColours) {
  std::vector<float> data;
  for (double ire : {1.0, 30.0, 40.9, 55.0, 94.9, 120.0}) {
    const float c = float(ref::kvx_encode(ref::grey_of_ire(ire)));
    data.insert(data.end(), {c, c, c, 1.0f});
  }
  std::vector<float> outputs[2];
  for (int half = 0; half < 2; ++half) {
    const auto format = half ? TextureDesc::rgba16f : TextureDesc::rgba32f;
    const auto source = make_texture(6, 1, data, format);
    const auto destination = make_texture(6, 1, {}, format);
    false_colors(false, source)->process(source, destination);
    outputs[half] = pixels(destination);
  }
  for (std::size_t i = 0; i < outputs[0].size(); ++i) EXPECT_NEAR(outputs[0][i], outputs[1][i], 1e-3f) << i;
}

// The legend at HD and UHD: upright in the picture (frames are stored bottom row first, so
// picture row r from the top is texture row h - 1 - r), the gradient band at the bottom with
// its ramp rising from left to right through the zones, the scale at the right with the
// brightest zone at the top.
TEST(FalseColors, LegendIsUprightAtHdAndUhd) {
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1920, 1080}, {3840, 2160}}) {
    SCOPED_TRACE(w);
    const auto c = float(ref::kvx_encode(0.18));
    const auto source = make_texture(w, h, c, c, c);
    const auto destination = make_texture(w, h, {});
    LaunchTrace trace;
    false_colors(true, source)->process(source, destination);
    const auto launches = trace.take();
    const auto out = pixels(destination);
    ASSERT_EQ(out.size(), w * h * 4);
    const double k = double(h) / 2160.0;  // legend images are drawn at 3840x2160
    const auto at = [&](double x_from_left, double row_from_top) {
      const std::size_t x = std::size_t(x_from_left * k), y = h - 1 - std::size_t(row_from_top * k);
      return &out[(y * w + x) * 4];
    };

    // Away from the legend the frame is the zone of 18% grey.
    expect_zone(at(1920, 200), 6, "top middle");
    expect_zone(at(1920, 1080), 6, "centre");

    // The ramp (picture rows 1880-1990, x from 300 to 3540 for 0 to 110 IRE): each zone
    // shows at the middle of its own stretch of the axis.
    for (std::size_t n = 0; n < false_color_zone_lower_ire.size(); ++n) {
      const double lower = false_color_zone_lower_ire[n];
      const double upper = n + 1 < false_color_zone_lower_ire.size() ? false_color_zone_lower_ire[n + 1] : 110.0;
      const double x = 300 + (3540 - 300) * 0.5 * (lower + upper) / 110.0;
      expect_zone(at(x, 1935), n, "ramp");
    }

    // The scale (swatches 120x70 from x 3380, every 84 rows from row 300): zone 15 at the top.
    for (std::size_t i = 0; i < false_color_zones.size(); ++i)
      expect_zone(at(3440, 300 + 84.0 * double(i) + 35), false_color_zones.size() - 1 - i, "scale");

    // Overlay, false colour, scale: in this order.
    std::vector<std::string> passes;
    for (const auto& l : launches)
      if (l.kernel == "kernel_overlay_image" || l.kernel == "kernel_falseColor") passes.push_back(l.kernel);
    EXPECT_EQ(passes, (std::vector<std::string>{"kernel_overlay_image", "kernel_falseColor", "kernel_overlay_image"}));
    for (const auto& l : launches) {
      if (l.kernel == "kernel_falseColor") {
        EXPECT_EQ(param<int>(l, 3), 16);
      }
    }
  }
}

TEST(FalseColors, WithoutTheScaleTheDestinationStillGetsThePicture) {
  const auto c = float(ref::kvx_encode(0.9));
  const auto source = make_texture(4, 2, c, c, c);
  const auto destination = make_texture(4, 2, 0.0f, 0.0f, 0.0f);
  LaunchTrace trace;
  false_colors(false, source)->process(source, destination);
  const auto names = LaunchTrace::names(trace.take());
  EXPECT_EQ(std::count(names.begin(), names.end(), "kernel_overlay_image"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "kernel_falseColor"), 1);
  const auto out = pixels(destination);
  for (std::size_t i = 0; i < out.size(); i += 4) expect_zone(&out[i], 13, "pixel");
}

TEST(FalseColors, LegendPlacementFollowsTheOrientation) {
  const auto previous = Defaults::get_falsecolor_orientation();
  for (int orientation : {999, 1000, 0}) {
    Defaults::set_falsecolor_orientation(static_cast<Defaults::OverlayType>(orientation));
    FalseColorsKernel kernel(queue(), nullptr, nullptr, false, "");
    const auto& options = static_cast<const OverlayKernel&>(kernel).get_options();
    EXPECT_EQ(options.first_placement, orientation == 999);
    EXPECT_EQ(options.second_placement, orientation == 1000);
    EXPECT_EQ(options.level, 1.0f);
  }
  Defaults::set_falsecolor_orientation(previous);
}

// The largest channel of the pixel in Rec.709 primaries, as a BT.709 signal, against the
// thresholds; marks show pure red and pure blue on a monitor, alpha is kept.
TEST(ClippingColors, MarksTheSignalBeyondItsThresholds) {
  const double low = 5.0 / 255.0, high = 250.0 / 255.0;
  struct Case {
    ref::Rgb linear;
    const char* mark;  // "over", "under" or "" for unchanged
  };
  const auto signal = [](double v) { return ref::bt709_inverse(v); };
  const Case cases[] = {
      {grey(1.2), "over"},
      {grey(0.002), "under"},
      {grey(0.5), ""},
      {grey(signal(high + 0.002)), "over"},
      {grey(signal(high - 0.002)), ""},
      {grey(signal(low + 0.002)), ""},
      {grey(signal(low - 0.002)), "under"},
      {ref::rec709_to_ap1({1.05, 0.2, 0.1}), "over"},  // one Rec.709 channel over
      {ref::rec709_to_ap1({0.003, 0.004, 0.02}), ""},  // one channel above the low threshold
      {grey(-0.01), "under"},
  };
  std::vector<ref::Rgb> linear;
  for (const auto& c : cases) linear.push_back(c.linear);
  const auto source = working_row(linear);
  const auto destination = make_texture(std::size(cases), 1, {});
  ClippingColorsKernel kernel(queue(), {float(low), float(high)}, source, destination, false, "");
  kernel.process();
  const auto in = pixels(source);
  const auto out = pixels(destination);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string mark = cases[i].mark;
    const float* px = &out[4 * i];
    if (mark == "over")
      expect_shown(px, {1, 0, 0}, "over " + std::to_string(i));
    else if (mark == "under")
      expect_shown(px, {0, 0, 1}, "under " + std::to_string(i));
    else
      for (int k = 0; k < 3; ++k) EXPECT_EQ(px[k], in[4 * i + k]) << i;
    EXPECT_EQ(px[3], 0.5f) << i;
  }
}

TEST(ClippingColors, PassesItsThresholdsAndDefaultsToTheUnitRange) {
  const auto source = make_texture(2, 2, 0.5f, 0.5f, 0.5f);
  const auto destination = make_texture(2, 2, {});
  ClippingColorsKernel kernel(queue(), source, destination, false, "");
  LaunchTrace trace;
  kernel.process();
  kernel.update_options({0.125f, 0.75f});
  kernel.process();
  const auto launches = trace.take();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].kernel, "kernel_clipping_colors");
  EXPECT_EQ(param<float>(launches[0], 2), 0.0f);
  EXPECT_EQ(param<float>(launches[0], 3), 1.0f);
  EXPECT_EQ(param<float>(launches[1], 2), 0.125f);
  EXPECT_EQ(param<float>(launches[1], 3), 0.75f);
}

// A texel that is not finite (only a tool's arithmetic can leave one: frames enter without
// them) is zone 0 and has no mark, whichever channel holds it; the working form's largest
// finite codes are still over and in the top zone.
TEST(MonitorColors, TexelsThatAreNotFiniteAreZoneZeroWithoutAMark) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float grey = float(ref::kvx_encode(0.18));
  struct Case {
    float r, g, b;
    std::size_t zone;
    const char* mark;
  };
  const Case cases[] = {
      {nan, nan, nan, 0, ""},     {inf, inf, inf, 0, ""},        {-inf, -inf, -inf, 0, ""},
      {nan, grey, grey, 0, ""},   {grey, inf, grey, 0, ""},      {grey, grey, -inf, 0, ""},
      {inf, -inf, grey, 0, ""},   {65504, 65504, 65504, 15, "over"}, {grey, grey, grey, 6, ""},
  };
  std::vector<float> data;
  for (const Case& c : cases) data.insert(data.end(), {c.r, c.g, c.b, 0.5f});
  const auto source = make_texture(std::size(cases), 1, data);
  const auto painted = make_texture(std::size(cases), 1, {});
  false_colors(false, source)->process(source, painted);
  const auto marked = make_texture(std::size(cases), 1, {});
  ClippingColorsKernel(queue(), {5.0f / 255.0f, 250.0f / 255.0f}, source, marked, false, "").process();
  const auto zones = pixels(painted), marks = pixels(marked);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string what = "texel " + std::to_string(i);
    expect_zone(&zones[4 * i], cases[i].zone, what);
    if (std::string(cases[i].mark) == "over") {
      expect_shown(&marks[4 * i], {1, 0, 0}, what);
    } else {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(std::memcmp(&marks[4 * i + k], &data[4 * i + k], 4), 0) << what << " marked";
    }
    EXPECT_EQ(marks[4 * i + 3], 0.5f);
  }
}

}  // namespace
}  // namespace morvanta
