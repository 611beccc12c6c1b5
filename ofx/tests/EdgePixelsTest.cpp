// Pixels at the edge of the number line, as a host hands them over: NaN, infinities and values
// far beyond what the working form holds, in one channel and in every channel, for both host
// modes, both qualities and both render paths. Every output value is finite and follows the
// documented rule (README, "What the monitor shows"), worked out here from the published
// ACEScct and AP0/AP1 formulas: NaN counts as 0; a value beyond the range is held at its edge,
// per channel, in AP0 before the conversion and in AP1 after it (ACEScct codes within
// +-65504; scene-linear light from -6214.67, the light of code -65504, to 222.86, of code 1).
// False colours paint a NaN pixel zone 0 and a +Inf one zone 15.
#include "PluginTestSupport.h"

#include <morvanta/constants/FalseColorLevels.h>
#include <morvanta/constants/FalseColorZones.h>
#include <morvanta/testing/ReferenceColour.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace ref = morvanta::testing::reference;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const double edge_values[] = {nan, inf, -inf, 1e30, -1e30, -7000};

// Frames taller than wide: the false-colour legend covers only the lowest rows.
constexpr int height = 48;
constexpr int picture_row = height - 2;

constexpr double code_limit = 65504;
const double light_low = ref::acescct_decode(-code_limit);
const double light_high = ref::acescct_decode(1.0);

double held(double v, double low, double high) { return std::isnan(v) ? 0.0 : std::clamp(v, low, high); }

struct Mode {
  bool managed;
  bool half;
  bool cuda;
};

std::string mode_name(const Mode& m) {
  return std::string(m.managed ? "Managed" : "Unmanaged") + (m.half ? "Normal" : "High") +
         (m.cuda ? "CudaStream" : "HostMemory");
}

// A column's host pixel: a grey of 18% (in the host's encoding) with `v` in channel `channel`,
// or in all four with channel -1.
struct Column {
  double value;
  int channel;
};

class EdgePixels : public ::testing::TestWithParam<Mode> {
 protected:
  static host::HostConfig config() { return GetParam().managed ? managed_host() : host::HostConfig{}; }

  void SetUp() override {
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    instance = loaded.create();
    ASSERT_TRUE(instance);
    instance->set_user_value("precisionComputation", GetParam().half ? "half" : "normal");
    for (double v : edge_values) {
      for (int channel = -1; channel < 4; ++channel) columns.push_back({v, channel});
    }
  }
  void TearDown() override {
    if (instance) {
      EXPECT_EQ(instance->destroy(), kOfxStatOK);
    }
  }

  static double grey_pixel() { return GetParam().managed ? ref::acescct_encode(0.18) : 0.18; }

  std::array<double, 4> host_pixel(const Column& c) const {
    std::array<double, 4> p = {grey_pixel(), grey_pixel(), grey_pixel(), 1.0};
    for (int k = 0; k < 4; ++k) {
      if (c.channel < 0 || c.channel == k) p[k] = c.value;
    }
    return p;
  }

  host::FloatImage frame() const {
    host::FloatImage image(int(columns.size()), height);
    for (int y = 0; y < height; ++y)
      for (std::size_t x = 0; x < columns.size(); ++x) {
        const auto p = host_pixel(columns[x]);
        for (int k = 0; k < 4; ++k) image.at(int(x), y)[k] = float(p[k]);
      }
    return image;
  }

  // The AP1 light the rule makes of a host pixel (the working form decodes at most 2^127).
  ref::Rgb expected_light(const std::array<double, 4>& p) const {
    if (GetParam().managed)
      return ref::each(ref::Rgb{p[0], p[1], p[2]},
                       [](double v) { return std::min(ref::acescct_decode(held(v, -code_limit, code_limit)), 0x1p127); });
    const auto hold = [](double v) { return held(v, light_low, light_high); };
    return ref::each(ref::ap0_to_ap1(ref::each(ref::Rgb{p[0], p[1], p[2]}, hold)), hold);
  }

  // ACEScct codes (AP1) the rule makes of a host pixel.
  ref::Rgb expected_codes(const std::array<double, 4>& p) const {
    if (GetParam().managed)
      return ref::each(ref::Rgb{p[0], p[1], p[2]}, [](double v) { return held(v, -code_limit, code_limit); });
    return ref::each(expected_light(p), ref::acescct_encode);
  }

  // ACEScct codes (AP1) of an output pixel.
  ref::Rgb output_codes(const float* p) const {
    const ref::Rgb c = {p[0], p[1], p[2]};
    return GetParam().managed ? c : ref::each(ref::ap0_to_ap1(c), ref::acescct_encode);
  }

  host::FloatImage render(const host::FloatImage& source) {
    host::FloatImage output;
    EXPECT_EQ(instance->render(source, output, 0, 0, GetParam().cuda), kOfxStatOK);
    return output;
  }

  Loaded loaded{config()};
  std::unique_ptr<host::Instance> instance;
  std::vector<Column> columns;
};

std::string describe(const Column& c) {
  return std::to_string(c.value) + (c.channel < 0 ? " in every channel" : " in channel " + std::to_string(c.channel));
}

}  // namespace

TEST_P(EdgePixels, NeutralToolsReturnTheHeldValues) {
  const auto out = render(frame());
  ASSERT_EQ(out.pixels.size(), std::size_t(columns.size() * height * 4));
  for (float v : out.pixels) ASSERT_TRUE(std::isfinite(v)) << "a non-finite output value";
  // Codes within the quality's trip (README), relative for the large ones.
  const double absolute = GetParam().half ? 1e-3 : 1e-4, relative = GetParam().half ? 1e-3 : 1e-5;
  for (std::size_t x = 0; x < columns.size(); ++x) {
    const auto in = host_pixel(columns[x]);
    const ref::Rgb expected = expected_codes(in);
    for (int y : {0, picture_row}) {
      const float* p = out.at(int(x), y);
      const ref::Rgb codes = output_codes(p);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(codes[k], expected[k], absolute + relative * std::fabs(expected[k]))
            << describe(columns[x]) << ", channel " << k;
      const double alpha = held(in[3], -code_limit, code_limit);
      EXPECT_NEAR(p[3], alpha, absolute + relative * std::fabs(alpha)) << describe(columns[x]) << ", alpha";
    }
  }
}

TEST_P(EdgePixels, FalseColoursPaintTheHeldLevels) {
  instance->set_user_value("falseColorEnabled", "true");
  const auto out = render(frame());
  for (float v : out.pixels) ASSERT_TRUE(std::isfinite(v)) << "a non-finite output value";
  for (std::size_t x = 0; x < columns.size(); ++x) {
    const Column& c = columns[x];
    const std::size_t zone =
        constants::false_color_zone_of(float(ref::ire_of_linear(expected_light(host_pixel(c)))));
    // In every channel, NaN counts as 0 (zone 0) and +Inf as the largest code (zone 15).
    if (c.channel < 0) {
      EXPECT_EQ(zone, std::isnan(c.value) || c.value < 0 ? 0u : 15u) << describe(c);
    }
    const auto& z = constants::false_color_zones[zone];
    const ref::Rgb shown = ref::view_of_linear(ref::each(output_codes(out.at(int(x), picture_row)), ref::acescct_decode));
    const ref::Rgb colour = {z.r, z.g, z.b};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(shown[k], colour[k], 2.0 / 255.0) << describe(c) << ": zone " << zone << ", channel " << k;
  }
}

// Settings far beyond their ranges, as a host may send them, can leave the chain's arithmetic
// without a finite result: such a frame fails, with a log line, and is never answered as good.
TEST_P(EdgePixels, AFrameThatIsNotFiniteAfterTheChainFails) {
  const char* log_path = std::getenv("OFX_PLUGIN_LOGFILE");
  ASSERT_NE(log_path, nullptr);
  const auto failures_logged = [&] {
    std::ifstream log(log_path);
    std::size_t n = 0;
    for (std::string line; std::getline(log, line);)
      n += line.find("the frame is not finite after the chain") != std::string::npos ? 1 : 0;
    return n;
  };
  const std::pair<const char*, const char*> settings[] = {{"cameraExposureComp", "1e300"},
                                                          {"cameraExposureComp", "-1e300"},
                                                          {"inputTemperature", "1e300"},
                                                          {"inputTint", "-1e300"}};
  for (const auto& [name, value] : settings) {
    SCOPED_TRACE(std::string(name) + " = " + value);
    auto other = loaded.create();
    ASSERT_EQ(other->set_user_value(name, value), kOfxStatOK);
    host::FloatImage output;
    const OfxStatus status = other->render(frame(), output, 0, 0, GetParam().cuda);
    if (status == kOfxStatOK) {
      for (float v : output.pixels) ASSERT_TRUE(std::isfinite(v)) << "a non-finite frame answered as good";
    } else {
      EXPECT_EQ(status, kOfxStatFailed);
      EXPECT_GT(failures_logged(), 0u);  // tests in other processes share the log: no count
    }
    EXPECT_EQ(other->destroy(), kOfxStatOK);
  }
}

INSTANTIATE_TEST_SUITE_P(HostModes, EdgePixels,
                         ::testing::Values(Mode{true, true, false}, Mode{true, false, false}, Mode{false, true, false},
                                           Mode{false, false, false}, Mode{true, true, true}, Mode{false, false, true}),
                         [](const auto& info) { return mode_name(info.param); });
