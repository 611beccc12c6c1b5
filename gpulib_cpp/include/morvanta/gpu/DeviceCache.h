#pragma once
// The process-wide set of CUDA devices, each with its own context and a pool of command
// queues (streams) lent to renders.

#include "morvanta/gpu/SimpleSingleton.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

namespace cuda {
class gpu_device_cache;
}

// An opaque device handle; null means no device.
using gpu_device = const void*;

namespace device {
// The handle's CUDA device number, -1 for a null handle.
int get_id(gpu_device handle);
// The device name, "unknown" for a null handle.
std::string get_name(gpu_device handle);
// 2 (a CUDA device) for any handle.
int get_type(gpu_device handle);
// A new queue in the CUDA context current on the calling thread (a host's, whose device memory
// only that context may use); null when no context is current.
void* make_current_context_queue();
// The first NVIDIA driver series of this plug-in's CUDA major version (on Linux).
extern const char* const minimum_driver;
// Empty when the driver runs this plug-in's CUDA runtime; else what is wrong, for the user.
std::string driver_problem();
// Destroys a queue made by make_current_context_queue; work queued on it still completes.
void destroy_queue(void* command_queue);
}  // namespace device

class gpu_device_cache {
public:
    gpu_device_cache();

    // Every device when the mask has the bit of value 2 set (as the argument-less form).
    virtual std::vector<gpu_device> get_device_list();
    virtual std::vector<gpu_device> get_device_list(int mask);
    virtual gpu_device get_device(std::size_t device_id);
    virtual gpu_device get_default_device();
    // Lends a free queue of the device (adding a context with 16 more queues when all are
    // busy); null when the device does not exist.
    virtual void* get_command_queue(std::size_t device_id);
    virtual void* get_default_command_queue();
    // Returning a queue twice, or one that was never lent, changes nothing.
    virtual void return_command_queue(void* command_queue);
    virtual ~gpu_device_cache();

private:
    std::shared_ptr<cuda::gpu_device_cache> impl_;
};

}  // namespace morvanta
