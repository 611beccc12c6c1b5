/*
 * Writes stamped, tagged and indented log lines to a file or a console stream. Public methods take
 * the mutex, while the ones ending in _locked expect it to be held already. Writing opens the file
 * on demand, so an explicit open is optional, and a line is dropped silently when the file cannot
 * be opened.
 */
#include "morvanta/LogChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "morvanta/Utils.h"

namespace morvanta::log {

std::string utc_time_stamp() { return time::utc_to_time_string(time::now_utc()); }

// localtime_r fills a local struct, so threads do not share a result buffer.
std::string local_time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d.%X", &local);
    return buffer;
}

// constinit fills the table before dynamic initialisation starts, so a channel built while the
// library loads can already read it.
constinit const ChannelSettings plugin_log_settings{"MORVANTA_LOGFILE", "/tmp/MorvantaPluginLog.txt", 1, &utc_time_stamp,
                                          "INFO: ",          "WARNING: ",                  "ERROR : "};

constinit const ChannelSettings ofx_log_settings{"OFX_PLUGIN_LOGFILE", "/tmp/ofxTestLog.txt", 2, &local_time_stamp,
                                       "INFO: ",             "WARNING : ",          "ERROR : "};

// The atomic is held by reference, so it must outlive the channel, and later changes to it are
// seen.
Channel::Channel(const ChannelSettings& settings, const std::atomic<bool>& use_console)
    : settings_(settings), use_console_(use_console) {
    // Set but empty still counts: such a log writes nothing.
    const char* env = settings_.env_variable ? std::getenv(settings_.env_variable) : nullptr;
    file_name_ = env ? env : settings_.default_file_name;
}

Channel::~Channel() {
    if (fd_ >= 0) ::close(fd_);
}

void Channel::set_file_name(const std::string& name) {
    std::lock_guard lock(mutex_);
    file_name_ = name;
}

std::string Channel::file_name() const {
    std::lock_guard lock(mutex_);
    return file_name_;
}

bool Channel::open() {
    std::lock_guard lock(mutex_);
    return open_locked();
}

bool Channel::open_locked() {
    // The choice is sampled once per locked call, so opening and emitting agree on the destination
    // even if the flag changes meanwhile.
    console_ = use_console_.load(std::memory_order_relaxed);
    if (console_) return true;
    if (fd_ >= 0) return true;
    // Appending only, never through a symbolic link, private to the user. Non-blocking, so a
    // FIFO or device planted under the name cannot hold the open; only a regular file is kept.
    const int fd = ::open(file_name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // Examining the open descriptor, not the path, guarantees that the file checked is the one
    // written to.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Writes to a regular file never block anyway; clear the flag so short writes stay rare.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

void Channel::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    // -1 marks the file as closed; the next write opens it again, under the current name.
    fd_ = -1;
}

void Channel::indent() {
    std::lock_guard lock(mutex_);
    ++indent_;
}

void Channel::outdent() {
    std::lock_guard lock(mutex_);
    // The level may drop below zero. Writers treat that as no indentation, and later indent calls
    // must first climb back.
    --indent_;
}

int Channel::indent_level() const {
    std::lock_guard lock(mutex_);
    return indent_;
}

// Needs the mutex and a successful open_locked call before it, since fd_ and console_ are used
// unchecked.
void Channel::emit_locked(const std::string& text) {
    if (console_) {
        std::FILE* stream = settings_.console_fd == 2 ? stderr : stdout;
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    // One write per line: O_APPEND appends it whole, also against other processes.
    const char* p = text.data();
    std::size_t left = text.size();
    // write may accept just part of the text; the loop sends the rest and retries after a signal.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the rest of the line is dropped
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Emits four spaces per level with no stamp or line end: level 2 gives eight spaces.
void Channel::write_indent() {
    std::lock_guard lock(mutex_);
    if (!open_locked() || indent_ <= 0) return;
    emit_locked(std::string(static_cast<std::size_t>(indent_) * 4, ' '));
}

void Channel::write(Level level, bool new_line, const char* format, va_list args) {
    std::lock_guard lock(mutex_);
    if (!open_locked()) return;

    std::string line;
    if (indent_ > 0) line.assign(static_cast<std::size_t>(indent_) * 4, ' ');
    line += '[';
    line += settings_.time_stamp ? settings_.time_stamp() : std::string();
    line += "] ";
    switch (level) {
    case Level::info: line += settings_.info_tag; break;
    case Level::warning: line += settings_.warning_tag; break;
    case Level::error: line += settings_.error_tag; break;
    }

    // vsnprintf uses up the list it reads, so measuring works on a copy and args stays fresh for
    // the real formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An empty text or a formatting failure leaves the prefix alone on the line.
    if (length > 0) {
        const std::size_t start = line.size();
        // One extra byte takes the zero vsnprintf writes: for "42" the line grows by 3 and then
        // loses 1.
        line.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, args);
        line.pop_back();  // the terminating zero
    }
    if (new_line) line += '\n';
    emit_locked(line);
}

}  // namespace morvanta::log
