/*
 * Launches a small probe executable through Launcher, then checks what the child received and what
 * the launcher reported. The fixture puts an output path into the environment, the child inherits
 * it and writes its arguments and scale setting there, and read_probe parses that file. Results
 * are examined straight after run(true) returns, so the child must have finished by then. The
 * process environment is shared by the tests, which is why the fixture clears the variables it
 * uses.
 */
#include <morvanta/platform/Launcher.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using morvanta::platform::Launcher;

namespace {

struct ProbeRun {
  std::vector<std::string> arguments;
  std::string scale_line;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
    // The running test's name gives it a directory of its own, and deleting that first keeps a
    // probe.out from an earlier run from passing as fresh output.
    dir_ = fs::path(scratch ? scratch : fs::temp_directory_path().string()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    out_ = dir_ / "probe.out";
    // Must be in place before any launch, since the probe learns its output path only from here
    // and exits with 99 without it.
    setenv("PROBE_OUT", out_.c_str(), 1);
    unsetenv("PROBE_EXIT");
  }
  void TearDown() override {
    unsetenv("PROBE_OUT");
    unsetenv("PROBE_EXIT");
    unsetenv("QT_SCALE_FACTOR");
  }

  // A missing file is not reported here: it gives no arguments and an empty scale_line, so the
  // caller's comparison fails instead.
  ProbeRun read_probe() const {
    std::ifstream in(out_, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProbeRun run;
    std::size_t start = 0;
    // Stepping one past each NUL keeps empty arguments. "-c\0\0QT_SCALE_FACTOR=1" gives "-c", then
    // "", and leaves start at 4, where the unterminated scale text begins.
    for (std::size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
      run.arguments.push_back(all.substr(start, nul - start));
    run.scale_line = all.substr(start);
    return run;
  }

  fs::path dir_;
  fs::path out_;
};

}  // namespace

TEST_F(LauncherTest, PassesArgumentsVerbatimWithoutAShell) {
  // Texts a shell would split, expand or run must reach the child unchanged.
  const std::vector<std::string> arguments = {
      "-c", "name with spaces", "$(touch " + (dir_ / "pwned").string() + ")", "a;b|c&&d",
      "'quoted'", "\"double\"", "*", "", "line\nbreak", "--scale-mode-off"};
  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(MORVANTA_LAUNCHER_PROBE));
  launcher.set_arguments(arguments);
  ASSERT_FALSE(launcher.run(true));

  const ProbeRun run = read_probe();
  EXPECT_EQ(run.arguments, arguments);
  // The file could appear only if something had executed the $(touch ...) argument instead of
  // passing it on.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(LauncherTest, ScaleFactorIsSetInTheChildOnly) {
  // The cast gives both list elements the type const char*; a bare nullptr beside "2" would not
  // deduce.
  for (const char* parent_value : {static_cast<const char*>(nullptr), "2"}) {
    SCOPED_TRACE(parent_value ? parent_value : "unset");
    if (parent_value) setenv("QT_SCALE_FACTOR", parent_value, 1); else unsetenv("QT_SCALE_FACTOR");
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(MORVANTA_LAUNCHER_PROBE));
    ASSERT_FALSE(launcher.run(true));
    // The same value is expected in both rounds, so an inherited 2 must be replaced for the child.
    EXPECT_EQ(read_probe().scale_line, "QT_SCALE_FACTOR=1");
    const char* now = std::getenv("QT_SCALE_FACTOR");
    if (parent_value) {
      ASSERT_NE(now, nullptr);
      EXPECT_STREQ(now, parent_value);
    } else {
      EXPECT_EQ(now, nullptr);
    }
  }
}

TEST_F(LauncherTest, ExitStatusDecidesTheResultAndReachesTheHandler) {
  struct Case { const char* exit; int status; bool failed; };
  for (const Case c : {Case{"0", 0, false}, Case{"3", 3, true}, Case{"255", 255, true}}) {
    SCOPED_TRACE(c.exit);
    setenv("PROBE_EXIT", c.exit, 1);
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(MORVANTA_LAUNCHER_PROBE));
    // The handler receives the decoded exit code, so 3 arrives as 3 and not as a raw wait status.
    // The start value -1 lies outside the range of exit codes and shows up if the handler is never
    // called.
    int calls = 0, seen_status = -1;
    pid_t seen_pid = -1;
    launcher.set_completion_handler([&](pid_t pid, int status) {
      ++calls;
      seen_pid = pid;
      seen_status = status;
    });
    const morvanta::Error error = launcher.run(true);
    EXPECT_EQ(static_cast<bool>(error), c.failed);
    // A nonzero exit counts as a failed run with code 300, yet the handler still gets its one
    // call.
    if (c.failed) {
      EXPECT_EQ(error.code, 300);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen_status, c.status);
    EXPECT_GT(seen_pid, 0);
    EXPECT_NE(seen_pid, getpid());
  }
}

TEST_F(LauncherTest, NoHandlerWhenNoChildRan) {
  const fs::path not_executable = dir_ / "plain.txt";
  std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
  // Without execute bits the path is still accepted by set_executable, so the failure surfaces
  // only in run, as 605.
  chmod(not_executable.c_str(), 0644);

  int calls = 0;
  auto count = [&](pid_t, int) { ++calls; };

  {  // readable but not executable: the start fails
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(not_executable.string()));
    launcher.set_completion_handler(count);
    const morvanta::Error error = launcher.run(true);
    EXPECT_EQ(error.code, 605);
  }
  {  // no executable was ever accepted
    Launcher launcher;
    EXPECT_EQ(launcher.set_executable((dir_ / "missing").string()).code, 602);
    EXPECT_EQ(launcher.set_executable("").code, 602);
    launcher.set_completion_handler(count);
    // Both setter calls were refused, so run has nothing to start and repeats their code, 602.
    EXPECT_EQ(launcher.run(true).code, 602);
  }
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(LauncherTest, RejectedExecutableKeepsThePreviousOne) {
  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(MORVANTA_LAUNCHER_PROBE));
  // The refused path must leave the accepted probe in place, which the following run proves by
  // launching it with "kept".
  EXPECT_TRUE(launcher.set_executable((dir_ / "missing").string()));
  launcher.set_arguments({"kept"});
  ASSERT_FALSE(launcher.run(true));
  EXPECT_EQ(read_probe().arguments, std::vector<std::string>{"kept"});
}
