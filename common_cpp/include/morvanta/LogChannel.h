#pragma once
// One plain-text log: a file opened for appending (or a console stream), an indent level and
// one mutex held while a line is written. The system's log and the OFX support layer's log are
// both made of it and differ only in their settings.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace morvanta::log {

enum class Level { info, warning, error };

struct ChannelSettings {
    const char* env_variable;  // read once, when the channel is made
    const char* default_file_name;
    int console_fd;            // 1 standard output, 2 standard error
    std::string (*time_stamp)();
    const char* info_tag;
    const char* warning_tag;
    const char* error_tag;
};

// "%Y-%m-%d %H:%M:%S %Z" of the current UTC time.
std::string utc_time_stamp();
// "%Y-%m-%d.%X" of the current local time.
std::string local_time_stamp();

// The system's log: $MORVANTA_LOGFILE or "/tmp/MorvantaPluginLog.txt", standard output, UTC,
// "INFO: ", "WARNING: ", "ERROR : ".
extern const ChannelSettings plugin_log_settings;
// The OFX support layer's twin: $OFX_PLUGIN_LOGFILE or "/tmp/ofxTestLog.txt", standard error,
// local time, "INFO: ", "WARNING : ", "ERROR : ".
extern const ChannelSettings ofx_log_settings;

class Channel {
public:
    // use_console is the log's exported switch; it must outlive the channel.
    Channel(const ChannelSettings& settings, const std::atomic<bool>& use_console);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void set_file_name(const std::string& name);
    std::string file_name() const;
    bool open();
    void close();
    void indent();
    void outdent();
    int indent_level() const;

    // Writes one line (or, without new_line, a line the next write continues) in a single write.
    void write(Level level, bool new_line, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    // Writes only the indentation of the current level (after opening the target); write()
    // already indents its line, so this is for callers that want the bare indentation.
    void write_indent();

private:
    bool open_locked();
    void emit_locked(const std::string& text);

    ChannelSettings settings_;
    const std::atomic<bool>& use_console_;
    mutable std::mutex mutex_;
    std::string file_name_;
    int fd_ = -1;
    bool console_ = false;
    int indent_ = 0;
};

}  // namespace morvanta::log
