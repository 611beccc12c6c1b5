#pragma once
// Command-line checking shared by the two bundle-application stand-ins. The plug-in calls them
// with fixed command lines; a stand-in accepts exactly that shape and reports anything else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace morvanta::apps {

// Exit statuses of both stand-ins.
enum Status : int {
  ok = 0,
  bad_command_line = 2,
  unreadable_file = 3,
  malformed_document = 4,
};

// Reads the arguments one by one against the expected shape.
class Arguments {
 public:
  Arguments(int argc, char** argv) : arguments_(argv + 1, argv + argc) {}

  // The next argument must be exactly `flag`.
  bool flag(const char* name) {
    if (next_ >= arguments_.size() || arguments_[next_] != name) return fail(std::string("expected ") + name);
    ++next_;
    return true;
  }
  // The next argument is `flag`, and the one after it a non-empty value.
  std::optional<std::string> option(const char* name) {
    if (!flag(name)) return std::nullopt;
    if (next_ >= arguments_.size() || arguments_[next_].empty()) {
      fail(std::string("missing value of ") + name);
      return std::nullopt;
    }
    return arguments_[next_++];
  }
  // Consumes `name` when it is the next argument.
  bool optional_flag(const char* name) {
    if (next_ < arguments_.size() && arguments_[next_] == name) {
      ++next_;
      return true;
    }
    return false;
  }
  bool at_end() {
    if (next_ != arguments_.size()) return fail("unexpected argument '" + arguments_[next_] + "'");
    return true;
  }
  const std::vector<std::string>& all() const { return arguments_; }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
  }
  std::vector<std::string> arguments_;
  std::size_t next_ = 0;
};

// The contents of a regular file of at most max_bytes, else nothing. A FIFO, a device or a
// folder under the name is refused without waiting on it.
inline std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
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

// When MORVANTA_APP_RECORD names a file, one JSON line per call is appended to it, so that
// the plug-in's tests can see what the application received.
inline void record(const char* app, const Arguments& arguments, nlohmann::json extra = nlohmann::json::object()) {
  const char* path = std::getenv("MORVANTA_APP_RECORD");
  if (!path || !*path) return;
  extra["app"] = app;
  extra["arguments"] = arguments.all();
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  extra["qt_scale_factor"] = scale ? nlohmann::json(scale) : nlohmann::json(nullptr);
  // Arguments are bytes, not always UTF-8: what is not is recorded as U+FFFD.
  std::ofstream(path, std::ios::app) << extra.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace morvanta::apps
