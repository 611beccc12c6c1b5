#pragma once
// Helpers shared by the device tests: a borrowed command queue and the log file.

#include "morvanta/gpu/DeviceCache.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace morvanta::test {

// A queue borrowed from the process-wide device cache for one test.
class BorrowedQueue {
public:
    BorrowedQueue() : queue_(SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue()) {}
    ~BorrowedQueue() { SimpleSingleton<gpu_device_cache>::Instance().return_command_queue(queue_); }
    BorrowedQueue(const BorrowedQueue&) = delete;
    BorrowedQueue& operator=(const BorrowedQueue&) = delete;
    void* get() const { return queue_; }

private:
    void* queue_;
};

inline std::string log_file_contents() {
    const char* path = std::getenv("MORVANTA_LOGFILE");
    if (!path) return {};
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace morvanta::test
