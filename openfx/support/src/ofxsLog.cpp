#include "ofxsLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace OFX {
namespace Log {

bool use_console = false;

namespace {

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

std::string initial_file_name() {
  const char* env = std::getenv("OFX_PLUGIN_LOGFILE");
  return env ? std::string(env) : std::string("/tmp/ofxTestLog.txt");
}

struct State {
  std::string file_name = initial_file_name();
  FILE* file = nullptr;  // the open log file, never the console
  int indent = 0;
};

State& state() {
  static State s;
  return s;
}

// The file name is taken from the environment when the library is loaded.
const bool g_loaded = (state(), true);

// Caller holds the mutex. Never follows a symbolic link; a new file is private to the user.
FILE* open_locked() {
  State& s = state();
  if (use_console) return stderr;
  if (s.file) return s.file;
  if (s.file_name.empty()) return nullptr;
  int fd = ::open(s.file_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  s.file = ::fdopen(fd, "a");
  if (!s.file) ::close(fd);
  return s.file;
}

void indent_locked(FILE* f) {
  for (int i = 0; i < state().indent; ++i) std::fputs("    ", f);
}

void write_line(const char* tag, const char* format, va_list args, bool newline) {
  std::lock_guard<std::mutex> lock(log_mutex());
  FILE* f = open_locked();
  if (!f) return;
  indent_locked(f);
  char stamp[80];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d.%X", &local) == 0) stamp[0] = '\0';
  std::fprintf(f, "[%s] %s", stamp, tag);
  std::vfprintf(f, format, args);
  if (newline) std::fputc('\n', f);
  std::fflush(f);
}

}  // namespace

void setFileName(const std::string& value) {
  std::lock_guard<std::mutex> lock(log_mutex());
  state().file_name = value;
}

bool open(void) {
  std::lock_guard<std::mutex> lock(log_mutex());
  return open_locked() != nullptr;
}

void close(void) {
  std::lock_guard<std::mutex> lock(log_mutex());
  if (state().file) {
    std::fclose(state().file);
    state().file = nullptr;
  }
}

void indent(void) {
  std::lock_guard<std::mutex> lock(log_mutex());
  ++state().indent;
}

void outdent(void) {
  std::lock_guard<std::mutex> lock(log_mutex());
  --state().indent;
}

void doIndent(void) {
  std::lock_guard<std::mutex> lock(log_mutex());
  if (FILE* f = open_locked()) {
    indent_locked(f);
    std::fflush(f);
  }
}

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line("INFO: ", format, args, true);
  va_end(args);
}

void printl(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line("INFO: ", format, args, false);
  va_end(args);
}

void warning(bool condition, const char* format, ...) {
  if (!condition) return;
  va_list args;
  va_start(args, format);
  write_line("WARNING : ", format, args, true);
  va_end(args);
}

void error(bool condition, const char* format, ...) {
  if (!condition) return;
  va_list args;
  va_start(args, format);
  write_line("ERROR : ", format, args, true);
  va_end(args);
}

}  // namespace Log
}  // namespace OFX
