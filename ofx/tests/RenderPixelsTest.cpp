// Rendered frames checked pixel by pixel as a host runs the plug-in: from host memory and from
// CUDA memory with the host's stream, for a host that manages colour (frames in ACEScct) and
// one that does not (frames in ACES linear). Expected values come from the published formulas
// (ReferenceColour.h), not from the plug-in's own tables: a scene-linear grey ramp lands in its
// exposure zones and shows the table's colours on a BT.709 monitor, clipping marks show pure
// red and blue, and with every tool neutral each code comes back within its quality's bound.
#include "PluginTestSupport.h"

#include <morvanta/constants/FalseColorLevels.h>
#include <morvanta/constants/FalseColorZones.h>
#include <morvanta/testing/ReferenceColour.h>

#include <cmath>
#include <tuple>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace ref = morvanta::testing::reference;

namespace {

// Frames far taller than wide: the false-colour legend, fitted to the width and placed at the
// bottom edge, covers only the lowest rows, so the upper half shows the picture alone (rows
// are stored bottom first).
constexpr int height = 64;
constexpr int clear_rows[] = {height - 24, height - 10, height - 1};
constexpr double shown_tolerance = 2.0 / 255.0;

struct Mode {
  bool cuda;
  bool managed;
};

std::string mode_name(const Mode& m) {
  return std::string(m.cuda ? "CudaStream" : "HostMemory") + (m.managed ? "Managed" : "Unmanaged");
}

class RenderPixels : public ::testing::TestWithParam<Mode> {
 protected:
  static host::HostConfig config() { return GetParam().managed ? managed_host() : host::HostConfig{}; }

  void SetUp() override {
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    instance = loaded.create();
    ASSERT_TRUE(instance);
  }
  void TearDown() override {
    if (instance) {
      EXPECT_EQ(instance->destroy(), kOfxStatOK);
    }
    EXPECT_TRUE(loaded.host.messages().empty()) << loaded.host.messages().front().text;
  }

  // The host's pixel for scene-linear AP1 light.
  static ref::Rgb encode(const ref::Rgb& ap1) {
    return GetParam().managed ? ref::each(ap1, ref::acescct_encode) : ref::ap1_to_ap0(ap1);
  }
  // Scene-linear AP1 light of a host pixel.
  static ref::Rgb decode(const float* p) {
    const ref::Rgb c = {p[0], p[1], p[2]};
    return GetParam().managed ? ref::each(c, ref::acescct_decode) : ref::ap0_to_ap1(c);
  }

  // One column per colour, `height` rows.
  static host::FloatImage frame(const std::vector<ref::Rgb>& ap1) {
    host::FloatImage image(int(ap1.size()), height);
    for (int y = 0; y < height; ++y)
      for (std::size_t x = 0; x < ap1.size(); ++x) {
        const ref::Rgb c = encode(ap1[x]);
        float* p = image.at(int(x), y);
        std::tie(p[0], p[1], p[2]) = std::make_tuple(float(c[0]), float(c[1]), float(c[2]));
        p[3] = 1.0f;
      }
    return image;
  }

  host::FloatImage render(const host::FloatImage& source) {
    host::FloatImage output;
    EXPECT_EQ(instance->render(source, output, 0, 0, GetParam().cuda), kOfxStatOK);
    return output;
  }

  void expect_shown(const float* p, const ref::Rgb& colour, const std::string& what) {
    const ref::Rgb v = ref::view_of_linear(decode(p));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], colour[k], shown_tolerance) << what << " channel " << k;
  }

  Loaded loaded{config()};
  std::unique_ptr<host::Instance> instance;
};

ref::Rgb grey(double l) { return {l, l, l}; }

}  // namespace

// Greys land in their zones, checked from either side of every bound: 0.1 IRE away at "High -
// slow" (float textures), 0.22 IRE at "Normal - fast", whose half-float textures move the
// bounds by up to 0.21 IRE (README).
TEST_P(RenderPixels, SceneLinearGreysLandInTheirZones) {
  instance->set_user_value("falseColorEnabled", "true");
  for (const auto& [quality, distance] : {std::pair{"normal", 0.1}, std::pair{"half", 0.22}}) {
    SCOPED_TRACE(quality);
    instance->set_user_value("precisionComputation", quality);
    struct Case {
      double linear;
      std::size_t zone;
    };
    std::vector<Case> cases = {{0.18, 6}, {0.9, 13}, {1.0, 15}, {0.002, 0}, {4.0, 15}};
    const auto& bounds = constants::false_color_zone_lower_ire;
    for (std::size_t n = 1; n < bounds.size(); ++n) {
      cases.push_back({ref::grey_of_ire(bounds[n] - distance), n - 1});
      cases.push_back({ref::grey_of_ire(bounds[n] + distance), n});
    }
    std::vector<ref::Rgb> colours;
    for (const auto& c : cases) colours.push_back(grey(c.linear));
    const auto out = render(frame(colours));
    for (int y : clear_rows)
      for (std::size_t x = 0; x < cases.size(); ++x) {
        const auto& z = constants::false_color_zones[cases[x].zone];
        expect_shown(out.at(int(x), y), {z.r, z.g, z.b},
                     "linear " + std::to_string(cases[x].linear) + " zone " + std::to_string(cases[x].zone));
      }
  }
}

TEST_P(RenderPixels, HalfPrecisionShowsTheSameZones) {
  instance->set_user_value("falseColorEnabled", "true");
  // Levels away from the bounds, where half-float textures cannot change the zone.
  const std::vector<double> ires = {1.0, 5.0, 20.0, 40.9, 56.0, 72.0, 94.9, 120.0};
  std::vector<ref::Rgb> colours;
  for (double ire : ires) colours.push_back(grey(ref::grey_of_ire(ire)));
  const auto out = render(frame(colours));
  for (std::size_t x = 0; x < ires.size(); ++x) {
    const auto& z = constants::false_color_zones[constants::false_color_zone_of(float(ires[x]))];
    for (int y : clear_rows) expect_shown(out.at(int(x), y), {z.r, z.g, z.b}, "IRE " + std::to_string(ires[x]));
  }
}

// The legend reads upright in the host's image (rows stored bottom first): the gradient band
// along the bottom of the picture rising from left to right, the scale at the right with the
// brightest zone at the top.
TEST_P(RenderPixels, LegendReadsUpright) {
  instance->set_user_value("falseColorEnabled", "true");
  constexpr int w = 1920, h = 1080;
  host::FloatImage source(w, h);
  const ref::Rgb c = encode(grey(0.18));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = source.at(x, y);
      std::tie(p[0], p[1], p[2], p[3]) = std::make_tuple(float(c[0]), float(c[1]), float(c[2]), 1.0f);
    }
  const auto out = render(source);
  // Legend images are drawn at 3840x2160: a point (x, row from the top) there, in this frame.
  const auto at = [&](double x, double row_from_top) { return out.at(int(x / 2), h - 1 - int(row_from_top / 2)); };
  const auto& zones = constants::false_color_zones;
  const auto& bounds = constants::false_color_zone_lower_ire;
  const auto zone_colour = [&](std::size_t n) { return ref::Rgb{zones[n].r, zones[n].g, zones[n].b}; };
  expect_shown(at(1920, 1080), zone_colour(6), "picture");
  // Along the ramp (0 to 110 IRE over x 300 to 3540) the zones rise from left to right.
  for (std::size_t n : {std::size_t(1), std::size_t(6), std::size_t(15)}) {
    const double mid = 0.5 * (bounds[n] + (n + 1 < bounds.size() ? bounds[n + 1] : 110.0));
    expect_shown(at(300 + 3240 * mid / 110.0, 1935), zone_colour(n), "ramp zone " + std::to_string(n));
  }
  // The scale: zone 15 in the top swatch, zone 0 in the bottom one.
  expect_shown(at(3440, 335), zone_colour(15), "top swatch");
  expect_shown(at(3440, 300 + 84 * 15 + 35), zone_colour(0), "bottom swatch");
}

// Every texel inside each swatch of the scale shows the table's colour within 1/255, whatever
// the picture under the legend, at both qualities and both legend sizes: the swatches are
// opaque and their colours are carried without loss.
TEST_P(RenderPixels, ScaleSwatchesShowTheTableOverAnyPicture) {
  instance->set_user_value("falseColorEnabled", "true");
  const auto& zones = constants::false_color_zones;
  for (const char* quality : {"half", "normal"}) {
    instance->set_user_value("precisionComputation", quality);
    for (auto [w, h] : {std::pair<int, int>{1920, 1080}, {3840, 2160}}) {
      // Black (the purple zone under the legend) and light far over 100 IRE (the red zone).
      for (double light : {0.0, 4.0}) {
        SCOPED_TRACE(std::string(quality) + " " + std::to_string(w) + " over " + std::to_string(light));
        host::FloatImage source(w, h);
        const ref::Rgb c = encode(grey(light));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            float* p = source.at(x, y);
            std::tie(p[0], p[1], p[2], p[3]) = std::make_tuple(float(c[0]), float(c[1]), float(c[2]), 1.0f);
          }
        const auto out = render(source);
        const double k = double(h) / 2160.0;  // legend images are drawn at 3840x2160
        // Swatch i spans x 3380-3500 and rows 300 + 84i to 370 + 84i there, inside a border two
        // texels wide; a margin of six keeps the border's filter taps out.
        double worst = 0.0;
        for (std::size_t i = 0; i < zones.size(); ++i) {
          const auto& z = zones[zones.size() - 1 - i];
          const ref::Rgb colour = {z.r, z.g, z.b};
          const int top = 300 + 84 * int(i);
          for (int row = int(std::ceil((top + 6) * k)); row < int((top + 64) * k); ++row)
            for (int x = int(std::ceil(3386 * k)); x < int(3494 * k); ++x) {
              const ref::Rgb v = ref::view_of_linear(decode(out.at(x, h - 1 - row)));
              for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::fabs(v[ch] - colour[ch]));
            }
        }
        EXPECT_LE(worst * 255.0, 1.0);
      }
    }
  }
}

TEST_P(RenderPixels, ClippingMarksShowPureRedAndBlue) {
  instance->set_user_value("clippingColorsEnabled", "true");
  const std::vector<std::pair<ref::Rgb, const char*>> cases = {
      {grey(1.2), "over"}, {grey(0.002), "under"}, {grey(0.5), ""}, {grey(0.18), ""},
      {ref::rec709_to_ap1({1.2, 0.3, 0.2}), "over"},
  };
  std::vector<ref::Rgb> colours;
  for (const auto& c : cases) colours.push_back(c.first);
  const auto source = frame(colours);
  const auto out = render(source);
  for (std::size_t x = 0; x < cases.size(); ++x) {
    const std::string mark = cases[x].second;
    const float* p = out.at(int(x), 2);
    if (mark == "over") {
      expect_shown(p, {1, 0, 0}, "over");
    } else if (mark == "under") {
      expect_shown(p, {0, 0, 1}, "under");
    } else {
      const ref::Rgb in = ref::view_of_linear(colours[x]);
      expect_shown(p, in, "unmarked");
    }
  }
}

// With every tool neutral the frame comes back within what its quality keeps (README): at
// "High - slow" within 1e-4 in ACEScct code; at "Normal - fast", whose half-float textures
// round each code three times (the upload, the trip into the working form and back), within
// 7.4e-4 up to code 1 and 1.5e-3 above it (one and a half steps of a half-float there). The
// frame holds every code from 0 to ACEScct's largest (1.468, a host without colour
// management only up to 1) in steps of 1/4096, and saturated AP1 colours at several exposures.
TEST_P(RenderPixels, NeutralToolsKeepEachCodeWithinTheQualitysBound) {
  const double top = GetParam().managed ? ref::acescct_encode(65504.0) : 1.0;
  std::vector<ref::Rgb> colours;
  for (int i = 0; i / 4096.0 <= top; ++i) colours.push_back(grey(ref::acescct_decode(i / 4096.0)));
  const std::vector<ref::Rgb> saturated = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1},
                                           {1, 0, 1}, {1, 0.2, 0.05}, {0.1, 0.6, 1}};
  for (const auto& c : saturated)
    for (double stops : {-8.0, -4.0, 0.0, 3.0, 6.0, 7.7})
      colours.push_back({c[0] * std::exp2(stops), c[1] * std::exp2(stops), c[2] * std::exp2(stops)});
  const auto source = frame(colours);
  struct Quality {
    const char* name;
    double up_to_one, above;
  };
  for (const Quality& q : {Quality{"normal", 1e-4, 1e-4}, Quality{"half", 7.4e-4, 1.5e-3}}) {
    SCOPED_TRACE(q.name);
    instance->set_user_value("precisionComputation", q.name);
    const auto out = render(source);
    double worst[2] = {0, 0};
    for (std::size_t x = 0; x < colours.size(); ++x)
      for (int y : {0, height - 1}) {
        const ref::Rgb back = ref::each(decode(out.at(int(x), y)), ref::acescct_encode);
        const ref::Rgb in = ref::each(colours[x], ref::acescct_encode);
        for (int k = 0; k < 3; ++k) {
          double& w = worst[in[k] > 1.0 ? 1 : 0];
          w = std::max(w, std::fabs(back[k] - in[k]));
        }
      }
    EXPECT_LT(worst[0], q.up_to_one);
    EXPECT_LT(worst[1], q.above);
  }
}

// Light beyond ACEScct's largest code (222.86) is held at that code, never wrapped or lost to
// NaN; only a host without colour management can send it.
TEST_P(RenderPixels, HdrBeyondTheStreamSpaceIsClamped) {
  if (GetParam().managed) GTEST_SKIP() << "ACEScct frames cannot carry it";
  host::FloatImage source(4, height);
  const float values[] = {300.0f, 1000.0f, 65504.0f, 222.0f};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 4; ++x) {
      float* p = source.at(x, y);
      p[0] = p[1] = p[2] = values[x];
      p[3] = 1.0f;
    }
  const auto out = render(source);
  for (int x = 0; x < 4; ++x) {
    const ref::Rgb back = decode(out.at(x, 1));
    const double expected = std::min(double(values[x]), 222.8609442);
    for (double c : back) EXPECT_NEAR(c, expected, expected * 0.01) << values[x];
  }
}

INSTANTIATE_TEST_SUITE_P(HostPaths, RenderPixels,
                         ::testing::Values(Mode{false, true}, Mode{true, true}, Mode{false, false}, Mode{true, false}),
                         [](const auto& info) { return mode_name(info.param); });
