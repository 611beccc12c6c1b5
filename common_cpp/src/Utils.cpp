/*
 * Collects small helpers for text trimming, random numbers, time conversion, file access and URL
 * escaping. The platform functions wrap system calls and report through Error, where a default
 * Error means success. The time functions treat parsed fields as UTC, and the file functions
 * signal failure through their return values. Apart from the one-time seeding of the random
 * generator, the helpers keep no state of their own.
 */
#include "morvanta/Utils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <locale>
#include <mutex>
#include <sstream>

namespace morvanta {

// The result is a view into the caller's characters and is valid only as long as they are. For "
// ab " first is 2 and last is 3, giving length 2.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return text.substr(text.size());
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Both ends are included: for 5 and 7 the range is 3, and a drawn 10 gives 5 + 1 = 6. An empty or
// reversed range returns a.
std::int32_t random(std::int32_t a, std::int32_t b) {
    if (b <= a) return a;
    static std::once_flag seeded;
    // rand shares one sequence across the process, so it is seeded once; seeding per call would
    // repeat values within a second.
    std::call_once(seeded, [] { std::srand(static_cast<unsigned>(std::time(nullptr))); });
    // 64 bits: b - a + 1 does not fit 32 bits for wide ranges.
    const std::int64_t range = static_cast<std::int64_t>(b) - a + 1;
    return static_cast<std::int32_t>(a + static_cast<std::int64_t>(std::rand()) % range);
}

namespace platform {

Error access(const std::string& path, int mode) {
    if (::access(path.c_str(), mode) == 0) return Error();
    return Error(CommonError::access_error,
                 error_string("File %s could not be found or has no certain permissions", path.c_str()));
}

// An existing folder counts as success.
Error create_directories(const std::string& path) {
    if (file::mkdir_p(path.c_str(), 0755) == 0) return Error();
    return Error(CommonError::access_error,
                 error_string("Directory %s could not be found or user has no certain permissions", path.c_str()));
}

// Returns null on failure; the caller closes the stream.
std::FILE* fopen(const std::string& path, const std::string& mode) { return std::fopen(path.c_str(), mode.c_str()); }

}  // namespace platform

namespace time {

std::int64_t now_utc() { return static_cast<std::int64_t>(std::time(nullptr)); }

namespace {

std::string format_utc(std::int64_t seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // Fails when the year does not fit the struct; the result is then an empty string.
    if (!gmtime_r(&t, &utc)) return {};
    char buffer[128] = {};
    std::strftime(buffer, sizeof buffer, format, &utc);
    return buffer;
}

// Date and time fields of "%FT%T%z"; the offset is consumed but left out of the fields.
std::tm parse_iso8601(const std::string& text) {
    std::tm t{};
    strptime(text.c_str(), "%FT%T%z", &t);
    // The offset is cleared, not applied: 12:00:00+02:00 is taken as 12:00:00 UTC.
    t.tm_gmtoff = 0;
    t.tm_zone = nullptr;
    t.tm_isdst = 0;
    return t;
}

}  // namespace

std::string utc_to_time_string(std::int64_t seconds) { return format_utc(seconds, "%Y-%m-%d %H:%M:%S %Z"); }

std::string utc_to_date_string(std::int64_t seconds) { return format_utc(seconds, "%Y-%m-%d"); }

std::tm convert_iso8601(const std::string& text) {
    // localtime_r is not required to load the time zone settings itself.
    tzset();
    std::tm fields = parse_iso8601(text);
    const std::time_t instant = timegm(&fields);
    std::tm local{};
    localtime_r(&instant, &local);
    return local;
}

// The instant the fields name as UTC, the same instant convert_iso8601 turns into local time.
std::int64_t get_iso8601_time(const std::string& text) {
    std::tm fields = parse_iso8601(text);
    return static_cast<std::int64_t>(timegm(&fields));
}

std::tm get_time(const std::string& text, bool full_year) {
    std::tm t{};
    std::istringstream in(text);
    // Month names are matched in English whatever the global locale is.
    in.imbue(std::locale::classic());
    in >> std::get_time(&t, "%Y-%h-%d %H:%M:%S %Z");
    // tm_year counts from 1900, so 100 becomes 2000. Such a struct is for display; timegm would
    // add 1900 again, which is why get_epoch_time passes false.
    if (full_year) t.tm_year += 1900;
    return t;
}

std::int64_t get_epoch_time(const std::string& text) {
    std::tm t = get_time(text, false);
    t.tm_isdst = 0;
    return static_cast<std::int64_t>(timegm(&t));
}

}  // namespace time

namespace file {

// A path ending in '/' gives an empty string.
std::string last_component(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string deleting_extension(const std::string& path) {
    const auto point = path.find_last_of('.');
    return point == std::string::npos ? path : path.substr(0, point);
}

bool copy_file(const char* source, const char* destination) {
    if (!source || !destination) return false;
    std::ifstream in(source, std::ios::binary);
    if (!in) return false;
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // A plain read loop: an empty source is copied as an empty file, and succeeds.
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        // The final read usually fails with a partial count; those bytes must still be written.
        if (n > 0 && !out.write(buffer, n)) return false;
    }
    // Reaching the end also sets the fail bit, so bad() alone is tested.
    if (in.bad()) return false;
    // Flushing brings out errors of buffered writes, such as a full disk, while they can still be
    // returned.
    out.flush();
    return out.good();
}

namespace {

enum class Kind { missing, folder, other };

// stat follows links, so a link to a folder counts as a folder. Any stat failure is reported as
// missing.
Kind kind_of(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return Kind::missing;
    return S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
}

}  // namespace

// Creates a folder along with its missing parents and returns 0 or -1. Paths may have up to 255
// characters, since the buffer also holds the terminating zero.
int mkdir_p(const char* path, mode_t mode) {
    constexpr std::size_t capacity = 256;
    if (!path) return -1;
    std::size_t len = strnlen(path, capacity);
    if (len == 0 || len >= capacity) return -1;

    char buffer[capacity];
    std::memcpy(buffer, path, len);
    buffer[len] = '\0';
    // Drop one trailing '/', but keep "/" itself.
    if (len > 1 && buffer[len - 1] == '/') buffer[--len] = '\0';

    if (kind_of(buffer) == Kind::folder) return 0;

    // The first character is skipped: a leading '/' is the root, not a separator.
    for (std::size_t i = 1; i < len; ++i) {
        if (buffer[i] != '/') continue;
        // Cuts the path here for a moment, so that "/a/b" is first handled as "/a"; the '/' is put
        // back below.
        buffer[i] = '\0';
        const Kind k = kind_of(buffer);
        if (k == Kind::missing) {
            // Another process may create the folder between the check and this call, so EEXIST is
            // accepted.
            if (::mkdir(buffer, mode) != 0 && errno != EEXIST) return -1;
        } else if (k == Kind::other) {
            return -1;
        }
        buffer[i] = '/';
    }

    // The loop stops at separators, so the last component is still to be made.
    switch (kind_of(buffer)) {
    case Kind::folder: return 0;
    case Kind::other: return -1;
    case Kind::missing: break;
    }
    return ::mkdir(buffer, mode) == 0 ? 0 : -1;
}

// An empty file gives an empty string, while nullopt means refusal or failure. O_NONBLOCK keeps a
// FIFO from holding the open until a writer appears.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= max_bytes) {
        text.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // A file that grew past the cap since fstat is refused as well.
            if (n < 0 || text->size() + std::size_t(n) > max_bytes) {
                text.reset();
                break;
            }
            if (n == 0) break;
            text->append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace file

namespace url {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

// Works byte by byte: a space becomes %20, and a multi-byte UTF-8 character becomes several
// escapes.
std::string encode(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0f];
        }
    }
    return out;
}

// Meaningful for hex digits only: 'A' is folded to 'a' and gives 10. Other characters give other
// numbers, which decode masks to four bits.
int from_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const unsigned char u = static_cast<unsigned char>(c);
    const int lower = (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u;
    return lower - 'a' + 10;
}

std::string decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // encode writes a real '+' as %2B, so reading '+' as a space does not spoil a round trip.
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must be present: "%41" gives 'A', while "a%2" gives "a2".
            if (i + 2 < text.size()) {
                const int high = from_hex(text[i + 1]) & 0x0f;
                const int low = from_hex(text[i + 2]) & 0x0f;
                out += static_cast<char>(static_cast<unsigned char>((high << 4) | low));
                i += 2;
            }
            // a '%' without two more characters is dropped
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace url

}  // namespace morvanta
