#pragma once
// The system's log: lines appended to $MORVANTA_LOGFILE (default "/tmp/MorvantaPluginLog.txt"),
// or printed to standard output when use_console is on, each stamped with the UTC time.

#include <atomic>
#include <string>

namespace morvanta::log {

// Off at load; when on, lines go to standard output.
extern std::atomic<bool> use_console;

void setFileName(const std::string& name);
bool open();
void close();
void indent();
void outdent();

void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As print, without the final line feed.
void printl(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Write only when flag is true.
void warning(bool flag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void error(bool flag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace morvanta::log
