/*
 * Checks the process log and the Channel class by writing lines, reading the file back and taking
 * each line apart into indentation, stamp and text. The Log fixture points the process log at a
 * file in a fresh folder and restores the usual name afterwards. File name, console flag and
 * indentation level are process-wide, so a test that changes one has to put it back or leave that
 * to the fixture. A new file name counts only once the open file is closed, which is why
 * setFileName is usually followed by close. The Channel tests build their own objects and choose
 * file names through environment variables.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestScratch.h"
#include "morvanta/Log.h"
#include "morvanta/LogChannel.h"
#include "morvanta/Utils.h"

namespace fs = std::filesystem;
namespace log = morvanta::log;
using morvanta::test::read_file;
using morvanta::test::ScopedTimeZone;
using morvanta::test::scratch_dir;

namespace {

// A missing file gives no lines, just as an empty one does. A last line without a newline still
// counts, so this cannot show whether the file ends in one.
std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(p));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Seconds since the epoch of a stamp's fields read as UTC.
std::int64_t stamp_seconds(const std::string& stamp, const char* format) {
    std::tm t{};
    strptime(stamp.c_str(), format, &t);
    // timegm ignores TZ, where mktime would apply the zone a test has set. A failed parse is not
    // reported here, so callers check the stamp's format first.
    return static_cast<std::int64_t>(timegm(&t));
}

// Points the process log at a file of the test and puts it back afterwards.
class Log : public ::testing::Test {
protected:
    // Neither call creates the file; it appears with the first line written or an explicit open().
    void SetUp() override {
        dir_ = scratch_dir();
        path_ = dir_ / "plugin.log";
        log::setFileName(path_.string());
        log::close();
    }
    void TearDown() override {
        // Cleared here as well, because a failed assertion can leave a test before it resets the
        // flag.
        log::use_console = false;
        const char* env = std::getenv("MORVANTA_LOGFILE");
        log::setFileName(env ? env : "/tmp/MorvantaPluginLog.txt");
        log::close();
    }
    fs::path dir_;
    fs::path path_;
};

// One line: its indentation, its time stamp and what follows "] ".
struct Line {
    // Counted in spaces, four to a level.
    std::size_t indent = 0;
    std::string stamp;
    std::string rest;
};

// Returns false for a blank line, or when the bracketed stamp is missing or not closed. The first
// "] " after the indentation ends the stamp, so a later one in the message stays in rest.
bool split_line(const std::string& text, Line& line) {
    line.indent = text.find_first_not_of(' ');
    if (line.indent == std::string::npos || text[line.indent] != '[') return false;
    const auto close = text.find("] ", line.indent);
    if (close == std::string::npos) return false;
    line.stamp = text.substr(line.indent + 1, close - line.indent - 1);
    line.rest = text.substr(close + 2);
    return true;
}

// A stamp of exactly this strptime format, e.g. "2026-01-02 03:04:05 GMT".
bool stamp_is(const std::string& stamp, const char* format) {
    std::tm t{};
    const char* end = strptime(stamp.c_str(), format, &t);
    // strptime also takes fields without leading zeros, so "2026-1-2 03:04:05 GMT" would parse;
    // the fixed places of the dashes reject it. The length test comes first to keep those two
    // indexes in range.
    return end && *end == '\0' && stamp.size() >= 19 && stamp[4] == '-' && stamp[7] == '-';
}

constexpr const char* kUtcStamp = "%Y-%m-%d %H:%M:%S GMT";

// A line of the process log: UTC stamp, then the tag and the text in rest.
bool utc_line(const std::string& text, Line& line) { return split_line(text, line) && stamp_is(line.stamp, kUtcStamp); }

}  // namespace

// Runs without the fixture, which would point the log away from the file named by the variable.
TEST(LogFile, IsTheOneOfItsVariable) {
    const char* env = std::getenv("MORVANTA_LOGFILE");
    if (!env || !*env) GTEST_SKIP() << "MORVANTA_LOGFILE is not set";
    // The log appends, so the process id and time tell this line from those of earlier runs.
    const std::string marker = "marker " + std::to_string(::getpid()) + " " + std::to_string(std::time(nullptr));
    log::print("%s", marker.c_str());
    const std::string content = read_file(env);
    EXPECT_NE(content.find("INFO: " + marker + "\n"), std::string::npos);
}

TEST_F(Log, LineFormatAndTags) {
    // The sign in a POSIX zone is reversed: "JST-9" is nine hours ahead of UTC.
    ScopedTimeZone tz("JST-9");  // a UTC stamp must not follow the local zone
    const std::string long_text(3000, 'q');
    log::print("hello %d", 42);
    log::warning(true, "careful %s", "now");
    // The percent signs arrive as an argument, so they must appear in the line as they are.
    log::error(true, "%s", "failed: 100% %s");
    log::warning(false, "hidden %d", 1);
    log::error(false, "hidden %d", 2);
    log::print("%s", long_text.c_str());  // lines are not cut

    const auto lines = read_lines(path_);
    // Six calls, two of them with a false flag, leave four lines.
    ASSERT_EQ(lines.size(), 4u);
    const std::pair<const char*, std::string> expected[] = {
        {"INFO: ", "hello 42"}, {"WARNING: ", "careful now"}, {"ERROR : ", "failed: 100% %s"}, {"INFO: ", long_text}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Line line;
        ASSERT_TRUE(utc_line(lines[i], line)) << lines[i].substr(0, 80);
        EXPECT_EQ(line.indent, 0u);
        EXPECT_EQ(line.rest, expected[i].first + expected[i].second);
        // Allows for the clock moving on between writing and checking.
        EXPECT_LE(std::llabs(stamp_seconds(line.stamp, kUtcStamp) - morvanta::time::now_utc()), 2);
    }
    // read_lines drops the line ends, so the final one is checked on the raw content.
    EXPECT_EQ(read_file(path_).back(), '\n');
}

TEST_F(Log, IndentationFollowsTheLevel) {
    log::indent();
    log::indent();
    log::print("two");
    log::outdent();
    log::outdent();
    // The level is not held at zero: from -1 one indent() leads to 0, so "zero" is printed without
    // spaces. Were it held, that line would be indented by four.
    log::outdent();  // level -1
    log::print("below zero");
    log::indent();   // level 0
    log::print("zero");
    log::indent();
    log::print("one");
    // Brings the level back to 0, since it outlives this test and would shift the lines of later
    // ones.
    log::outdent();

    const auto lines = read_lines(path_);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 9), "        [");
    EXPECT_EQ(lines[1][0], '[');
    EXPECT_EQ(lines[2][0], '[');
    EXPECT_EQ(lines[3].substr(0, 5), "    [");
}

// The next print starts with its own stamp and tag even in the middle of a line, so one line of
// the file holds two complete entries.
TEST_F(Log, PrintlLeavesTheLineOpen) {
    log::printl("first part");
    log::print("second part");
    const auto lines = read_lines(path_);
    ASSERT_EQ(lines.size(), 1u);
    Line first, second;
    ASSERT_TRUE(utc_line(lines[0], first)) << lines[0];
    const std::string head = "INFO: first part";
    ASSERT_EQ(first.rest.substr(0, head.size()), head) << lines[0];
    ASSERT_TRUE(utc_line(first.rest.substr(head.size()), second)) << lines[0];
    EXPECT_EQ(second.rest, "INFO: second part");
}

// The file is opened by the first line that is really written. A suppressed line therefore leaves
// no file, while open() creates an empty one.
TEST_F(Log, FalseFlagDoesNotEvenOpen) {
    log::warning(false, "x");
    log::error(false, "y");
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE(log::open());
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_EQ(fs::file_size(path_), 0u);
}

TEST_F(Log, UnopenableFileDropsLinesAndIsRetried) {
    const fs::path missing = dir_ / "later" / "plugin.log";
    log::setFileName(missing.string());
    log::close();
    // The folder does not exist and the log does not create it. The line is dropped rather than
    // kept for later, as the single line found below shows.
    log::print("lost");
    EXPECT_FALSE(log::open());
    EXPECT_FALSE(fs::exists(missing));

    fs::create_directories(missing.parent_path());
    // No close() is needed in between: after a failed open the next line tries again.
    log::print("kept");
    const auto lines = read_lines(missing);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("INFO: kept"), std::string::npos);

    // With an empty name there is nothing to open, and print drops the line quietly.
    log::setFileName("");
    log::close();
    log::print("nowhere");
    EXPECT_FALSE(log::open());
}

TEST_F(Log, NewNameTakesEffectAfterClose) {
    log::print("one");
    const fs::path other = dir_ / "other.log";
    log::setFileName(other.string());
    log::print("two");  // the open file keeps receiving lines
    log::close();
    log::print("three");
    EXPECT_EQ(read_lines(path_).size(), 2u);
    ASSERT_EQ(read_lines(other).size(), 1u);
    EXPECT_NE(read_lines(other)[0].find("three"), std::string::npos);
}

TEST_F(Log, AppendsPrivatelyAndNeverThroughLinks) {
    {
        // The temporary stream is destroyed at the end of the statement, so its text is in the
        // file before the log opens it.
        std::ofstream(path_) << "earlier\n";
    }
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    log::print("appended");
    auto lines = read_lines(path_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");

    const fs::path fresh = dir_ / "fresh.log";
    log::setFileName(fresh.string());
    log::close();
    log::print("new");
    // A file the log creates itself can be read and written by its owner alone.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const fs::path target = dir_ / "target.txt";
    {
        std::ofstream(target) << "keep";
    }
    const fs::path link = dir_ / "link.log";
    fs::create_symlink(target, link);
    log::setFileName(link.string());
    log::close();
    log::print("must not arrive");
    // The link is refused although its target is an ordinary file that could be written.
    EXPECT_FALSE(log::open());
    EXPECT_EQ(read_file(target), "keep");
}

// A FIFO or a folder under the log's name is never written to, and opening never waits for a reader.
TEST_F(Log, OnlyARegularFileIsUsed) {
    const fs::path fifo = dir_ / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir_ / "folder.log";
    fs::create_directory(folder);
    for (const auto& path : {fifo, folder}) {
        log::setFileName(path.string());
        log::close();
        // Opening a FIFO for writing normally blocks until a reader comes, so a log that waited
        // would hang the test here instead of failing a check.
        log::print("must not arrive");
        EXPECT_FALSE(log::open()) << path;
    }
    // The log must also not replace what it finds under its name.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(Log, ConsoleModePrintsToStandardOutput) {
    log::print("to file");
    // The flag is looked at for each line, so the switch needs no close() and the file carries on
    // once it is cleared.
    log::use_console = true;
    ::testing::internal::CaptureStdout();
    log::print("on console %d", 7);
    log::warning(true, "console warning");
    const std::string out = ::testing::internal::GetCapturedStdout();
    log::use_console = false;
    log::print("to file again");

    std::istringstream in(out);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    Line line;
    ASSERT_TRUE(utc_line(first, line)) << out;
    EXPECT_EQ(line.rest, "INFO: on console 7");
    ASSERT_TRUE(utc_line(second, line)) << out;
    EXPECT_EQ(line.rest, "WARNING: console warning");

    const auto lines = read_lines(path_);
    // The two console lines must not have reached the file as well.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("to file again"), std::string::npos);
}

TEST_F(Log, ConcurrentLinesNeverInterleave) {
    // Eight threads with 400 lines each give 3200 lines. Each thread also closes the log eight
    // times, and the next print from any thread has to reopen it and append.
    constexpr int threads = 8;
    constexpr int per_thread = 400;
    const std::string payload(200, 'p');
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                if (i % 50 == 0) log::close();  // reopening races with the writers
                log::print("t%d i%d %s end", t, i, payload.c_str());
            }
        });
    for (auto& w : workers) w.join();

    const auto lines = read_lines(path_);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
    // Counts each thread and line number separately, because a lost line and a doubled one would
    // cancel out in the total.
    std::vector<std::vector<int>> seen(threads, std::vector<int>(per_thread, 0));
    for (const auto& text : lines) {
        Line line;
        ASSERT_TRUE(utc_line(text, line)) << text;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.rest.c_str(), "INFO: t%d i%d", &t, &i), 2) << text;
        // Checked before the numbers are used as indexes into seen.
        ASSERT_TRUE(t >= 0 && t < threads && i >= 0 && i < per_thread) << text;
        // Comparing the whole line catches text of another thread mixed into the payload.
        ASSERT_EQ(line.rest, "INFO: t" + std::to_string(t) + " i" + std::to_string(i) + " " + payload + " end");
        ++seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
    }
    for (const auto& per : seen)
        for (int n : per) EXPECT_EQ(n, 1);
}

namespace {

// The channel sees later changes to this flag, so it must outlive the channel.
std::atomic<bool> twin_console{false};

// The twin log's settings, with the file name taken from a variable of the test.
log::ChannelSettings twin_settings(const char* env) {
    // Works on a copy, so the shared settings stay as they are for other tests.
    log::ChannelSettings settings = log::ofx_log_settings;
    settings.env_variable = env;
    return settings;
}

// Lets the compiler check the arguments from the fourth on against the format. The attribute
// stands on a separate declaration because GCC does not accept it in this place on a definition.
void twin_write(log::Channel& c, log::Level level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void twin_write(log::Channel& c, log::Level level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // write takes a va_list, so this wrapper supplies one; true means the line is not suppressed.
    c.write(level, true, format, args);
    va_end(args);
}

// Sets or unsets a variable for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable. The old value is copied, since setenv may invalidate what
    // getenv returned, but the name is kept as a pointer and must outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::string old_;
    // Tells a variable that was set but empty from one that was not set, so the destructor can
    // restore either.
    bool had_ = false;
};

}  // namespace

// The OFX support layer builds its log from the same channel with its own settings.
TEST(LogChannel, TwinLogWithLocalTimeAndItsOwnTags) {
    const fs::path path = scratch_dir() / "ofx.log";
    std::unique_ptr<log::Channel> made;
    {
        // The variable exists only while the channel is constructed. That the name still holds
        // afterwards shows it is read once, in the constructor.
        ScopedEnv env("MORVANTA_COMMON_TEST_TWIN_LOG", path.c_str());
        made = std::make_unique<log::Channel>(twin_settings("MORVANTA_COMMON_TEST_TWIN_LOG"), twin_console);
    }
    log::Channel& twin = *made;
    EXPECT_EQ(twin.file_name(), path.string());

    ScopedTimeZone tz("JST-9");
    twin_write(twin, log::Level::info, "info %d", 1);
    twin_write(twin, log::Level::warning, "warn");
    twin.indent();
    twin.write_indent();
    twin_write(twin, log::Level::error, "err");
    twin.outdent();

    const auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    const char* rest[] = {"INFO: info 1", "WARNING : warn", "ERROR : err"};
    for (std::size_t i = 0; i < 3; ++i) {
        Line line;
        ASSERT_TRUE(split_line(lines[i], line)) << lines[i];
        ASSERT_TRUE(stamp_is(line.stamp, "%Y-%m-%d.%H:%M:%S")) << lines[i];
        EXPECT_EQ(line.stamp[10], '.');
        EXPECT_EQ(line.rest, rest[i]);
        // Local time, nine hours ahead of UTC.
        EXPECT_LE(std::llabs(stamp_seconds(line.stamp, "%Y-%m-%d.%H:%M:%S") - 9 * 3600 - morvanta::time::now_utc()), 2);
    }
    // write_indent and the line's own indentation: two levels' worth of spaces in all.
    EXPECT_EQ(lines[2].substr(0, 9), "        [");

    // This channel's console is standard error, while the process log prints to standard output.
    twin_console = true;
    ::testing::internal::CaptureStderr();
    twin_write(twin, log::Level::warning, "on stderr");
    const std::string err = ::testing::internal::GetCapturedStderr();
    twin_console = false;
    EXPECT_NE(err.find("] WARNING : on stderr\n"), std::string::npos) << err;
    EXPECT_EQ(read_lines(path).size(), 3u);
}

TEST(LogChannel, FileNamesFromTheirVariables) {
    std::atomic<bool> off{false};
    {
        ScopedEnv a("MORVANTA_LOGFILE", nullptr), b("OFX_PLUGIN_LOGFILE", nullptr);
        // The built-in name is used only when the variable is not set; an empty value is kept as
        // an empty name.
        EXPECT_EQ(log::Channel(log::plugin_log_settings, off).file_name(), "/tmp/MorvantaPluginLog.txt");
        EXPECT_EQ(log::Channel(log::ofx_log_settings, off).file_name(), "/tmp/ofxTestLog.txt");
    }
    {
        // These paths need not exist, as only the chosen name is asked for.
        ScopedEnv a("MORVANTA_LOGFILE", "/x/plugin.log"), b("OFX_PLUGIN_LOGFILE", "/x/ofx.log");
        EXPECT_EQ(log::Channel(log::plugin_log_settings, off).file_name(), "/x/plugin.log");
        EXPECT_EQ(log::Channel(log::ofx_log_settings, off).file_name(), "/x/ofx.log");
    }
    // Set but empty: the log writes nothing and reports nothing.
    ScopedEnv empty_env("OFX_PLUGIN_LOGFILE", "");
    log::Channel empty(log::ofx_log_settings, off);
    EXPECT_EQ(empty.file_name(), "");
    twin_write(empty, log::Level::error, "dropped");
    EXPECT_FALSE(empty.open());
}
