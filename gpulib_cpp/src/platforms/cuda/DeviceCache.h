#pragma once
// CUDA devices, one context per device item with a pool of 16 streams lent as command
// queues.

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

    explicit gpu_device_item(int device_id);
    gpu_device_item(const gpu_device_item&) = delete;
    gpu_device_item& operator=(const gpu_device_item&) = delete;
    ~gpu_device_item();

    // The first free queue, marked busy; null when all are busy.
    cudaStream_t get_next_free_command_queue();
    // Frees every queue of this item with that stream; whether one was found.
    bool return_command_queue(cudaStream_t stream);

    const std::shared_ptr<device_helper>& get_device() const { return device_; }
    CUcontext get_context() const { return context; }

private:
    std::shared_ptr<device_helper> device_;
    CUcontext context = nullptr;
    std::vector<std::shared_ptr<gpu_command_queue_item>> queues_;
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

    std::vector<std::shared_ptr<gpu_device_item>> items;
    int default_index = 0;
    // Taken before any item's mutex, never inside one.
    std::mutex cache_lock;
};

}  // namespace morvanta::cuda
