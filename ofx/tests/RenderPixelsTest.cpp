// Rendered frames checked pixel by pixel: false-colour zones and clipping marks, from host
// memory and from CUDA memory with the host's stream. The host manages colour, so the frames
// travel in ACEScct, the signal the monitoring overlays read.
#include "PluginTestSupport.h"

#include <morvanta/constants/FalseColorLevels.h>

#include <cmath>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

constexpr int width = 320;
constexpr int height = 180;

// A level in the middle of each false-colour zone (IRE / 100); the last one above white.
float zone_level(std::size_t zone) {
  const auto& lower = constants::false_color_zone_lower_ire;
  const float top = zone + 1 < lower.size() ? lower[zone + 1] : lower[zone] + 10.0f;
  return 0.5f * (lower[zone] + top) / 100.0f;
}

// Sixteen vertical bands of grey, one per zone, darkest on the left.
host::FloatImage zone_chart() {
  host::FloatImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = p[1] = p[2] = zone_level(std::size_t(x * 16 / width));
      p[3] = 1.0f;
    }
  return image;
}

host::FloatImage uniform(float value) {
  host::FloatImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = p[1] = p[2] = value;
      p[3] = 1.0f;
    }
  return image;
}

bool is_colour(const float* p, const constants::ZoneColor& zone) {
  return p[0] == zone.r && p[1] == zone.g && p[2] == zone.b;
}

class RenderPixels : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    instance = loaded.create();
    ASSERT_TRUE(instance);
  }
  void TearDown() override {
    if (instance) EXPECT_EQ(instance->destroy(), kOfxStatOK);
    EXPECT_TRUE(loaded.host.messages().empty()) << loaded.host.messages().front().text;
  }
  host::FloatImage render(const host::FloatImage& source) {
    host::FloatImage output;
    EXPECT_EQ(instance->render(source, output, 0, 0, GetParam()), kOfxStatOK);
    return output;
  }

  Loaded loaded{managed_host()};
  std::unique_ptr<host::Instance> instance;
};

}  // namespace

TEST_P(RenderPixels, FalseColourZones) {
  instance->set_user_value("falseColorEnabled", "true");
  // Where the legend lies: the pixels of a uniform frame that do not show its zone.
  const host::FloatImage plain = render(uniform(zone_level(6)));
  std::vector<bool> legend(std::size_t(width) * height);
  std::size_t legend_pixels = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      legend[std::size_t(y) * width + x] = !is_colour(plain.at(x, y), constants::false_color_zones[6]);
      legend_pixels += legend[std::size_t(y) * width + x];
    }
  EXPECT_GT(legend_pixels, 0u) << "no legend drawn";
  EXPECT_LT(legend_pixels, std::size_t(width) * height / 4) << "the legend covers the frame";

  const host::FloatImage out = render(zone_chart());
  std::vector<std::size_t> seen(16);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (legend[std::size_t(y) * width + x]) continue;
      const std::size_t zone = std::size_t(x * 16 / width);
      const float* p = out.at(x, y);
      ASSERT_TRUE(is_colour(p, constants::false_color_zones[zone]))
          << "pixel " << x << "," << y << " zone " << zone << ": " << p[0] << " " << p[1] << " " << p[2];
      ASSERT_EQ(p[3], 1.0f);
      ++seen[zone];
    }
  for (std::size_t zone = 0; zone < 16; ++zone) EXPECT_GT(seen[zone], 0u) << "zone " << zone;
}

TEST_P(RenderPixels, ClippingMarks) {
  instance->set_user_value("clippingColorsEnabled", "true");
  // Columns: under (all channels below 5/255), over (a channel above 250/255), in between.
  struct Column { float r, g, b; int mark; };  // mark: -1 under, 1 over, 0 passes
  const Column columns[] = {{0.01f, 0.01f, 0.01f, -1}, {0.015f, 0.0f, 0.005f, -1}, {0.99f, 0.99f, 0.99f, 1},
                            {1.5f, 0.2f, 0.1f, 1},     {0.2f, 0.3f, 0.985f, 1},   {0.5f, 0.5f, 0.5f, 0},
                            {0.1f, 0.6f, 0.3f, 0},     {0.05f, 0.05f, 0.05f, 0}};
  constexpr int count = int(std::size(columns));
  host::FloatImage source(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Column& c = columns[x * count / width];
      float* p = source.at(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 1.0f;
    }
  const host::FloatImage out = render(source);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Column& c = columns[x * count / width];
      const float* p = out.at(x, y);
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      if (c.mark > 0) {
        ASSERT_TRUE(p[0] == 1.0f && p[1] == 0.0f && p[2] == 0.0f) << p[0] << " " << p[1] << " " << p[2];
      } else if (c.mark < 0) {
        ASSERT_TRUE(p[0] == 0.0f && p[1] == 0.0f && p[2] == 1.0f) << p[0] << " " << p[1] << " " << p[2];
      } else {
        // Through the pipeline and its 16-bit textures unchanged within half precision.
        ASSERT_NEAR(p[0], c.r, 0.01f);
        ASSERT_NEAR(p[1], c.g, 0.01f);
        ASSERT_NEAR(p[2], c.b, 0.01f);
      }
      ASSERT_EQ(p[3], 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(HostMemoryAndCudaStream, RenderPixels, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CudaStream" : "HostMemory"; });
