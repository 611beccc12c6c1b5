/*
 * Offers free logging functions over one process-wide Channel. Each variadic function packs its
 * arguments into a va_list and passes them on with a level and a line-end choice; locking, opening
 * and formatting happen in the channel.
 */
#include "morvanta/Log.h"

#include <cstdarg>

#include "morvanta/LogChannel.h"

namespace morvanta::log {

std::atomic<bool> use_console{false};

namespace {

Channel& channel() {
    // Never destroyed: static destructors elsewhere may still log.
    static Channel* const instance = new Channel(plugin_log_settings, use_console);
    return *instance;
}

// The variable is read at load time, not at the first line.
[[maybe_unused]] const bool loaded = (channel(), true);

}  // namespace

// A file that is already open stays in use; the new name counts from the next open after a close.
void setFileName(const std::string& name) { channel().set_file_name(name); }
bool open() { return channel().open(); }
void close() { channel().close(); }
void indent() { channel().indent(); }
void outdent() { channel().outdent(); }

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    channel().write(Level::info, true, format, args);
    va_end(args);
}

// Leaves the line open, yet the next call still adds its own stamp and tag.
void printl(const char* format, ...) {
    va_list args;
    va_start(args, format);
    channel().write(Level::info, false, format, args);
    va_end(args);
}

void warning(bool flag, const char* format, ...) {
    // Returns before any formatting, though the caller has already evaluated the arguments.
    if (!flag) return;
    va_list args;
    va_start(args, format);
    channel().write(Level::warning, true, format, args);
    va_end(args);
}

void error(bool flag, const char* format, ...) {
    if (!flag) return;
    va_list args;
    va_start(args, format);
    channel().write(Level::error, true, format, args);
    va_end(args);
}

}  // namespace morvanta::log
