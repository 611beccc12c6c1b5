// The stand-ins accept exactly the command lines the plug-in sends and nothing else.
#include <morvanta/platform/Launcher.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

class AppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
    dir_ = fs::path(scratch ? scratch : fs::temp_directory_path().string()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bundle");
    // Any content will do: the generator checks only that this is a regular file.
    std::ofstream(dir_ / "default.fatbin") << "module";
    record_ = dir_ / "record.jsonl";
    setenv("MORVANTA_APP_RECORD", record_.c_str(), 1);
  }
  void TearDown() override { unsetenv("MORVANTA_APP_RECORD"); }

  // Gives the exit status that reached the completion handler. The handler writes to a local by
  // reference, so it must have run by the time run(true) returns. If it is not called the result
  // stays -1, which matches no status the tests expect.
  static int run(const char* executable, const Args& arguments) {
    morvanta::platform::Launcher launcher;
    EXPECT_FALSE(launcher.set_executable(executable));
    launcher.set_arguments(arguments);
    int status = -1;
    launcher.set_completion_handler([&](pid_t, int exit_status) { status = exit_status; });
    launcher.run(true);
    return status;
  }

  // Each call overwrites the same file, so a preset must be used before the next is written; the
  // loops below write and launch one case at a time.
  fs::path write_preset(const std::string& text) const {
    const fs::path path = dir_ / "user_1.mvpreset";
    std::ofstream(path) << text;
    return path;
  }

  // The tests edit this line by index: 0 and 2 are option names, 1 the container, 3 the title and
  // 5 the module path. A new element before these shifts what they change.
  Args generator_line(const fs::path& preset) const {
    return {"-c", "com.morvanta.corvelane_monitor.v7", "--title", "Morvanta LUT Generator",
            "--gpu-lib-path", (dir_ / "default.fatbin").string(), "--installation-path",
            (dir_ / "bundle").string(), "--profile-state-file", preset.string(), "--scale-mode-off"};
  }

  fs::path dir_;
  fs::path record_;
};

// Also edited by index: 4 is the root path, 5 is -i and 7 the title. The optional flags are left
// out and come after the last element.
const Args fetcher_line = {"--container", "com.morvanta.corvelane_monitor.v7", "--disable-camera",
                           "--root-path", "/usr/OFX/morvanta", "-i", "--title",
                           "Morvanta Corvelane Monitor 7.4.1-beta3.build1", "--scale-mode-off"};

// Takes the line by value, so the caller's own line stays as it was.
Args with(Args line, const Args& tail) {
  line.insert(line.end(), tail.begin(), tail.end());
  return line;
}

}  // namespace

TEST_F(AppsTest, LutGeneratorChecksItsCommandLineAndPreset) {
  const fs::path good = write_preset(R"({"state": {"cereal_class_version": 1, "enabled": true}})");
  const Args line = generator_line(good);

  Args swapped = line;
  // Only the names -c and --title change places, so both still have a value and nothing but the
  // order is wrong.
  std::swap(swapped[0], swapped[2]);
  Args no_value = line;
  no_value[1] = "";
  Args missing_lib = line;
  // The shape is still right, so this line passes the first check and fails at the module file,
  // with 3 instead of 2.
  missing_lib[5] = (dir_ / "none.fatbin").string();

  struct Case { const char* name; Args arguments; int status; };
  const std::vector<Case> cases = {
      {"well formed", line, 0},
      {"no arguments", {}, 2},
      {"last flag missing", Args(line.begin(), line.end() - 1), 2},
      {"extra argument", with(line, {"--extra"}), 2},
      {"options out of order", swapped, 2},
      {"empty container name", no_value, 2},
      {"missing module file", missing_lib, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(MORVANTA_LUT_GENERATOR, c.arguments), c.status);
  }
}

TEST_F(AppsTest, LutGeneratorRefusesMalformedPresets) {
  struct Case { const char* name; const char* text; int status; };
  // Every case here can be read, so the answer is 4 and not 3, even for the empty file. The "other
  // root" case has one non-empty object, but under another key.
  const std::vector<Case> cases = {
      {"not json", "state = 1", 4},
      {"truncated", R"({"state": {"enabled": true)", 4},
      {"other root", R"({"preset": {"enabled": true}})", 4},
      {"state not an object", R"({"state": 3})", 4},
      {"empty state", R"({"state": {}})", 4},
      {"empty file", "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(MORVANTA_LUT_GENERATOR, generator_line(write_preset(c.text))), c.status);
  }
  EXPECT_EQ(run(MORVANTA_LUT_GENERATOR, generator_line(dir_ / "absent.mvpreset")), 3);
  // Nested beyond the bound of state documents.
  EXPECT_EQ(run(MORVANTA_LUT_GENERATOR,
                generator_line(write_preset("{\"state\": {\"a\": " + std::string(100000, '[') +
                                            std::string(100000, ']') + "}}"))),
            4);
}

// A folder or a FIFO in place of the preset is unreadable: the generator neither aborts nor
// waits for a writer.
TEST_F(AppsTest, LutGeneratorReadsOnlyRegularFiles) {
  const fs::path folder = dir_ / "folder.mvpreset";
  fs::create_directories(folder);
  const fs::path fifo = dir_ / "fifo.mvpreset";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing opens the FIFO for writing, so a plain blocking open for reading would hang here
  // instead of failing.
  for (const auto& path : {folder, fifo}) EXPECT_EQ(run(MORVANTA_LUT_GENERATOR, generator_line(path)), 3) << path;
}

// Arguments that are not UTF-8 are recorded, not fatal.
TEST_F(AppsTest, RecordsArgumentsThatAreNotUtf8) {
  // The two bytes are an extra argument that the shape does not have, hence status 2; the refusal
  // must still be recorded.
  const Args line = with(fetcher_line, {"\xff\xfe"});
  EXPECT_EQ(run(MORVANTA_PROFILE_FETCHER, line), 2);
  Args generator = generator_line(write_preset(R"({"state": {"enabled": true}})"));
  // The byte c3 starts a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it.
  // The title only has to be non-empty, so the line is accepted.
  generator[3] = "LUT \xc3\x28";
  EXPECT_EQ(run(MORVANTA_LUT_GENERATOR, generator), 0);
  std::ifstream in(record_);
  std::string line_text;
  int lines = 0;
  while (std::getline(in, line_text)) {
    // This parse throws on invalid JSON, so a raw byte that got into the record would fail the
    // test. One line is expected from each of the two runs.
    const auto entry = nlohmann::json::parse(line_text);
    EXPECT_TRUE(entry.contains("status"));
    ++lines;
  }
  EXPECT_EQ(lines, 2);
}

TEST_F(AppsTest, ProfileFetcherAcceptsItsOptionalTail) {
  struct Case { const char* name; Args arguments; int status; };
  // The order check moves forward only. In "tail reversed", --disable-print-media skips the
  // optional --published-mode and ends the shape, so the flag that follows has no place left. A
  // repeated --published-mode fails in the same way.
  const std::vector<Case> cases = {
      {"plain", fetcher_line, 0},
      {"print media off", with(fetcher_line, {"--disable-print-media"}), 0},
      {"published", with(fetcher_line, {"--published-mode", "--disable-print-media"}), 0},
      {"tail reversed", with(fetcher_line, {"--disable-print-media", "--published-mode"}), 2},
      {"tail repeated", with(fetcher_line, {"--published-mode", "--published-mode"}), 2},
      {"no -i", [] { Args a = fetcher_line; a.erase(a.begin() + 5); return a; }(), 2},
      {"relative root", [] { Args a = fetcher_line; a[4] = "usr/OFX"; return a; }(), 2},
      {"empty title", [] { Args a = fetcher_line; a[7] = ""; return a; }(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(MORVANTA_PROFILE_FETCHER, c.arguments), c.status);
  }
}

TEST_F(AppsTest, RecordsWhatTheyReceived) {
  const Args line = with(fetcher_line, {"--disable-print-media"});
  ASSERT_EQ(run(MORVANTA_PROFILE_FETCHER, line), 0);
  std::ifstream in(record_);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  const auto entry = nlohmann::json::parse(first);
  EXPECT_EQ(entry["app"], "ProfileFetcher");
  // The recorded arguments start after the program name, so they equal the line as passed.
  EXPECT_EQ(entry["arguments"].get<Args>(), line);
  EXPECT_EQ(entry["qt_scale_factor"], "1");
  EXPECT_EQ(entry["disable_print_media"], true);
  EXPECT_EQ(entry["published_mode"], false);
}
