/*
 * Checks the string, random, file, URL and time helpers of the library against fixed expected
 * values. Tests that touch the disk take a folder from scratch_dir, put their inputs there with
 * write_file and judge the outcome through std::filesystem or read_file. The working folder and
 * the umask belong to the whole process, so the test that changes them puts both back before it
 * checks permissions. Zone-dependent checks sit in blocks of their own, which bound the life of a
 * ScopedTimeZone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestScratch.h"
#include "morvanta/Utils.h"

namespace fs = std::filesystem;
using morvanta::test::read_file;
using morvanta::test::ScopedTimeZone;
using morvanta::test::scratch_dir;

namespace {

void write_file(const fs::path& p, const std::string& content) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // next line of a test can already read the file. Binary mode keeps every byte, and an existing
    // file is truncated.
    std::ofstream(p, std::ios::binary) << content;
}

}  // namespace

TEST(Trim, StripsTheBlankSetOnly) {
    EXPECT_EQ(morvanta::trim("\t hello \r\n"), "hello");
    EXPECT_EQ(morvanta::trim("\fhello"), "\fhello");  // form feed is not blank here
    // Vertical tab does count as blank, unlike form feed, and the blank between a and b stays:
    // only the ends are cut.
    EXPECT_EQ(morvanta::trim("\v a b \v"), "a b");
    EXPECT_EQ(morvanta::trim(" \t\r\n"), "");
    EXPECT_EQ(morvanta::trim(""), "");
}

TEST(Random, StaysInRangeAndNeverFaults) {
    EXPECT_EQ(morvanta::random(5, 5), 5);
    EXPECT_EQ(morvanta::random(9, 2), 9);  // empty range: the lower bound
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        // Both bounds can be drawn, so -1 to 2 gives four values: -1, 0, 1 and 2.
        const int v = morvanta::random(-1, 2);
        ASSERT_GE(v, -1);
        ASSERT_LE(v, 2);
        seen.insert(v);
    }
    // With an even spread, the chance that 2000 draws miss a given value is 0.75 to the power
    // 2000, so this does not fail by bad luck.
    EXPECT_EQ(seen.size(), 4u);
    // The full 32-bit range must not overflow.
    for (int i = 0; i < 100; ++i) (void)morvanta::random(INT_MIN, INT_MAX);
    // The upper bound is INT_MAX itself, so forming max + 1 in int would already overflow; the
    // result must be one of the top two values.
    for (int i = 0; i < 100; ++i) EXPECT_GE(morvanta::random(INT_MAX - 1, INT_MAX), INT_MAX - 1);
}

TEST(Random, FirstCallsFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                const int v = morvanta::random(0, 9);
                // Not a fatal ASSERT: that would only return from this lambda and leave the test
                // running.
                EXPECT_TRUE(v >= 0 && v <= 9);
            }
        });
    // Each thread must be joined before the vector goes away, since destroying a joinable
    // std::thread ends the process.
    for (auto& t : threads) t.join();
}

TEST(PlatformAccess, ReportsMissingAndForbiddenFiles) {
    const fs::path dir = scratch_dir();
    const fs::path file = dir / "present.txt";
    write_file(file, "x");
    // The returned error converts to false when there is none, so EXPECT_FALSE means that access
    // was granted.
    EXPECT_FALSE(morvanta::platform::access(file.string(), F_OK));
    EXPECT_FALSE(morvanta::platform::access(file.string(), R_OK));
    EXPECT_EQ(morvanta::platform::access(file.string(), R_OK).message(), "OK");

    const std::string missing = (dir / "missing.txt").string();
    const auto e = morvanta::platform::access(missing, F_OK);
    EXPECT_EQ(e.code, 605);
    EXPECT_EQ(e.message(), "Morvanta error: File " + missing + " could not be found or has no certain permissions");

    if (geteuid() != 0) {  // root passes every check
        // Leaves mode 0400: the file still exists and can be read, but asking for write access
        // must now give the same code as a missing file.
        fs::permissions(file, fs::perms::owner_read);
        EXPECT_EQ(morvanta::platform::access(file.string(), W_OK).code, 605);
    }
}

TEST(PlatformCreateDirectories, CreatesParentsOrReports605) {
    const fs::path dir = scratch_dir();
    const fs::path nested = dir / "a" / "b" / "c";
    EXPECT_FALSE(morvanta::platform::create_directories(nested.string()));
    EXPECT_TRUE(fs::is_directory(nested));
    // The folder must not be writable for others, whatever else its mode allows.
    EXPECT_EQ(fs::status(nested).permissions() & fs::perms::others_write, fs::perms::none);
    EXPECT_FALSE(morvanta::platform::create_directories(nested.string()));  // already there

    write_file(dir / "plain", "x");
    // A component of this path is a regular file, so no folder can be made below it, even with
    // full rights.
    const std::string blocked = (dir / "plain" / "sub").string();
    const auto e = morvanta::platform::create_directories(blocked);
    EXPECT_EQ(e.code, 605);
    EXPECT_EQ(e.message(),
              "Morvanta error: Directory " + blocked + " could not be found or user has no certain permissions");
}

TEST(PlatformFopen, OpensOrReturnsNull) {
    const fs::path dir = scratch_dir();
    std::FILE* f = morvanta::platform::fopen((dir / "f.txt").string(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    // Closing flushes the buffered text; before that, read_file could find an empty file.
    std::fclose(f);
    EXPECT_EQ(read_file(dir / "f.txt"), "abc");
    // The mode only reads and the parent folder is absent: failure shows as a null pointer, with
    // no error object to ask.
    EXPECT_EQ(morvanta::platform::fopen((dir / "none" / "f.txt").string(), "r"), nullptr);
}

TEST(FilePaths, LastComponentAndDeletingExtension) {
    using morvanta::file::deleting_extension;
    using morvanta::file::last_component;
    EXPECT_EQ(last_component("a/b/c.clut"), "c.clut");
    // A path that ends in a slash has nothing after it, so the result is empty and not "b".
    EXPECT_EQ(last_component("a/b/"), "");
    EXPECT_EQ(last_component("c.clut"), "c.clut");
    // The cut is at the last dot of the whole text, even when that dot belongs to a folder: here
    // the slash and "lut" go with it.
    EXPECT_EQ(deleting_extension("pack.old/lut"), "pack");
    EXPECT_EQ(deleting_extension("archive.tar.gz"), "archive.tar");
    EXPECT_EQ(deleting_extension("README"), "README");
}

TEST(FileCopy, CopiesBytesIncludingEmptyFiles) {
    const fs::path dir = scratch_dir();
    std::string binary;
    // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once.
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>(i * 7 % 256);
    // The length 4 is needed because the literal holds a NUL, at which the plain constructor would
    // stop.
    binary += std::string("\r\n\0\x1a", 4);
    write_file(dir / "src.bin", binary);
    write_file(dir / "dst.bin", std::string(300000, 'z'));  // longer: must be truncated
    EXPECT_TRUE(morvanta::file::copy_file((dir / "src.bin").c_str(), (dir / "dst.bin").c_str()));
    EXPECT_EQ(read_file(dir / "dst.bin"), binary);

    write_file(dir / "empty", "");
    EXPECT_TRUE(morvanta::file::copy_file((dir / "empty").c_str(), (dir / "empty.copy").c_str()));
    EXPECT_TRUE(fs::exists(dir / "empty.copy"));
    EXPECT_EQ(fs::file_size(dir / "empty.copy"), 0u);

    EXPECT_FALSE(morvanta::file::copy_file((dir / "missing").c_str(), (dir / "out").c_str()));
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(morvanta::file::copy_file((dir / "src.bin").c_str(), (dir / "no" / "out").c_str()));
}

TEST(FileMkdirP, CreatesEachComponent) {
    const fs::path dir = scratch_dir();
    using morvanta::file::mkdir_p;

    // The closing slash must not count as one more, empty component.
    const std::string xy = (dir / "x" / "y").string() + "/";
    EXPECT_EQ(mkdir_p(xy.c_str(), 0755), 0);
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));

    // An existing folder is left as it is.
    fs::permissions(dir / "x", fs::perms::owner_all);
    // The mode applies to new folders only: x was set to 0700 and must not become 0755.
    EXPECT_EQ(mkdir_p((dir / "x").c_str(), 0755), 0);
    EXPECT_EQ(fs::status(dir / "x").permissions(), fs::perms::owner_all);

    write_file(dir / "file", "x");
    EXPECT_EQ(mkdir_p((dir / "file" / "y").c_str(), 0755), -1);
    EXPECT_EQ(mkdir_p((dir / "file").c_str(), 0755), -1);  // exists, but not a folder

    EXPECT_EQ(mkdir_p("", 0755), -1);
    EXPECT_EQ(mkdir_p("/", 0755), 0);
    // Cuts the path to exactly 256 characters, the shortest length refused here; 255, tested
    // below, still works. The name of n's is shorter than 255 after the cut, so the total length
    // is what counts.
    const std::string at_limit = (dir / std::string(255, 'n')).string().substr(0, 256);
    EXPECT_EQ(at_limit.size(), 256u);
    EXPECT_EQ(mkdir_p(at_limit.c_str(), 0755), -1);
    std::string just_below = dir.string() + "/";
    // Fills the path up to 255 characters: a prefix of 41, slash included, gets 214 m's. The
    // prefix must not be longer than 255, or the unsigned subtraction wraps round.
    just_below += std::string(255 - just_below.size(), 'm');
    EXPECT_EQ(mkdir_p(just_below.c_str(), 0755), 0);
    EXPECT_TRUE(fs::is_directory(just_below));
}

TEST(FileMkdirP, RelativePathUsesMode) {
    const fs::path dir = scratch_dir();
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    // With no umask the folders get the mode exactly as passed; a mask of 077 would turn 0750 into
    // 0700.
    const mode_t mask = umask(0);
    EXPECT_EQ(morvanta::file::mkdir_p("r/s", 0750), 0);
    umask(mask);
    fs::current_path(old);
    EXPECT_EQ(fs::status(dir / "r" / "s").permissions(), static_cast<fs::perms>(0750));
    // The parent made on the way gets the same mode as the last folder.
    EXPECT_EQ(fs::status(dir / "r").permissions(), static_cast<fs::perms>(0750));
}

TEST(Url, EncodeAndDecode) {
    using morvanta::url::decode;
    using morvanta::url::encode;
    // A space becomes %20 and not a plus sign, and the tilde stays as it is.
    EXPECT_EQ(encode("a b&c~"), "a%20b%26c~");
    EXPECT_EQ(encode("AZaz09-._~"), "AZaz09-._~");
    // Encoding works byte by byte with upper-case digits: the two UTF-8 bytes of one letter give
    // two escapes.
    EXPECT_EQ(encode("/?=\xc3\xa9"), "%2F%3F%3D%C3%A9");
    EXPECT_EQ(encode(std::string(1, '\0')), "%00");

    // Decoding also takes a plus sign as a space, a form that encode does not write.
    EXPECT_EQ(decode("a%20b+c"), "a b c");
    // A percent sign without two characters after it is dropped and the rest is kept, so "%4"
    // gives "4".
    EXPECT_EQ(decode("50%"), "50");
    EXPECT_EQ(decode("%4"), "4");
    EXPECT_EQ(decode("%2f%2F%C3%A9"), "//\xc3\xa9");
    // The round trip holds because encode escapes the percent and plus signs themselves, so decode
    // cannot misread them.
    EXPECT_EQ(decode(encode("any text: 100% / ~ + \x01\xff")), "any text: 100% / ~ + \x01\xff");

    EXPECT_EQ(morvanta::url::from_hex('0'), 0);
    EXPECT_EQ(morvanta::url::from_hex('9'), 9);
    EXPECT_EQ(morvanta::url::from_hex('a'), 10);
    EXPECT_EQ(morvanta::url::from_hex('F'), 15);
}

TEST(Time, UtcStrings) {
    using namespace morvanta::time;
    EXPECT_EQ(utc_to_time_string(0), "1970-01-01 00:00:00 GMT");
    EXPECT_EQ(utc_to_time_string(1614834367), "2021-03-04 05:06:07 GMT");
    // The last second of a leap day, in a century year that is a leap year because 400 divides it.
    EXPECT_EQ(utc_to_date_string(951868799), "2000-02-29");
    // One second before the epoch must fall on the day before, not round towards zero into 1970.
    EXPECT_EQ(utc_to_date_string(-1), "1969-12-31");
    {
        // The zone of the machine does not matter.
        ScopedTimeZone tz("JST-9");
        // JST-9 means nine hours ahead of UTC, so a local conversion would print 09:00:00.
        EXPECT_EQ(utc_to_time_string(0), "1970-01-01 00:00:00 GMT");
    }
    const std::int64_t now = now_utc();
    // The two clocks are read one after the other and a second may tick in between, hence the
    // margin of 1.
    EXPECT_LE(std::abs(now - static_cast<std::int64_t>(std::time(nullptr))), 1);
}

TEST(Time, GetTimeAndEpoch) {
    using namespace morvanta::time;
    // With true, tm_year holds the full year; with false it counts from 1900 as the C library
    // expects, so 2021 is 121. The month counts from 0 both ways, so March is 2.
    const std::tm full = get_time("2021-Mar-04 05:06:07 GMT", true);
    EXPECT_EQ(full.tm_year, 2021);
    EXPECT_EQ(full.tm_mon, 2);
    EXPECT_EQ(full.tm_mday, 4);
    EXPECT_EQ(full.tm_hour, 5);
    EXPECT_EQ(full.tm_min, 6);
    EXPECT_EQ(full.tm_sec, 7);
    EXPECT_EQ(get_time("2021-Mar-04 05:06:07 GMT", false).tm_year, 121);

    EXPECT_EQ(get_epoch_time("2021-Mar-04 05:06:07 GMT"), 1614834367);
    EXPECT_EQ(get_epoch_time("2000-Feb-29 23:59:59 GMT"), 951868799);
    {
        ScopedTimeZone tz("EST5EDT");
        // The text is taken as UTC: read as local time, five hours behind, it would come out 18000
        // seconds later.
        EXPECT_EQ(get_epoch_time("2021-Mar-04 05:06:07 GMT"), 1614834367);
    }

    // A text that stops matching leaves the rest zero.
    const std::tm partial = get_time("2021-Mar", false);
    EXPECT_EQ(partial.tm_year, 121);
    EXPECT_EQ(partial.tm_mon, 2);
    EXPECT_EQ(partial.tm_hour, 0);
    const std::tm nothing = get_time("garbage", false);
    EXPECT_EQ(nothing.tm_year, 0);
    // A day of 0 does not exist in a calendar, so this is no usable date.
    EXPECT_EQ(nothing.tm_mday, 0);
}

TEST(Time, Iso8601) {
    using namespace morvanta::time;
    // The offset is read but not applied.
    EXPECT_EQ(get_iso8601_time("2021-03-04T05:06:07+0200"), 1614834367);
    EXPECT_EQ(get_iso8601_time("2021-03-04T05:06:07Z"), 1614834367);
    {
        ScopedTimeZone tz("UTC0");
        // convert_iso8601 gives local time, which equals the text only because the zone is UTC
        // here.
        const std::tm t = convert_iso8601("2021-03-04T05:06:07+0000");
        EXPECT_EQ(t.tm_year, 121);
        EXPECT_EQ(t.tm_mon, 2);
        EXPECT_EQ(t.tm_mday, 4);
        EXPECT_EQ(t.tm_hour, 5);
    }
    {
        ScopedTimeZone tz("JST-9");  // nine hours ahead, no daylight saving
        // 20:06 UTC plus nine hours is 05:06 on the next day, the 5th. Applying the +0100 would
        // give 04:06.
        const std::tm t = convert_iso8601("2021-03-04T20:06:07+0100");
        EXPECT_EQ(t.tm_mday, 5);
        EXPECT_EQ(t.tm_hour, 5);
        EXPECT_EQ(t.tm_min, 6);
        EXPECT_EQ(get_iso8601_time("2021-03-04T05:06:07+0200"), 1614834367);
    }
}
