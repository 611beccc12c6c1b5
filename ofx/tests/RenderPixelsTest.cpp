// Rendered frames checked pixel by pixel: false-colour zones and clipping marks, from host
// memory and from CUDA memory with the host's stream. The host manages colour, so the frames
// travel in ACEScct. The overlays read the picture in the working form of the input space and
// their marks go back through the same space; the expected pixels are made with that space's
// transforms, so what is checked is that every frame takes the plug-in's whole path: the
// upload, the overlay the state selects, the zone or mark of each pixel, and the download.
#include "PluginTestSupport.h"

#include <morvanta/constants/FalseColorLevels.h>
#include <morvanta/gpu/DeviceCache.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/gpu/lut/StreamTransform.h>
#include <morvanta/processor/StreamInput.h>

#include <cmath>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

constexpr int width = 320;
constexpr int height = 180;
constexpr float tolerance = 0.01f;  // the chain's 16-bit textures

using Pixels = std::vector<float>;  // RGBA

// The input space's transform, run on its own over a row of pixels.
Pixels transform(const Pixels& pixels, int direction) {
  auto& cache = SimpleSingleton<gpu_device_cache>::Instance();
  void* queue = cache.get_default_command_queue();
  TextureDesc desc;
  desc.width = pixels.size() / 4;
  auto source = TextureHolder::Make(queue, desc, pixels.data());
  auto destination = desc.make(queue);
  processor::video::StreamInputPlugin list;
  const auto& space = list.get_source_by_index(std::size_t(list.get_source_index_by_id("aces_cct_ap1")));
  EXPECT_EQ(space.id, "aces_cct_ap1");
  StreamTransform(queue, source, destination, space, static_cast<MRVT_TransformDirection>(direction), 1.0f, true, "")
      .process();
  Pixels out(pixels.size());
  EXPECT_FALSE(destination->get_contents(out.data(), out.size() * sizeof(float)));
  cache.return_command_queue(queue);
  return out;
}

// A frame of vertical bands, one per value; and the values of each band.
host::FloatImage bands(const Pixels& values) {
  const int count = int(values.size() / 4);
  host::FloatImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) std::copy_n(&values[std::size_t(x * count / width) * 4], 4, image.at(x, y));
  return image;
}

void expect_near(const float* p, const float* expected, const std::string& where) {
  for (int c = 0; c < 4; ++c) ASSERT_NEAR(p[c], expected[c], tolerance + tolerance * std::fabs(expected[c])) << where;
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
  // Grey levels across the frame; each band's level as the overlay reads it decides its zone.
  Pixels levels;
  for (int i = 0; i < 64; ++i) levels.insert(levels.end(), {i / 56.0f, i / 56.0f, i / 56.0f, 1.0f});
  const Pixels working = transform(levels, 1);
  Pixels zone_colours;
  std::vector<int> zone_of_band;
  for (std::size_t i = 0; i < levels.size(); i += 4) {
    const float ire = 100.0f * (0.2126f * working[i] + 0.7152f * working[i + 1] + 0.0722f * working[i + 2]);
    const std::size_t zone = constants::false_color_zone_of(ire);
    // Bands too close to a zone bound for 16-bit textures are left out.
    const auto& lower = constants::false_color_zone_lower_ire;
    const bool near_bound = std::any_of(lower.begin() + 1, lower.end(), [&](float b) { return std::fabs(ire - b) < 0.5f; });
    zone_of_band.push_back(near_bound ? -1 : int(zone));
    const auto& c = constants::false_color_zones[zone];
    zone_colours.insert(zone_colours.end(), {c.r, c.g, c.b, 1.0f});
  }
  const Pixels expected = transform(zone_colours, 0);

  // The legend: pixels of uniform frames that do not show the frame's zone, in either of two.
  std::vector<bool> legend(std::size_t(width) * height);
  std::vector<std::size_t> uniform_bands;
  for (std::size_t band : {std::size_t(16), std::size_t(44)}) {
    while (band < zone_of_band.size() && zone_of_band[band] < 0) ++band;
    ASSERT_LT(band, zone_of_band.size());
    uniform_bands.push_back(band);
  }
  for (const std::size_t band : uniform_bands) {
    const Pixels level(levels.begin() + std::ptrdiff_t(band * 4), levels.begin() + std::ptrdiff_t(band * 4 + 4));
    const host::FloatImage plain = render(bands(level));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const float* p = plain.at(x, y);
        const float* e = &expected[band * 4];
        for (int c = 0; c < 3; ++c)
          if (std::fabs(p[c] - e[c]) > tolerance + tolerance * std::fabs(e[c])) legend[std::size_t(y) * width + x] = true;
      }
  }

  const host::FloatImage out = render(bands(levels));
  std::size_t checked = 0;
  const std::size_t legend_pixels = std::size_t(std::count(legend.begin(), legend.end(), true));
  std::vector<bool> zones_seen(16);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int band = x * int(zone_of_band.size()) / width;
      if (legend[std::size_t(y) * width + x] || zone_of_band[band] < 0) continue;
      expect_near(out.at(x, y), &expected[std::size_t(band) * 4],
                  "pixel " + std::to_string(x) + "," + std::to_string(y) + " zone " +
                      std::to_string(zone_of_band[band]));
      if (HasFatalFailure()) return;
      zones_seen[std::size_t(zone_of_band[band])] = true;
      ++checked;
    }
  EXPECT_GT(legend_pixels, 0u) << "no legend drawn";
  EXPECT_LT(legend_pixels, std::size_t(width) * height / 3) << "the legend covers the frame";
  EXPECT_GT(checked, std::size_t(width) * height / 2);
  EXPECT_GE(std::count(zones_seen.begin(), zones_seen.end(), true), 8);
}

TEST_P(RenderPixels, ClippingMarks) {
  instance->set_user_value("clippingColorsEnabled", "true");
  Pixels values;
  for (int i = 0; i < 40; ++i) {
    const float v = -0.1f + i / 20.0f;
    values.insert(values.end(), {v, v * 0.8f, v * 0.6f + 0.02f, 1.0f});
  }
  // Which bands the overlay marks, as it reads them, and what a mark looks like afterwards.
  const Pixels working = transform(values, 1);
  const Pixels marks = transform({1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f}, 0);
  constexpr float low = 5.0f / 255.0f, high = 250.0f / 255.0f;

  const host::FloatImage out = render(bands(values));
  int over = 0, under = 0, passed = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t band = std::size_t(x * int(values.size() / 4) / width);
      const float top = std::max({working[band * 4], working[band * 4 + 1], working[band * 4 + 2]});
      // Too close to a threshold to call with 16-bit textures.
      if (std::fabs(top - low) < 0.0015f || std::fabs(top - high) < 0.0015f) continue;
      const float* expected = top > high ? &marks[0] : top < low ? &marks[4] : &values[band * 4];
      expect_near(out.at(x, y), expected, "pixel " + std::to_string(x) + "," + std::to_string(y));
      if (HasFatalFailure()) return;
      (top > high ? over : top < low ? under : passed) += y == 0;
    }
  EXPECT_GT(over, 0);
  EXPECT_GT(under, 0);
  EXPECT_GT(passed, 0);
}

INSTANTIATE_TEST_SUITE_P(HostMemoryAndCudaStream, RenderPixels, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CudaStream" : "HostMemory"; });
