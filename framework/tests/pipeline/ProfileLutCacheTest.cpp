/*
 * Writes small LUT packages to a scratch folder and reads them back through the camera and film
 * profile caches. Pointer equality of the returned profiles shows whether a request was answered
 * from the cache or loaded anew. The last test takes the whole path: a state names the package,
 * the kernel fetches the profile from the shared cache singleton, and the output pixels show the
 * LUT at work.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "PipelineTestSupport.h"
#include "morvanta/Defaults.h"
#include "morvanta/gpu/lut/ProfileLut.h"
#include "morvanta/lut/LutPackage.h"
#include "morvanta/processor/kernels/InputColorKernels.h"
#include "morvanta/repositories/ProfileLutCache.h"

namespace morvanta {
namespace {

using namespace pipeline_test;
using lut_package::Bytes;

// A direction that differs from Forward; the kernel test below relies on the kernel asking the
// cache with this same value.
constexpr auto neither = static_cast<MRVT_TransformDirection>(2);

// Hides the one-argument function brought in by the using directive, hence the qualified call.
std::filesystem::path scratch_dir() { return pipeline_test::scratch_dir("profile_lut_cache"); }

// A float TIFF of a square 2D LUT of the given level whose red output is scale times red.
Bytes lut_image(int level, float scale) {
  // The cube has level * level = n steps per channel, and its n blue slices lie as n by n tiles in
  // a level by level grid. Level 2 gives n = 4 and an 8 by 8 image; b = 3, g = 1, r = 2 lands in
  // row 1 * 4 + 1 = 5, column 1 * 4 + 2 = 6. OpenCV keeps pixels as blue, green, red, so the
  // scaled red comes last.
  const int n = level * level, side = n * level;
  cv::Mat bgr(side, side, CV_32FC3);
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r)
        bgr.at<cv::Vec3f>((b / level) * n + g, (b % level) * n + r) =
            cv::Vec3f(float(b) / float(n - 1), float(g) / float(n - 1), scale * float(r) / float(n - 1));
  Bytes out;
  EXPECT_TRUE(cv::imencode(".tiff", bgr, out, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
  return out;
}

std::string write_package(const std::string& name, const std::string& format, const std::vector<Bytes>& images) {
  const auto path = (scratch_dir() / name).string();
  // The result of write_file is false on success.
  EXPECT_FALSE(lut_package::write_file(path, format, images, Defaults::key));
  return path;
}

std::string camera_package(const std::string& name, float scale = 0.5f) {
  return write_package(name, lut_package::format_camera, {lut_image(2, scale)});
}

std::string log_text() {
  const char* file = std::getenv("MORVANTA_LOGFILE");
  // Without the variable the text is empty, and the tests that search the log then fail.
  if (!file) return {};
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProfileLutCache, SharesOneProfilePerQueuePathSpaceAndDirection) {
  camera_profile_cache cache;
  const auto path = camera_package("shared.clut");
  const StreamSpace space;
  const auto first = cache.get_lut(queue(), path, "", Defaults::key, space, neither);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->get());
  EXPECT_EQ(cache.get_lut(queue(), path, "elsewhere", Defaults::key, space, neither), first);

  // Each variant changes one part of the request against the first, so a shared entry points to
  // the part left out of the key.
  StreamSpace other_id = space;
  other_id.id = "aces_cg";
  StreamSpace other_type = space;
  other_type.type = MRVT_StreamSpace_Type_Camera;
  const struct {
    const char* what;
    StreamSpace space;
    MRVT_TransformDirection direction;
  } others[] = {
      {"direction", space, MRVT_TransformDirection_Forward},
      {"space id", other_id, neither},
      {"space type", other_type, neither},
  };
  for (const auto& other : others) {
    const auto entry = cache.get_lut(queue(), path, "", Defaults::key, other.space, other.direction);
    ASSERT_TRUE(entry) << other.what;
    EXPECT_NE(entry, first) << other.what;
    EXPECT_EQ(cache.get_lut(queue(), path, "", Defaults::key, other.space, other.direction), entry) << other.what;
  }
  EXPECT_EQ(cache.get_lut(queue(), path, "", Defaults::key, space, neither), first);
}

TEST(ProfileLutCache, EmptyPathMissingFileAndBadPackageGiveNothing) {
  camera_profile_cache camera;
  film_profile_cache film;
  const StreamSpace space;
  EXPECT_FALSE(camera.get_lut(queue(), "", "", Defaults::key, space, neither));
  EXPECT_FALSE(film.get_lut(queue(), "", "", Defaults::key, space, neither));

  const auto missing = (scratch_dir() / "no_such_profile.clut").string();
  EXPECT_FALSE(camera.get_lut(queue(), missing, "", Defaults::key, space, neither));
  EXPECT_NE(log_text().find(missing), std::string::npos);

  // A camera package read with the film reader, and a package under the wrong key.
  const auto camera_file = camera_package("wrong_kind.clut");
  EXPECT_FALSE(film.get_lut(queue(), camera_file, "", Defaults::key, space, neither));
  EXPECT_FALSE(camera.get_lut(queue(), camera_file, "", Bytes(32, 0x11), space, neither));
  EXPECT_NE(log_text().find("film_profile_cache::get_lut: Could not open profile " + camera_file), std::string::npos);

  // Failures are not kept: the same call finds a file written afterwards.
  const auto later = (scratch_dir() / "written_later.clut").string();
  // The scratch folder outlives a run, and copy_file throws when its target exists, so a leftover
  // copy must go first.
  std::filesystem::remove(later);
  EXPECT_FALSE(camera.get_lut(queue(), later, "", Defaults::key, space, neither));
  std::filesystem::copy_file(camera_file, later);
  EXPECT_TRUE(camera.get_lut(queue(), later, "", Defaults::key, space, neither));
}

TEST(ProfileLutCache, FilmPackageLoadsEveryTableAndInvalidateReloads) {
  film_profile_cache cache;
  // Three images fill lut_0 to lut_2, which leaves lut_3 empty.
  const auto path =
      write_package("film.mlut", lut_package::format_film, {lut_image(2, 0.2f), lut_image(2, 0.4f), lut_image(2, 0.6f)});
  const StreamSpace space;
  const auto first = cache.get_lut(queue(), path, "", Defaults::key, space, neither);
  ASSERT_TRUE(first);
  for (auto type : {FilmProfile::lut_0, FilmProfile::lut_1, FilmProfile::lut_2}) EXPECT_TRUE(first->get(type));
  EXPECT_FALSE(first->get(FilmProfile::lut_3));
  EXPECT_EQ(cache.get_lut(queue(), path, "", Defaults::key, space, neither), first);

  cache.invalidate();
  const auto reloaded = cache.get_lut(queue(), path, "", Defaults::key, space, neither);
  ASSERT_TRUE(reloaded);
  // The old profile is still held here, so its address cannot be reused and unequal pointers prove
  // a new load.
  EXPECT_NE(reloaded, first);
  EXPECT_TRUE(first->get(FilmProfile::lut_0));  // a holder keeps its profile
  EXPECT_EQ(cache.get_lut(queue(), path, "", Defaults::key, space, neither), reloaded);
}

TEST(ProfileLutCache, ConcurrentFirstCallsLoadOnce) {
  camera_profile_cache cache;
  const auto path = camera_package("concurrent.clut");
  const StreamSpace space;
  constexpr int threads = 6;
  // Sized up front so that each worker writes its own slot without a lock; the jthreads join at
  // the end of the block, before the slots are read.
  std::vector<std::shared_ptr<CameraProfile>> got(threads);
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads; ++i)
      workers.emplace_back([&, i] { got[i] = cache.get_lut(queue(), path, "", Defaults::key, space, neither); });
  }
  ASSERT_TRUE(got[0]);
  for (const auto& profile : got) EXPECT_EQ(profile, got[0]);
}

TEST(ProfileLutCache, CameraProfileKernelAppliesTheCachedProfile) {
  const auto path = camera_package("kernel.clut", 0.5f);
  State state = edition_state();
  state.input.camera.profile.set_storage_dir(scratch_dir().string());
  state.input.camera.profile.local_path = "kernel.clut";
  ASSERT_EQ(state.input.camera.profile.get_path(), path);

  // The profile halves red and keeps green and blue: red 0.8 becomes 0.4 and red 0.4 becomes 0.2,
  // while green 0.5 and blue 0.9 stay, within the tolerance checked below.
  const auto source = make_texture(2, 1, {0.8f, 0.5f, 0.2f, 1.0f, 0.4f, 0.1f, 0.9f, 0.5f});
  const auto destination = make_texture(2, 1, {});
  CameraProfileKernel kernel(queue(), state, source, destination, false, "");
  ASSERT_TRUE(kernel.get_profile());
  auto& shared = SimpleSingleton<camera_profile_cache>::Instance();
  EXPECT_EQ(kernel.get_profile(),
            shared.get_lut(queue(), path, "", Defaults::key, state.input.space, neither));
  LaunchTrace trace;
  kernel.process();
  EXPECT_EQ(LaunchTrace::names(trace.take()), (std::vector<std::string>{"kernel_morvanta_camera_profile"}));
  const auto out = pixels(destination);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_NEAR(out[0], 0.4f, 2e-2f);
  EXPECT_NEAR(out[1], 0.5f, 2e-2f);
  EXPECT_NEAR(out[4], 0.2f, 2e-2f);
  EXPECT_NEAR(out[6], 0.9f, 2e-2f);

  // Once the cache is emptied and the file gone, the next frame copies its input.
  shared.invalidate();
  std::filesystem::remove(path);
  kernel.update_state(state);
  EXPECT_FALSE(kernel.get_profile());
  kernel.process();
  EXPECT_EQ(pixels(destination), pixels(source));
}

}  // namespace
}  // namespace morvanta
