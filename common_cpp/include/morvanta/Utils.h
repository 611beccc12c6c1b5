#pragma once
// Small shared helpers: file checks and reads, folder creation, text trimming, a bounded random
// number, time conversions, path names and URL percent-encoding.

#include <sys/types.h>
#include <unistd.h>  // R_OK, W_OK, F_OK for platform::access

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "morvanta/Error.h"

namespace morvanta {

// Without leading and trailing space, tab, line feed, vertical tab and carriage return.
std::string_view trim(std::string_view text);

// A value in a..b; a when b < a.
std::int32_t random(std::int32_t a, std::int32_t b);

namespace platform {

// mode as for access(2): R_OK, W_OK or F_OK. Error 605 when not granted.
Error access(const std::string& path, int mode);
// The folder and all its missing parents, mode 0755. Error 605 on failure.
Error create_directories(const std::string& path);
std::FILE* fopen(const std::string& path, const std::string& mode);

}  // namespace platform

namespace time {

std::int64_t now_utc();
// "%Y-%m-%d %H:%M:%S %Z" of the UTC time (zone "GMT" with glibc).
std::string utc_to_time_string(std::int64_t seconds);
// "%Y-%m-%d" of the UTC date.
std::string utc_to_date_string(std::int64_t seconds);
// "%FT%T%z": the date and time taken as UTC, returned as local broken-down time; the offset is
// read and not applied.
std::tm convert_iso8601(const std::string& text);
std::int64_t get_iso8601_time(const std::string& text);
// "%Y-%h-%d %H:%M:%S %Z"; the zone is read and not applied. tm_year holds the full year when
// full_year is true, years since 1900 otherwise. Fields not read stay zero.
std::tm get_time(const std::string& text, bool full_year);
// get_time(text, false) as a UTC date and time.
std::int64_t get_epoch_time(const std::string& text);

}  // namespace time

namespace file {

std::string last_component(const std::string& path);
std::string deleting_extension(const std::string& path);
bool copy_file(const char* source, const char* destination);
// 0 on success, -1 on failure (errno tells why).
int mkdir_p(const char* path, mode_t mode);
// The contents of a regular file of at most max_bytes, else nothing. A FIFO, a device or a
// folder under the name is refused without waiting on it (the name is opened non-blocking).
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);

}  // namespace file

namespace url {

std::string encode(const std::string& text);
int from_hex(char c);
std::string decode(const std::string& text);

}  // namespace url

}  // namespace morvanta
