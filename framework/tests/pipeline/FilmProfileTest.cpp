/*
 * Tests the film and print profile kernels, which send a frame through the tables of a stock
 * package, and the normalise kernel, which brings values into the range those tables accept.
 * Packages are written to a scratch directory, named in a State by profile_of, and fetched by the
 * kernels through the shared profile cache. Launch records show the arguments and the fallback to
 * a plain copy, while the ExampleNegative tests compare pixels with Reference, a separate
 * double-precision calculation of the same film model.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "PipelineTestSupport.h"
#include "morvanta/Defaults.h"
#include "morvanta/gpu/lut/ProfileLut.h"
#include "morvanta/testing/ReferenceColour.h"
#include "morvanta/lut/LutPackage.h"
#include "morvanta/processor/kernels/FilmProfileKernels.h"
#include "morvanta/profiles/ExampleStocks.h"
#include "morvanta/repositories/ProfileLutCache.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// The working form's KVX log, from its published definition.
float kvx(double l) { return float(testing::reference::kvx_encode(l)); }
// Inverse of kvx, for measuring results in stops and channel ratios.
float linear(double v) { return float(testing::reference::kvx_decode(v)); }

using lut_package::Bytes;

// The direction the kernel is expected to ask the cache for; the pointer comparisons below hold
// only if both sides use the same value.
constexpr auto neither = static_cast<MRVT_TransformDirection>(2);

std::filesystem::path scratch_dir() { return pipeline_test::scratch_dir("film_profile_kernels"); }

// The example packages, written once per test process.
const std::string& package_path(const profiles::StockModel& model) {
  // Map nodes don't move when others are added, so the returned reference stays valid for the
  // whole process.
  static std::map<std::string, std::string> paths;
  auto& path = paths[model.id];
  if (path.empty()) {
    // One file per test process: tests of other processes write theirs at the same time.
    path = (scratch_dir() / (model.id + "-" + std::to_string(::getpid()) + ".mlut")).string();
    // A false result means success. The path is already stored at this point, so a failed write is
    // reported once and not tried again.
    EXPECT_FALSE(profiles::write_stock_package(model, path, Defaults::key));
  }
  return path;
}

// Splits the path into storage directory and file name, as the state keeps them, and sets is_exist
// by hand: nothing here looks at the disk.
states::FilmProfile profile_of(const std::string& path) {
  states::FilmProfile p;
  p.profile.set_storage_dir(std::filesystem::path(path).parent_path().string());
  p.profile.local_path = std::filesystem::path(path).filename().string();
  p.profile.is_exist = true;
  return p;
}

TEST(FilmProfileKernels, WithoutThreeTablesTheProfileCopies) {
  const auto source = make_texture(3, 2, 0.3f, 0.4f, 0.5f, 0.75f);
  // No profile chosen, then a package of two tables only.
  const auto two = (scratch_dir() / ("two_tables-" + std::to_string(::getpid()) + ".mlut")).string();
  auto images = profiles::stock_lut_images(profiles::example_negative(), 2);
  // Dropping the last image leaves a readable package that is one table short, which has to be
  // treated like having no profile.
  images.pop_back();
  ASSERT_FALSE(lut_package::write_file(two, lut_package::format_film, images, Defaults::key));
  for (const std::string& path : {std::string(), two}) {
    State s;
    // The empty path leaves the State's default film in place, which is the case with no profile
    // chosen.
    if (!path.empty()) s.film = profile_of(path);
    const auto destination = make_texture(3, 2, {});
    FilmProfileKernel kernel(queue(), s, source, destination, false, "");
    EXPECT_FALSE(kernel.has_complete_luts());
    LaunchTrace trace;
    kernel.process();
    EXPECT_EQ(LaunchTrace::names(trace.take()), (std::vector<std::string>{"kernel_morvanta_pass"})) << path;
    EXPECT_EQ(pixels(destination), pixels(source));
  }
}

TEST(FilmProfileKernels, ArgumentsIsoWeightAndPrintCompression) {
  const auto& path = package_path(profiles::example_negative());
  const auto source = make_texture(2, 2, 0.4f, 0.4f, 0.4f);
  const auto destination = make_texture(2, 2, {});
  for (const float iso : {0.0f, 1.0f, -0.5f}) {
    State s;
    s.film = profile_of(path);
    s.film.iso_index = iso;
    s.film.compensate_paper = true;
    s.film.compression_impact.value = 40.0f;
    s.film.profile_strength.value = 70.0f;
    // Copied after the film's fields are set, so both kernels get the same settings and their
    // launches can share the checks below. Compression is then switched on explicitly for the
    // print, to show that its kernel ignores the flag.
    s.print.print_media = s.film;
    s.print.print_media.compression_enabled = true;
    FilmProfileKernel film(queue(), s, source, destination, false, "");
    FilmPrintProfileKernel print(queue(), s, source, destination, false, "");
    ASSERT_TRUE(film.has_complete_luts());
    LaunchTrace trace;
    film.process();
    print.process();
    const auto launches = trace.take();
    ASSERT_EQ(LaunchTrace::names(launches), (std::vector<std::string>{"kernel_morvanta_film_profile",
                                                                       "kernel_morvanta_film_profile"}));
    for (const auto& l : launches) {
      EXPECT_FLOAT_EQ(param<float>(l, 5), 0.7f);
      EXPECT_EQ(param<float>(l, 6), iso);
      // The weight falls off evenly on both sides of index 0: it is 1 at 0, about 0.135 at 1 and
      // about 0.607 at -0.5.
      EXPECT_NEAR(param<float>(l, 7), std::exp(-2.0f * iso * iso), 1e-6f);
      EXPECT_FLOAT_EQ(param<float>(l, 9), 0.4f);
      EXPECT_EQ(param<bool>(l, 10), true);
    }
    EXPECT_EQ(param<bool>(launches[0], 8), true);
    EXPECT_EQ(param<bool>(launches[1], 8), false);  // the print media never compresses
  }
  EXPECT_NEAR(std::exp(-2.0f), 0.135f, 1e-3f);
}

TEST(FilmProfileKernels, AsksTheCacheEveryFrameWithDirectionTwo) {
  // This test deletes its package, so it writes one of its own; removing the file from
  // package_path would leave later tests with a remembered path to nothing.
  const auto path = (scratch_dir() / ("refetched-" + std::to_string(::getpid()) + ".mlut")).string();
  ASSERT_FALSE(profiles::write_stock_package(profiles::example_negative(), path, Defaults::key, 2));
  State s;
  s.film = profile_of(path);
  s.film.enabled = false;  // fetched whatever `enabled` says
  // Null textures are enough here, because the test only asks for tables and never calls
  // process().
  FilmProfileKernel kernel(queue(), s, nullptr, nullptr, false, "");
  auto& cache = SimpleSingleton<film_profile_cache>::Instance();
  const auto first = kernel.get_luts();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, cache.get_lut(queue(), path, "", Defaults::key, s.input.space, neither));
  cache.invalidate();
  // The kernel looks the tables up again on update_state, so after the cache is emptied it must
  // hold a new set, the same one the cache now gives to others.
  kernel.update_state(s);
  EXPECT_NE(kernel.get_luts(), first);
  EXPECT_EQ(kernel.get_luts(), cache.get_lut(queue(), path, "", Defaults::key, s.input.space, neither));
  std::filesystem::remove(path);
  // Both the file and the cached copy have to go before the update; the kernel must then end up
  // without tables instead of keeping the previous ones.
  cache.invalidate();
  kernel.update_state(s);
  EXPECT_FALSE(kernel.get_luts());
}

// The example negative's model as its documentation states it, computed here on its own.
struct Reference {
  static double logistic(double t) { return 1.0 / (1.0 + std::exp(-t)); }
  // Light passes through the layers' cross-sensitivity S, a logistic curve over log exposure, and
  // the interimage matrix A, then returns to linear light. Each row of S sums to 1, so a grey
  // exposes all three layers equally.
  static std::array<double, 3> negative(const std::array<double, 3>& light) {
    const double S[3][3] = {{0.92, 0.06, 0.02}, {0.04, 0.92, 0.04}, {0.01, 0.07, 0.92}};
    const double A[3][3] = {{1.20, -0.12, -0.08}, {-0.10, 1.20, -0.10}, {-0.06, -0.14, 1.20}};
    const double dmin[3] = {0.25, 0.55, 0.85}, k[3] = {1.05, 1.09, 1.14}, range = 2.2, x0 = 0.4;
    double dev[3], slope[3];
    for (int i = 0; i < 3; ++i) {
      const double e = S[i][0] * light[0] + S[i][1] * light[1] + S[i][2] * light[2];
      // The floor keeps the logarithm finite for black or negative light. Dividing by 0.18 puts
      // grey at x = 0.
      const double x = std::log10(std::max(e, 1e-7) / 0.18);
      // Subtracting the curve's value at x = 0 makes grey develop to exactly 0, so it comes out at
      // 0.18 again.
      dev[i] = range * (logistic(k[i] * (x - x0)) - logistic(-k[i] * x0));
      const double s0 = logistic(-k[i] * x0);
      // The curve's derivative at grey. For k = 1.05, s0 is about 0.397 and the slope about 0.553.
      slope[i] = range * k[i] * s0 * (1 - s0);
      (void)dmin;
    }
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
      double d = 0, s = 0;
      for (int j = 0; j < 3; ++j) {
        d += A[i][j] * dev[j];
        s += A[i][j] * slope[j];
      }
      // Dividing by the slope, mixed through A like the density, makes a small step around grey
      // come out about the same size as it went in.
      out[i] = 0.18 * std::pow(10.0, d / s);  // base compensated, contrast 1
    }
    return out;
  }
};

// Takes linear light, one pixel per entry, and returns log codes, four floats per pixel. Paper
// compensation is on and compression off, because Reference models exactly that combination.
std::vector<float> run_profile(const std::vector<std::array<float, 3>>& light) {
  State s;
  s.film = profile_of(package_path(profiles::example_negative()));
  s.film.compensate_paper = true;
  s.film.compression_enabled = false;
  std::vector<float> data;
  for (const auto& l : light)
    data.insert(data.end(),
                {kvx(l[0]), kvx(l[1]), kvx(l[2]), 1.0f});
  const auto source = make_texture(light.size(), 1, data);
  const auto destination = make_texture(light.size(), 1, {});
  FilmProfileKernel kernel(queue(), s, source, destination, false, "");
  kernel.process();
  return pixels(destination);
}

TEST(ExampleNegative, GreyRampFollowsTheCharacteristicCurve) {
  std::vector<std::array<float, 3>> ramp;
  // Seventeen patches, with index i at stop i - 8: from 0.18 / 256, about 0.0007, up to about 46.
  for (int stop = -8; stop <= 8; ++stop) {
    const float l = 0.18f * std::exp2(float(stop));
    ramp.push_back({l, l, l});
  }
  const auto out = run_profile(ramp);
  ASSERT_EQ(out.size(), ramp.size() * 4);
  std::vector<double> stops_out;
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    const auto expected = Reference::negative({ramp[i][0], ramp[i][1], ramp[i][2]});
    // Below about -6 stops the working code turns from log to linear and the 36-point tables
    // interpolate the toe more coarsely.
    const float tolerance = i < 2 ? 1.5e-2f : 4e-3f;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(out[4 * i + c], kvx(float(expected[c])), tolerance) << "stop " << int(i) - 8;
    stops_out.push_back(std::log2(linear(out[4 * i + 1]) / 0.18));
  }
  // Grey stays grey; around it one stop in is one stop out; the toe and shoulder compress.
  EXPECT_NEAR(stops_out[8], 0.0, 0.02);
  // Indices 7 and 9 are one stop either side of grey, so two stops in should give about two out.
  // At each end of the ramp a full stop must shrink below 0.8.
  EXPECT_NEAR(stops_out[9] - stops_out[7], 2.0, 0.15);
  EXPECT_LT(stops_out[16] - stops_out[15], 0.8);
  EXPECT_LT(stops_out[1] - stops_out[0], 0.8);
  // Strictly rising: compression may flatten the curve but never level it off or turn it back.
  for (std::size_t i = 1; i < stops_out.size(); ++i) EXPECT_GT(stops_out[i], stops_out[i - 1]);
}

TEST(ExampleNegative, SaturatedPatchComesOutPurer) {
  // Both patches start at a ratio of 6 to 1 between strongest and weakest channel: 0.36 / 0.06 and
  // 0.3 / 0.05.
  const std::array<float, 3> red{0.36f, 0.09f, 0.06f}, cyan{0.05f, 0.2f, 0.3f};
  const auto out = run_profile({red, cyan});
  for (int p = 0; p < 2; ++p) {
    const auto& in = p == 0 ? red : cyan;
    const auto expected = Reference::negative({in[0], in[1], in[2]});
    float l[3];
    for (int c = 0; c < 3; ++c) {
      l[c] = linear(out[4 * p + c]);
      EXPECT_NEAR(out[4 * p + c], kvx(float(expected[c])), 4e-3f) << p << " " << c;
    }
    // The ratio of the strongest to the weakest channel grows: interimage effects win over
    // the layers' cross-sensitivity.
    const float before = *std::max_element(in.begin(), in.end()) / *std::min_element(in.begin(), in.end());
    const float after = std::max({l[0], l[1], l[2]}) / std::min({l[0], l[1], l[2]});
    EXPECT_GT(after, before) << p;
  }
}

TEST(FilmNormalize, ClampsOrKeepsHueAndPassesTheTablesRange) {
  // The first pixel is within 0 to 1; the second goes over in red and under in blue, so one pixel
  // tests both ends.
  const std::vector<float> data = {0.2f, 0.5f, 0.9f, 1.0f, 1.4f, 0.5f, -0.2f, 0.5f};
  const auto source = make_texture(2, 1, data);
  for (const bool keep_hue : {false, true}) {
    const auto destination = make_texture(2, 1, {});
    FilmNormalizeKernel kernel(queue(), source, destination, keep_hue, false, "");
    LaunchTrace trace;
    kernel.process();
    const auto launches = trace.take();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].kernel, "kernel_morvanta_clut_normalize");
    EXPECT_EQ(param<bool>(launches[0], 2), keep_hue);
    const auto out = pixels(destination);
    // A pixel already in range must pass unchanged in both modes, alpha included.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], data[i]);
    for (int i = 4; i < 7; ++i) {
      EXPECT_GE(out[i], 0.0f);
      EXPECT_LE(out[i], 1.0f);
    }
    EXPECT_EQ(out[7], 0.5f);
    if (!keep_hue) {
      // Plain clamping puts 1.4 at exactly 1 and -0.2 at exactly 0.
      EXPECT_EQ(out[4], 1.0f);
      EXPECT_EQ(out[6], 0.0f);
    } else {
      // Pulled towards its luminance: the channel order stays and green keeps its place
      // between red and blue.
      EXPECT_GT(out[4], out[5]);
      EXPECT_GT(out[5], out[6]);
    }
  }
}

}  // namespace
}  // namespace morvanta
