// The buttons that start the bundle applications: their command lines and the preset file.
#include "PluginTestSupport.h"

#include <morvanta/ofx/PresetFile.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <regex>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// The plug-in identifier is also the container argument of both applications and the start of the
// preset names under /tmp, so the expected values are built from it.
const std::string container = "com.morvanta.corvelane_monitor.v7";

// Presses buttons on the plug-in's effect object and checks what was started. Each started
// application leaves one JSON line in the file named by MORVANTA_APP_RECORD, and records() reads
// those lines back. The environment belongs to the whole process, so SetUp clears what a test may
// have set and TearDown puts it back.
class ButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir();
    record = dir / "apps.jsonl";
    // Tests count the lines in this file, so those of an earlier test must go. Removing a file
    // that does not exist is no error.
    fs::remove(record);
    setenv("MORVANTA_APP_RECORD", record.c_str(), 1);
    unsetenv("MORVANTA_TEST_MODE_PROFILES");
    unsetenv("QT_SCALE_FACTOR");
    // Read before the first ASSERT: TearDown runs even when SetUp stops early, and it writes this
    // value back. The variable must be set, since a std::string cannot be made from a null
    // pointer.
    installation = std::getenv("MORVANTA_INSTALLATION_PATH");
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    instance = loaded.create();
    ASSERT_TRUE(instance);
    effect = effect_of(*instance);
    ASSERT_NE(effect, nullptr);
    // Drops whatever loading and creating may have posted, so a test can count the messages of its
    // own press.
    loaded.host.clear_messages();
  }
  void TearDown() override {
    // The instance is null here if SetUp stopped before creating it.
    if (instance) instance->destroy();
    setenv("MORVANTA_INSTALLATION_PATH", installation.c_str(), 1);
    unsetenv("MORVANTA_APP_RECORD");
    unsetenv("MORVANTA_TEST_MODE_PROFILES");
  }
  PresetNameLock preset_names_;  // held for the whole test

  // Calls the effect's handler directly, as a user edit at time 0 and full scale unless the test
  // gives another reason.
  void press(const std::string& name, OFX::InstanceChangeReason reason = OFX::eChangeUserEdit) {
    OFX::InstanceChangedArgs args{reason, 0.0, {1.0, 1.0}};
    effect->changedParam(args, name);
  }

  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> all;
    std::ifstream in(record);
    // A missing file gives an empty list, which is how tests see that nothing was started. A line
    // that is not valid JSON throws and fails the test.
    for (std::string line; std::getline(in, line);) all.push_back(nlohmann::json::parse(line));
    return all;
  }

  // A bundle whose application is a script exiting with `status`.
  void fake_installation(const std::string& app, int status) {
    const fs::path fake = dir / "fake.ofx.bundle";
    fs::create_directories(fake / "Contents/apps");
    fs::create_directories(fake / "Contents/Resources");
    std::ofstream(fake / "Contents/Resources/default.fatbin") << "module";
    // The script's ${10} needs its braces, because the shell reads $10 as $1 followed by a 0. Its
    // tenth argument is index 9 in the recorded argument lists, which count from zero.
    const fs::path script = fake / "Contents/apps" / app;
    // Keeps the preset path it was given (the tenth argument) for the test to look at.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"${10}\" > '" << (dir / "given_preset").string()
                          << "'\nexit " << status << "\n";
    ::chmod(script.c_str(), 0755);
    // From here on presses look for the application in the fake bundle, until TearDown restores
    // the real path.
    setenv("MORVANTA_INSTALLATION_PATH", fake.c_str(), 1);
  }

  // Declared before the instance: members are destroyed in reverse order, so the instance goes
  // before the host it was created in.
  Loaded loaded;
  std::unique_ptr<host::Instance> instance;
  ofx::Interaction* effect = nullptr;
  fs::path dir;
  fs::path record;
  std::string installation;
};

}  // namespace

TEST_F(ButtonsTest, ExportRunsTheLutGeneratorWithItsPreset) {
  press("exportButton");
  const auto calls = records();
  ASSERT_EQ(calls.size(), 1u);
  const auto& call = calls[0];
  EXPECT_EQ(call["app"], "LutGenerator");
  EXPECT_EQ(call["status"], 0) << "the generator refused its call";
  // SetUp removed this variable, so the 1 was given to the started application. The check at the
  // end of the test shows that it did not stay in this process.
  EXPECT_EQ(call["qt_scale_factor"], "1");
  EXPECT_GT(call["state_bytes"].get<int>(), 0);

  const Args arguments = call["arguments"].get<Args>();
  ASSERT_EQ(arguments.size(), 11u);
  // Nine fixed arguments, index 0 to 8. Index 9 is the preset path, which depends on the clock and
  // is matched by pattern, and index 10 is the closing flag, which makes 11.
  const Args expected_head = {"-c", container, "--title", "Morvanta LUT Generator", "--gpu-lib-path",
                              installation + "/Contents/Resources/default.fatbin", "--installation-path",
                              installation, "--profile-state-file"};
  EXPECT_EQ(Args(arguments.begin(), arguments.begin() + 9), expected_head);
  EXPECT_EQ(arguments[10], "--scale-mode-off");
  // Another export in the same second takes a suffix.
  const std::regex preset_name("/tmp/" + container + "_[0-9]+(_[0-9]+)?\\.mvpreset");
  EXPECT_TRUE(std::regex_match(arguments[9], preset_name)) << arguments[9];

  // Gone once the generator has finished; the process environment is untouched.
  EXPECT_FALSE(fs::exists(arguments[9]));
  EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
  EXPECT_TRUE(loaded.host.messages().empty());
}

TEST_F(ButtonsTest, TakenPresetNameGetsASuffix) {
  // Occupy the names of this second and the next minute, the first through a link, so a slow
  // press (a loaded sanitizer run) still meets a taken name. Another test process may hold one
  // of them already; only what this test made is removed again.
  const auto now = static_cast<long long>(std::time(nullptr));
  std::vector<fs::path> made;
  for (long long t = now; t < now + 60; ++t) {
    const fs::path path = "/tmp/" + container + "_" + std::to_string(t) + ".mvpreset";
    std::error_code ec;
    if (t == now) {
      // The link points to a file that does not exist. Code that opened the name through the link
      // would create that target, which is what the check on it after the press looks for.
      fs::create_symlink(dir / "target", path, ec);
    } else if (!fs::exists(path)) {
      std::ofstream(path) << "occupied";
    } else {
      ec = std::make_error_code(std::errc::file_exists);
    }
    // A name that was already taken still blocks the press, but it is left out of the list so that
    // the clean-up does not delete another process's file.
    if (!ec) made.push_back(path);
  }
  press("exportButton");
  const auto calls = records();
  ASSERT_EQ(calls.size(), 1u);
  const std::string preset = calls[0]["arguments"][9];
  // The suffix is required here and counts from 1: a name ending in _1700000000_1 matches, while
  // _1700000000 alone or _1700000000_0 does not.
  EXPECT_TRUE(std::regex_match(preset, std::regex("/tmp/" + container + "_[0-9]+_[1-9][0-9]*\\.mvpreset"))) << preset;
  EXPECT_FALSE(fs::exists(dir / "target")) << "the link was followed";
  for (const auto& path : made) {
    // fs::exists follows links and is false for one without a target, so is_symlink has to be
    // asked as well.
    EXPECT_TRUE(fs::is_symlink(path) || fs::exists(path)) << "an occupied name was replaced";
    fs::remove(path);
  }
}

TEST_F(ButtonsTest, GeneratorFailureIsReportedAndThePresetRemoved) {
  fake_installation("LutGenerator", 3);
  press("exportButton");
  ASSERT_EQ(loaded.host.messages().size(), 1u);
  const host::HostMessage& message = loaded.host.messages()[0];
  EXPECT_EQ(message.type, kOfxMessageError);
  EXPECT_EQ(message.id, message.text);
  // rfind with position 0 can match only at the start of the text, so a result of 0 means that the
  // text begins with the prefix.
  EXPECT_EQ(message.text.rfind("LUT Generator: ", 0), 0u) << message.text;
  EXPECT_NE(message.text.find("status 3"), std::string::npos) << message.text;
  EXPECT_NE(message.text.find(" \n\nMorvanta installation path: "), std::string::npos);
  std::ifstream given(dir / "given_preset");
  const std::string preset((std::istreambuf_iterator<char>(given)), {});
  // Also guards the next check: if the script had not run, the path would be empty and would pass
  // as a removed file.
  EXPECT_EQ(preset.rfind("/tmp/" + container + "_", 0), 0u) << preset;
  EXPECT_FALSE(fs::exists(preset));
}

TEST_F(ButtonsTest, MissingApplicationStartsNothing) {
  setenv("MORVANTA_INSTALLATION_PATH", (dir / "nowhere").c_str(), 1);
  for (const char* button : {"exportButton", "updateButton"}) {
    SCOPED_TRACE(button);
    // Each button must post exactly one message of its own, so the first one's must not be counted
    // again.
    loaded.host.clear_messages();
    press(button);
    ASSERT_EQ(loaded.host.messages().size(), 1u);
    const std::string& text = loaded.host.messages()[0].text;
    const std::string prefix = std::string(button) == "exportButton" ? "LUT Generator: " : "Profile fetcher: ";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_NE(text.find((dir / "nowhere").string()), std::string::npos) << text;
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(ButtonsTest, ProfileFetcherCommandLines) {
  // The root of the container in use: the tests move it with MORVANTA_USER_ROOT.
  const char* moved = std::getenv("MORVANTA_USER_ROOT");
  ASSERT_TRUE(moved && *moved);
  const Args head = {"--container", container, "--disable-camera", "--root-path", moved, "-i",
                     "--title", "Morvanta Corvelane Monitor 7.4.1-beta3.build1", "--scale-mode-off"};
  // A null test_mode leaves the variable unset, while "" sets it to an empty text. The film row
  // expects --published-mode with the empty text, so being set is what counts, not the value.
  struct Case { const char* button; const char* test_mode; Args tail; };
  const std::vector<Case> cases = {
      {"updateButton", nullptr, {"--disable-print-media"}},
      {"filmDownloadButton", "", {"--published-mode", "--disable-print-media"}},
      {"printDownloadButton", "1", {"--published-mode", "--disable-print-media"}},
      {"cameraDownloadButton", nullptr, {"--disable-print-media"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Applications add to the record, so without this the second button would find two calls
    // instead of one.
    fs::remove(record);
    if (c.test_mode) {
      setenv("MORVANTA_TEST_MODE_PROFILES", c.test_mode, 1);
    } else {
      unsetenv("MORVANTA_TEST_MODE_PROFILES");
    }
    press(c.button);
    const auto calls = records();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["app"], "ProfileFetcher");
    EXPECT_EQ(calls[0]["status"], 0);
    EXPECT_EQ(calls[0]["qt_scale_factor"], "1");
    Args expected = head;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(calls[0]["arguments"].get<Args>(), expected);
  }
  EXPECT_TRUE(loaded.host.messages().empty());
}

TEST_F(ButtonsTest, OtherNamesStartNothing) {
  // A parameter that is not a button, a button name one letter short, one a letter too long, and a
  // checkbox: names must match in full.
  for (const char* name : {"outputImpact", "exportButto", "updateButtons", "falseColorEnabled"}) press(name);
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(loaded.host.messages().empty());
}

TEST(PresetFile, CreatedExclusivelyWithOwnerOnlyAccess) {
  const fs::path dir = scratch_dir();
  const std::string folder = dir.string() + "/";
  // A preset left by an earlier run would push the first name on to a suffix.
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());

  // The time is passed in, so the names can be foretold: the first is user_1700000000, and later
  // calls for the same second get _1 and _2.
  const auto first = ofx::create_preset_file(folder, "user", 1700000000, "{\"state\":{}}");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, folder + "user_1700000000.mvpreset");
  struct stat info{};
  // lstat looks at the entry itself, so a link would not pass with the mode of its target.
  ASSERT_EQ(::lstat(first->c_str(), &info), 0);
  // The mask drops the file type bits. 0600 lets the owner read and write and gives nobody else
  // access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(*first);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"state\":{}}");

  const auto second = ofx::create_preset_file(folder, "user", 1700000000, "x");
  const auto third = ofx::create_preset_file(folder, "user", 1700000000, "y");
  ASSERT_TRUE(second && third);
  EXPECT_EQ(*second, folder + "user_1700000000_1.mvpreset");
  EXPECT_EQ(*third, folder + "user_1700000000_2.mvpreset");

  ofx::remove_preset_file(*first);
  EXPECT_FALSE(fs::exists(*first));
  // A folder that does not exist gives an error result; the folder is not created and nothing is
  // thrown.
  EXPECT_FALSE(ofx::create_preset_file(folder + "missing/", "user", 1, "x"));
}
