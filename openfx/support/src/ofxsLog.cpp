#include "ofxsLog.h"

#include <morvanta/LogChannel.h>

#include <cstdarg>

// The support layer's log is the foundation library's log channel with the OFX settings.
namespace OFX {
namespace Log {

std::atomic<bool> use_console{false};

namespace {

morvanta::log::Channel& channel() {
  // Never destroyed: static destructors elsewhere may still log.
  static morvanta::log::Channel* const instance =
      new morvanta::log::Channel(morvanta::log::ofx_log_settings, use_console);
  return *instance;
}

// The file name is taken from the environment when the library is loaded.
[[maybe_unused]] const bool g_loaded = (channel(), true);

}  // namespace

void setFileName(const std::string& value) { channel().set_file_name(value); }
bool open(void) { return channel().open(); }
void close(void) { channel().close(); }
void indent(void) { channel().indent(); }
void outdent(void) { channel().outdent(); }
void doIndent(void) { channel().write_indent(); }

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  channel().write(morvanta::log::Level::info, true, format, args);
  va_end(args);
}

void printl(const char* format, ...) {
  va_list args;
  va_start(args, format);
  channel().write(morvanta::log::Level::info, false, format, args);
  va_end(args);
}

void warning(bool condition, const char* format, ...) {
  if (!condition) return;
  va_list args;
  va_start(args, format);
  channel().write(morvanta::log::Level::warning, true, format, args);
  va_end(args);
}

void error(bool condition, const char* format, ...) {
  if (!condition) return;
  va_list args;
  va_start(args, format);
  channel().write(morvanta::log::Level::error, true, format, args);
  va_end(args);
}

}  // namespace Log
}  // namespace OFX
