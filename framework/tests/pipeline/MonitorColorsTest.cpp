#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "PipelineTestSupport.h"
#include "morvanta/Defaults.h"
#include "morvanta/constants/FalseColorLevels.h"
#include "morvanta/constants/FalseColorZones.h"
#include "morvanta/processor/kernels/MonitorColorsKernels.h"

namespace morvanta {
namespace {

using namespace pipeline_test;
using constants::false_color_zone_lower_ire;
using constants::false_color_zones;

std::shared_ptr<FalseColorsKernel> false_colors(bool scale, const std::shared_ptr<TextureHolder>& source) {
  FalseColorsKernel::Options options;
  options.scale_enabled = scale;
  return std::make_shared<FalseColorsKernel>(queue(), options, source, nullptr, false, "");
}

void expect_zone(const float* px, std::size_t zone, const std::string& what) {
  EXPECT_FLOAT_EQ(px[0], false_color_zones[zone].r) << what;
  EXPECT_FLOAT_EQ(px[1], false_color_zones[zone].g) << what;
  EXPECT_FLOAT_EQ(px[2], false_color_zones[zone].b) << what;
}

TEST(FalseColors, RampLandsInTheDocumentedZones) {
  // Grey levels on both sides of every zone boundary and in the middle of every zone,
  // plus levels below black and far above white.
  std::vector<float> ire;
  for (std::size_t n = 0; n < false_color_zone_lower_ire.size(); ++n) {
    const float lower = false_color_zone_lower_ire[n];
    const float upper = n + 1 < false_color_zone_lower_ire.size() ? false_color_zone_lower_ire[n + 1] : 120.0f;
    ire.insert(ire.end(), {lower + 0.01f, 0.5f * (lower + upper), upper - 0.01f});
  }
  ire.insert(ire.end(), {-10.0f, 250.0f});
  std::vector<float> data;
  for (float v : ire) data.insert(data.end(), {v / 100.0f, v / 100.0f, v / 100.0f, 0.5f});
  const auto source = make_texture(ire.size(), 1, data);
  const auto destination = make_texture(ire.size(), 1, {});

  auto kernel = false_colors(false, source);
  kernel->process(source, destination);
  const auto out = pixels(destination);
  ASSERT_EQ(out.size(), data.size());
  for (std::size_t i = 0; i < ire.size(); ++i) {
    const std::size_t zone = constants::false_color_zone_of(ire[i]);
    expect_zone(&out[4 * i], zone, "IRE " + std::to_string(ire[i]));
    EXPECT_EQ(out[4 * i + 3], 0.5f);
  }
}

TEST(FalseColors, LevelIsTheLumaOfTheColour) {
  // Pure primaries: 21.26, 71.52 and 7.22 IRE.
  const std::vector<float> data = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  const auto source = make_texture(3, 1, data);
  const auto destination = make_texture(3, 1, {});
  false_colors(false, source)->process(source, destination);
  const auto out = pixels(destination);
  expect_zone(&out[0], constants::false_color_zone_of(21.26f), "red");
  expect_zone(&out[4], constants::false_color_zone_of(71.52f), "green");
  expect_zone(&out[8], constants::false_color_zone_of(7.22f), "blue");
}

TEST(FalseColors, AGreyOnABoundStartsItsZone) {
  // Each zone's lower bound as a grey signal, and pure white at 100 IRE.
  std::vector<float> data;
  for (float ire : false_color_zone_lower_ire) {
    const float v = ire / 100.0f;
    data.insert(data.end(), {v, v, v, 1.0f});
  }
  const auto source = make_texture(false_color_zone_lower_ire.size(), 1, data);
  const auto destination = make_texture(false_color_zone_lower_ire.size(), 1, {});
  false_colors(false, source)->process(source, destination);
  const auto out = pixels(destination);
  for (std::size_t n = 0; n < false_color_zone_lower_ire.size(); ++n)
    expect_zone(&out[4 * n], n, "bound " + std::to_string(false_color_zone_lower_ire[n]));
}

TEST(FalseColors, LegendIsDrawnAndFalseColouredAtHdAndUhd) {
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    // A frame at 18% grey on a display (41 IRE).
    const auto source = make_texture(w, h, 0.41f, 0.41f, 0.41f);
    const auto destination = make_texture(w, h, {});
    LaunchTrace trace;
    false_colors(true, source)->process(source, destination);
    const auto launches = trace.take();
    const auto out = pixels(destination);
    ASSERT_EQ(out.size(), std::size_t(w) * h * 4);

    // Away from the legend the frame is the zone of its grey.
    expect_zone(&out[0], 6, "top left");
    const std::size_t centre = (std::size_t(h / 2) * w + w / 2) * 4;
    expect_zone(&out[centre], 6, "centre");

    // The gradient's ramp runs from 0 to 110 IRE, so every zone colour up to the clipped one
    // shows (8-bit legend images decode to at most 255/256, just under 100 IRE); the scale
    // is drawn after the false colours, so colours that are no zone colour show too.
    std::set<std::size_t> zones;
    std::size_t other = 0;
    for (std::size_t i = 0; i < out.size(); i += 4) {
      bool found = false;
      for (std::size_t z = 0; z < false_color_zones.size(); ++z) {
        if (out[i] == false_color_zones[z].r && out[i + 1] == false_color_zones[z].g &&
            out[i + 2] == false_color_zones[z].b) {
          zones.insert(z);
          found = true;
          break;
        }
      }
      if (!found) ++other;
    }
    for (std::size_t z = 0; z + 1 < false_color_zones.size(); ++z) EXPECT_TRUE(zones.count(z)) << w << " zone " << z;
    EXPECT_GT(other, 0u) << w;

    // Overlay, false colour, scale: in this order, each on the frame's size.
    std::vector<std::string> passes;
    for (const auto& l : launches)
      if (l.kernel == "kernel_overlay_image" || l.kernel == "kernel_falseColor") passes.push_back(l.kernel);
    EXPECT_EQ(passes, (std::vector<std::string>{"kernel_overlay_image", "kernel_falseColor", "kernel_overlay_image"}));
    for (const auto& l : launches) {
      if (l.kernel != "kernel_falseColor") continue;
      EXPECT_EQ(param<int>(l, 3), 16);
      EXPECT_EQ(std::size_t(l.grid[0]) * l.block[0] >= std::size_t(w), true);
    }
  }
}

TEST(FalseColors, WithoutTheScaleTheDestinationStillGetsThePicture) {
  const auto source = make_texture(4, 2, 0.95f, 0.95f, 0.95f);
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

TEST(ClippingColors, MarksExactlyThePixelsBeyondItsThresholds) {
  const float low = 5.0f / 255.0f;
  const float high = 250.0f / 255.0f;
  const float up = std::nextafter(high, 2.0f);
  const float down = std::nextafter(low, -1.0f);
  struct Case {
    float r, g, b;
    const char* mark;  // "over", "under" or "" for unchanged
  };
  const Case cases[] = {
      {high, high, high, ""},   {up, up, up, "over"},       {0.2f, up, 0.1f, "over"},   {1.5f, 0.0f, 0.0f, "over"},
      {low, low, low, ""},      {down, down, down, "under"}, {down, low, down, ""},     {-0.1f, -0.1f, -0.1f, "under"},
      {0.5f, 0.25f, 0.75f, ""}, {0.0f, 0.0f, 0.0f, "under"},
  };
  std::vector<float> data;
  for (const auto& c : cases) data.insert(data.end(), {c.r, c.g, c.b, 0.25f});
  const auto source = make_texture(std::size(cases), 1, data);
  const auto destination = make_texture(std::size(cases), 1, {});

  ClippingColorsKernel kernel(queue(), {low, high}, source, destination, false, "");
  kernel.process();
  const auto out = pixels(destination);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string mark = c.mark;
    const float* px = &out[4 * i];
    if (mark == "over")
      EXPECT_EQ(std::make_tuple(px[0], px[1], px[2]), std::make_tuple(1.0f, 0.0f, 0.0f)) << i;
    else if (mark == "under")
      EXPECT_EQ(std::make_tuple(px[0], px[1], px[2]), std::make_tuple(0.0f, 0.0f, 1.0f)) << i;
    else
      EXPECT_EQ(std::make_tuple(px[0], px[1], px[2]), std::make_tuple(c.r, c.g, c.b)) << i;
    EXPECT_EQ(px[3], 0.25f) << i;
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

}  // namespace
}  // namespace morvanta
