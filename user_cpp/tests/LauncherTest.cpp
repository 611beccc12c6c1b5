/*
 * Runs Launcher against a small shell script written anew for each test. The script records its
 * scale factor and arguments in the file named by its first argument and exits with the status
 * given in EXIT_WITH, or 0. Comparing that file with what was set shows what really reached the
 * child.
 */
#include <morvanta/platform/Launcher.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using morvanta::platform::Launcher;

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
    dir_ = fs::path(scratch ? scratch : "/tmp/morvanta-user-tests") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    script_ = dir_ / "app.sh";
    out_ = dir_ / "out.txt";
    // The folder outlives a test run, so an old output file could otherwise pass for the child's.
    fs::remove(out_);
    std::ofstream(script_) << "#!/bin/sh\n"
                              "out=\"$1\"; shift\n"
                              "echo \"scale=$QT_SCALE_FACTOR\" > \"$out\"\n"
                              "for a in \"$@\"; do echo \"arg=$a\" >> \"$out\"; done\n"
                              "exit \"${EXIT_WITH:-0}\"\n";
    fs::permissions(script_, fs::perms::owner_all);
  }

  std::string output() const {
    std::ifstream in(out_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_, script_, out_;
};

TEST_F(LauncherTest, ArgumentsReachTheApplicationUnchangedWithoutAShell) {
  setenv("QT_SCALE_FACTOR", "3", 1);
  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(script_.string()));
  // The script shifts the output path away, so it does not appear among the arg= lines. A shell
  // expanding the rest would create the file pwned or end with status 7.
  launcher.set_arguments({out_.string(), "two words", "$(touch pwned)", "; exit 7"});
  pid_t seen_pid = 0;
  int seen_status = -1;
  launcher.set_completion_handler([&](pid_t pid, int status) {
    seen_pid = pid;
    seen_status = status;
  });
  EXPECT_FALSE(launcher.run(true));
  EXPECT_GT(seen_pid, 0);
  EXPECT_EQ(seen_status, 0);
  EXPECT_EQ(output(), "scale=1\narg=two words\narg=$(touch pwned)\narg=; exit 7\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_STREQ(std::getenv("QT_SCALE_FACTOR"), "3");  // only the child's environment changes
  unsetenv("QT_SCALE_FACTOR");
}

TEST_F(LauncherTest, FailuresAreReported) {
  Launcher launcher;
  EXPECT_EQ(launcher.set_executable((dir_ / "missing").string()).code, 602);
  // The refused path was not stored, so run() stops at the empty executable and spawns nothing.
  EXPECT_EQ(launcher.run(true).code, 602);

  ASSERT_FALSE(launcher.set_executable(script_.string()));
  launcher.set_arguments({out_.string()});
  int seen_status = -1;
  launcher.set_completion_handler([&](pid_t, int status) { seen_status = status; });
  setenv("EXIT_WITH", "3", 1);
  // The child inherits EXIT_WITH. Its status 3 becomes code 300 here, while the handler still
  // receives the 3 itself.
  EXPECT_EQ(launcher.run(true).code, 300);
  unsetenv("EXIT_WITH");
  EXPECT_EQ(seen_status, 3);
}

}  // namespace
