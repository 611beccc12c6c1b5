/*
 * Checks the built-in defaults, the process-wide settings that setters change, and the places a
 * key can be loaded from. The key tests steer the loader through environment variables and a
 * temporary installation folder, and compare its result with the built-in key loaded beforehand.
 * Because variables and settings are shared by the whole process, the order of the steps within a
 * test matters.
 */
#include <morvanta/Defaults.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

using morvanta::Defaults;

TEST(Defaults, FalseColorMapPacksSixteenZones) {
  ASSERT_EQ(Defaults::false_color_map.size(), 16u);
  const auto packed = Defaults::get_color_map();
  ASSERT_EQ(packed.size(), 48u);
  EXPECT_FLOAT_EQ(packed[0], 0.28f);
  EXPECT_FLOAT_EQ(packed[1], 0.16f);
  EXPECT_FLOAT_EQ(packed[47], 0.05f);
  // Zone 12 starts at 3 * 12 = 36, so this is its third component, at index 38.
  EXPECT_FLOAT_EQ(packed[3 * 12 + 2], 0.33f);

  EXPECT_TRUE(morvanta::get_as_mem({}).empty());
  EXPECT_EQ(morvanta::get_as_mem({morvanta::math::float3{1, 2, 3}}), (std::vector<float>{1, 2, 3}));
}

// The initial values have to be read first, since the setters overwrite static state.
TEST(Defaults, ValuesBeforeAndAfterTheLoadAction) {
  EXPECT_EQ(Defaults::default_profile_id, "kodak-vision3-250d");
  EXPECT_EQ(Defaults::get_host(), 0);
  EXPECT_EQ(Defaults::get_overlay_type(), 0);
  EXPECT_EQ(Defaults::get_falsecolor_orientation(), 0);
  EXPECT_TRUE(Defaults::is_camera_supported());
  EXPECT_FALSE(Defaults::is_aces_supported());
  EXPECT_FALSE(Defaults::is_metal_render_supported());

  Defaults::set_host(Defaults::corvelane_color_managed);
  Defaults::set_camera_supported(false);
  Defaults::set_overlay_type(Defaults::second_option);
  Defaults::set_falsecolor_orientation(Defaults::second_option);
  Defaults::set_aces_supported(true);
  EXPECT_EQ(Defaults::get_host(), 3);
  EXPECT_FALSE(Defaults::is_camera_supported());
  EXPECT_EQ(Defaults::get_overlay_type(), 1000);
  EXPECT_EQ(Defaults::get_falsecolor_orientation(), 1000);
  EXPECT_TRUE(Defaults::is_aces_supported());
}

TEST(Defaults, KeyIsASettingWithABuiltInDefault) {
  EXPECT_EQ(Defaults::key.size(), 32u);
  // Loaded before the variable is set, so it can serve as the reference for the refused values
  // below.
  const auto builtin = Defaults::load_key();

  // 64 hex digits give 32 bytes; the letters appear in both cases, and both must be accepted.
  setenv("MORVANTA_LUT_KEY", "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F", 1);
  const auto configured = Defaults::load_key();
  ASSERT_EQ(configured.size(), 32u);
  EXPECT_EQ(configured[0], 0x00);
  EXPECT_EQ(configured[10], 0x0a);
  EXPECT_EQ(configured[31], 0x1f);

  // Empty, too short, and of the right length but with characters that are not hex digits: each
  // must fall back to the built-in key.
  for (const char* bad : {"", "00", "zz0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"}) {
    setenv("MORVANTA_LUT_KEY", bad, 1);
    EXPECT_EQ(Defaults::load_key(), builtin) << bad;
  }
  unsetenv("MORVANTA_LUT_KEY");
}

// The installation's key file is read as a small regular file, never waited on: a FIFO, a
// folder or an oversized file there gives the built-in key, and the load goes on.
TEST(Defaults, KeyFileIsReadOnlyAsASmallRegularFile) {
  namespace fs = std::filesystem;
  const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
  // The process id keeps test runs that share a scratch folder apart.
  const fs::path bundle = fs::path(scratch ? scratch : fs::temp_directory_path().string()) /
                          ("lut-key-" + std::to_string(::getpid()));
  const fs::path resources = bundle / "Contents" / "Resources";
  const fs::path key_file = resources / "lut.key";
  // With the variable gone, a configured key can come only from the file.
  unsetenv("MORVANTA_LUT_KEY");
  const char* installation = std::getenv("MORVANTA_INSTALLATION_PATH");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string kept = installation ? installation : "";
  setenv("MORVANTA_INSTALLATION_PATH", bundle.c_str(), 1);
  const auto builtin = Defaults::load_key();
  const std::string hex = "f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff";
  const auto parsed = Defaults::parse_key(hex);
  ASSERT_EQ(parsed.size(), 32u);
  // If the two keys were equal, the cases could not tell a key that was read from a fallback.
  ASSERT_NE(parsed, builtin);

  enum Kind { text, fifo, folder };
  struct Case {
    const char* name;
    Kind kind;
    std::string contents;
    bool configured;
  };
  // The digits take 64 bytes, so 4032 blanks bring the file to exactly 4096 and one more puts it
  // over the cap. Dropping two digits leaves 62, one byte short of a key.
  const Case cases[] = {
      {"the key and a line end", text, hex + "\n", true},
      {"blanks, the key, another word", text, "\n  " + hex + " spare\n", true},
      {"at the size cap", text, hex + std::string(4096 - hex.size(), ' '), true},
      {"beyond the size cap", text, hex + std::string(4097 - hex.size(), ' '), false},
      {"a short key", text, hex.substr(2), false},
      {"a FIFO", fifo, "", false},
      {"a folder", folder, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a FIFO or a folder under the same name, so each case starts
    // from an empty tree.
    fs::remove_all(bundle);
    fs::create_directories(resources);
    // The temporary stream closes at the end of the statement, so the contents are on file before
    // the loader starts.
    if (c.kind == text) std::ofstream(key_file, std::ios::binary) << c.contents;
    if (c.kind == fifo) {
      ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
    }
    if (c.kind == folder) fs::create_directory(key_file);

    std::promise<std::vector<std::uint8_t>> loaded;
    auto result = loaded.get_future();
    // Loading runs on its own thread, so that a read which blocks on the FIFO becomes a reported
    // failure after 20 seconds instead of hanging the test.
    std::thread loader([&] { loaded.set_value(Defaults::load_key()); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Release a reader that waits for a writer, then report it.
      const int writer = ::open(key_file.c_str(), O_WRONLY | O_NONBLOCK);
      // Opening and closing the write end lets a waiting reader see the end of the file, so join
      // can return. With O_NONBLOCK the open fails if nobody is reading, hence the test for a
      // negative descriptor.
      if (writer >= 0) ::close(writer);
      loader.join();
      ADD_FAILURE() << "loading the key waited on the file";
      continue;
    }
    loader.join();
    EXPECT_EQ(result.get(), c.configured ? parsed : builtin);
  }
  fs::remove_all(bundle);
  // The pointer is used just to tell an unset variable from an empty one; the text comes from the
  // copy.
  if (installation)
    setenv("MORVANTA_INSTALLATION_PATH", kept.c_str(), 1);
  else
    unsetenv("MORVANTA_INSTALLATION_PATH");
}

}  // namespace
