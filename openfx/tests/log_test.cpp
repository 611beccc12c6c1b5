/*
 * Exercises OFX::Log against real files: line format, lazy opening, permissions, symbolic links
 * and unusable names. The logger's state is shared by the whole process, so the fixture closes it
 * before naming a new file in a scratch directory and again before deleting that directory. Tests
 * read a file back through contents(), which closes the log first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ofxsLog.h"

namespace fs = std::filesystem;

namespace {

class OfxLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
    // The process id keeps parallel runs apart; remove_all then clears what an earlier process
    // with the same id may have left.
    dir_ = fs::path(scratch ? scratch : "/tmp") / ("ofxlog_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "log.txt";
    OFX::Log::close();
    OFX::Log::setFileName(file_.string());
  }
  void TearDown() override {
    OFX::Log::close();
    fs::remove_all(dir_);
  }
  std::string contents(const fs::path& p) {
    OFX::Log::close();
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_, file_;
};

TEST_F(OfxLog, LinesCarryIndentLocalTimeAndTags) {
  OFX::Log::print("plain %d", 1);
  OFX::Log::indent();
  OFX::Log::indent();
  OFX::Log::warning(true, "warn %s", "x");
  OFX::Log::outdent();
  OFX::Log::outdent();
  OFX::Log::outdent();  // below zero: no indentation at all
  OFX::Log::error(true, "err");
  // The level is not clamped at zero: two indents and three outdents give -1, so this call only
  // returns it to 0 and the next line is expected without indentation.
  OFX::Log::indent();
  // printl leaves the line open, so the following print puts its own stamp and tag on the same
  // line.
  OFX::Log::printl("first ");
  OFX::Log::print("second");
  std::string text = contents(file_);
  const std::string stamp = R"(\[\d{4}-\d{2}-\d{2}\.\d{2}:\d{2}:\d{2}\] )";
  // Two levels of indentation show up as eight spaces in front of the stamp.
  std::regex expected("^" + stamp + "INFO: plain 1\n        " + stamp + "WARNING : warn x\n" + stamp +
                      "ERROR : err\n" + stamp + "INFO: first " + stamp + "INFO: second\n$");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(OfxLog, FalseFlagsWriteNothingAndOpenNothing) {
  OFX::Log::warning(false, "no");
  OFX::Log::error(false, "no");
  // Setting the name in SetUp creates no file; only a line that is really written does.
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(OfxLog, NewFileIsPrivateAndAppended) {
  { std::ofstream(file_) << "before\n"; }
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  OFX::Log::print("after");
  std::string text = contents(file_);
  // Searching backwards from position 0 can match only at the very start, so this proves the old
  // text is still in front.
  EXPECT_EQ(text.rfind("before\n", 0), 0u) << text;
  EXPECT_NE(text.find("INFO: after"), std::string::npos);

  fs::path fresh = dir_ / "fresh.txt";
  OFX::Log::setFileName(fresh.string());
  OFX::Log::print("x");
  struct stat st{};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask strips the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(OfxLog, DoesNotFollowASymbolicLink) {
  fs::path target = dir_ / "target.txt";
  { std::ofstream(target) << ""; }
  fs::path link = dir_ / "link.txt";
  fs::create_symlink(target, link);
  OFX::Log::setFileName(link.string());
  OFX::Log::print("must not arrive");
  EXPECT_FALSE(OFX::Log::open());
  // An empty target shows that nothing was written through the link.
  EXPECT_EQ(contents(target), "");
}

TEST_F(OfxLog, EmptyOrUnreachableNameDropsLinesQuietly) {
  OFX::Log::setFileName("");
  OFX::Log::print("dropped");
  EXPECT_FALSE(OFX::Log::open());
  OFX::Log::setFileName((dir_ / "missing" / "log.txt").string());
  OFX::Log::print("dropped");
  // The logger must not create missing parent directories.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
