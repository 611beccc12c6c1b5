/*
 * Checks how User turns a name and a root into folder paths, when the environment may replace the
 * root, and how the permission mask decides which storages are writable. The path tests need
 * nothing on disk; the last test creates folders and databases below a scratch root.
 */
#include <morvanta/platform/User.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using morvanta::platform::User;

TEST(User, ContainerFoldersFollowTheRoot) {
  const User user("com.example.plugin", "/some/root");
  EXPECT_EQ(user.get_name(), "com.example.plugin");
  EXPECT_EQ(user.get_container_dir(), "/some/root/com.example.plugin");
  EXPECT_EQ(user.get_film_lut_dir(0), "/some/root/com.example.plugin/LUTs/film");
  EXPECT_EQ(user.get_film_cache_dir(), "/some/root/com.example.plugin/LUTs/film/cache");
  EXPECT_EQ(user.get_camera_cache_dir(), "/some/root/com.example.plugin/LUTs/camera/cache");
  EXPECT_EQ(user.get_print_cache_dir(), "/some/root/com.example.plugin/LUTs/print/cache");
  EXPECT_TRUE(user.get_film_storage()->is_read_only());
  EXPECT_TRUE(user.get_print_storage()->is_read_only());
  EXPECT_TRUE(user.get_camera_storage()->is_read_only());
  // No folders were requested and all storages are read-only, so constructing a User must leave
  // the disk untouched.
  EXPECT_FALSE(fs::exists("/some/root"));
}

TEST(User, EnvironmentMovesOnlyTheDefaultRoot) {
  const std::string moved = "/moved/root";
  // The root is resolved in the constructor, so the variable has to be set before each User below
  // is built.
  setenv("MORVANTA_USER_ROOT", moved.c_str(), 1);
  EXPECT_EQ(User("c").get_container_dir(), std::string(moved) + "/c");
  EXPECT_EQ(User("c", User::default_root).get_root_dir(), moved);
  EXPECT_EQ(User("c", "/elsewhere").get_root_dir(), "/elsewhere");
  setenv("MORVANTA_USER_ROOT", "", 1);
  EXPECT_EQ(User("c").get_root_dir(), User::default_root);
  unsetenv("MORVANTA_USER_ROOT");
}

std::string scratch_root() {
  const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
  return std::string(scratch ? scratch : "/tmp/morvanta-user-test") + "/user";
}

TEST(User, PermissionMaskChoosesWritableStoragesAndFoldersAreCreatedOnRequest) {
  // The print profile stored below would otherwise survive into the next run, along with the
  // folders whose creation is being checked.
  fs::remove_all(scratch_root());
  const User user("writable", scratch_root(), true, User::read_write);
  EXPECT_TRUE(fs::is_directory(user.get_film_cache_dir()));
  EXPECT_TRUE(fs::is_directory(user.get_camera_cache_dir()));
  EXPECT_TRUE(fs::is_directory(user.get_print_cache_dir()));
  EXPECT_FALSE(user.get_film_storage()->is_read_only());
  EXPECT_FALSE(user.get_camera_storage()->is_read_only());

  morvanta::common::profile::ProfileInfo print;
  // The other members keep their defaults. published defaults to true, which is why the profile
  // appears in the listing.
  print.id = "kodak-2383";
  ASSERT_FALSE(user.get_print_storage()->put_profile(print));
  // Print profiles live in their own database.
  EXPECT_TRUE(user.get_film_storage()->get_profile_ids().empty());
  EXPECT_EQ(user.get_print_storage()->get_profile_ids(), std::vector<std::string>{"kodak-2383"});
  EXPECT_EQ(user.get_print_storage()->get_profile("nope").error().message(), "Print profile has not been found...");

  // Reuses the folders and databases created above, so none are requested. The mask bits are
  // tested separately: with just the camera bit set, film stays writable.
  const User camera_only("writable", scratch_root(), false, User::camera_read_only);
  EXPECT_FALSE(camera_only.get_film_storage()->is_read_only());
  EXPECT_TRUE(camera_only.get_camera_storage()->is_read_only());
}

}  // namespace
