#pragma once
// CUDA devices, one context per device item with a pool of 16 streams lent as command
// queues. A context whose use a sticky fault ended lends no more queues, and is destroyed once
// the last of them is back; the next frame gets a queue of a new context.

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace morvanta::cuda {

struct device_helper {
    int device_id;
    // Every byte zero when the query failed.
    cudaDeviceProp properties;

    explicit device_helper(int id);
};

struct gpu_command_queue_item {
    bool busy = false;
    cudaStream_t command_queue = nullptr;
};

class gpu_device_item {
public:
    static constexpr std::size_t queue_count = 16;

    explicit gpu_device_item(int device_id)
        : gpu_device_item(std::make_shared<device_helper>(device_id)) {}
    // Shares the record of the device with the cache.
    explicit gpu_device_item(std::shared_ptr<device_helper> device);
    gpu_device_item(const gpu_device_item&) = delete;
    gpu_device_item& operator=(const gpu_device_item&) = delete;
    ~gpu_device_item();

    // The first free queue, marked busy; null when all are busy or the item is retired.
    cudaStream_t get_next_free_command_queue();
    // Frees every queue of this item with that stream; whether one was found. A queue that
    // comes back with a sticky fault retires the item.
    bool return_command_queue(cudaStream_t stream);
    // Retired, with no queue lent: nothing uses the context any more.
    bool finished();
    std::vector<void*> get_queues();

    const std::shared_ptr<device_helper>& get_device() const { return device_; }
    CUcontext get_context() const { return context; }

private:
    std::shared_ptr<device_helper> device_;
    CUcontext context = nullptr;
    std::vector<std::shared_ptr<gpu_command_queue_item>> queues_;
    bool retired_ = false;
    std::mutex mutex_;
};

class gpu_device_cache {
public:
    gpu_device_cache();

    std::vector<const void*> get_device_list(int mask);
    const void* get_device(std::size_t device_id);
    const void* get_default_device();
    void* get_command_queue(std::size_t device_id);
    void* get_default_command_queue();
    void return_command_queue(void* command_queue);

private:
    void* lend_locked(std::size_t device_id);

    // One record per device, kept for the life of the cache (handed out as device handles).
    std::vector<std::shared_ptr<device_helper>> devices;
    std::vector<std::shared_ptr<gpu_device_item>> items;
    std::size_t default_index = 0;
    // Taken before any item's mutex, never inside one.
    std::mutex cache_lock;
};

}  // namespace morvanta::cuda
