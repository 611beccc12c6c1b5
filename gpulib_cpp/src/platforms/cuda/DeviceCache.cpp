#include "platforms/cuda/DeviceCache.h"

#include "morvanta/gpu/DeviceCache.h"

#include "morvanta/gpu/ContextDrop.h"
#include "platforms/cuda/Check.h"
#include "platforms/cuda/Function.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

namespace morvanta::cuda {

namespace {

constexpr const char* source_name = "src/platforms/cuda/DeviceCache";

// Older toolkits create a context from (context, flags, device); newer ones take a
// parameter record before the flags, which may be null.
template <typename F>
CUresult create_context(F create, CUcontext* context, unsigned int flags, CUdevice device) {
    if constexpr (std::is_invocable_v<F, CUcontext*, unsigned int, CUdevice>)
        return create(context, flags, device);
    else
        return create(context, nullptr, flags, device);
}

// The faults CUDA documents as ending the context's use: every later call of it fails.
bool is_sticky(CUresult result) {
    const int e = static_cast<int>(result);
    return e == 700 || e == 702 || e == 710 || (e >= 714 && e <= 719);
}

}  // namespace

device_helper::device_helper(int id) : device_id(id) {
    std::memset(&properties, 0, sizeof(properties));
    if (cudaGetDeviceProperties(&properties, device_id) != cudaSuccess)
        std::memset(&properties, 0, sizeof(properties));
}

gpu_device_item::gpu_device_item(std::shared_ptr<device_helper> device)
    : device_(std::move(device)) {
    const int device_id = device_->device_id;
    // The new context is made current by its creation: it is popped once at the end, so
    // the calling thread's context stack is left as it was.
    check(create_context(&cuCtxCreate, &context, 0, static_cast<CUdevice>(device_id)),
          source_name, 145, "cuCtxCreate(&context, 0 , device_id)");
    const auto undo = [this](bool pop_current) {
        if (pop_current) {
            CUcontext popped = nullptr;
            cuCtxPopCurrent(&popped);
        }
        for (const auto& queue : queues_) cuStreamDestroy(queue->command_queue);
        queues_.clear();
        Function::release_context(context);
        cuCtxDestroy(context);
        context = nullptr;
    };
    try {
        queues_.reserve(queue_count);
        for (std::size_t i = 0; i < queue_count; ++i) {
            cudaStream_t stream = nullptr;
            check(cudaStreamCreate(&stream), source_name, 151, "cudaStreamCreate(&stream)");
            auto item = std::make_shared<gpu_command_queue_item>();
            item->command_queue = stream;
            queues_.push_back(std::move(item));
        }
    } catch (...) {
        undo(true);
        throw;
    }
    const CUresult popped = cuCtxPopCurrent(&context);
    if (popped != CUDA_SUCCESS) {
        undo(false);
        check(popped, source_name, 155, "cuCtxPopCurrent(&context)");
    }
}

gpu_device_item::~gpu_device_item() {
    // Each release is tried whatever happened to the ones before.
    for (const auto& queue : queues_) cuStreamDestroy(queue->command_queue);
    if (context) {
        Function::release_context(context);
        cuCtxDestroy(context);
    }
}

cudaStream_t gpu_device_item::get_next_free_command_queue() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (retired_) return nullptr;
    for (const auto& queue : queues_) {
        if (!queue->busy) {
            queue->busy = true;
            return queue->command_queue;
        }
    }
    return nullptr;
}

bool gpu_device_item::return_command_queue(cudaStream_t stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = false;
    for (const auto& queue : queues_) {
        if (queue->command_queue == stream) {
            queue->busy = false;
            found = true;
        }
    }
    // Asked of the stream the frame used: a fault of its context (at a launch, or deferred to
    // the stream's next call as on a GPU) is answered by every query of it.
    if (found && !retired_ && is_sticky(cuStreamQuery(stream))) retired_ = true;
    return found;
}

bool gpu_device_item::finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return retired_ && std::none_of(queues_.begin(), queues_.end(),
                                    [](const auto& queue) { return queue->busy; });
}

std::vector<void*> gpu_device_item::get_queues() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<void*> list;
    for (const auto& queue : queues_) list.push_back(queue->command_queue);
    return list;
}

gpu_device_cache::gpu_device_cache() {
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess || count < 0) count = 0;
    int best = 0;
    for (int i = 0; i < count; ++i) {
        devices.push_back(std::make_shared<device_helper>(i));
        items.push_back(std::make_shared<gpu_device_item>(devices.back()));
        const int processors = devices.back()->properties.multiProcessorCount;
        if (processors > best) {
            best = processors;
            default_index = static_cast<std::size_t>(i);
        }
    }
}

void* gpu_device_cache::lend_locked(std::size_t device_id) {
    if (device_id >= devices.size()) return nullptr;
    for (const auto& item : items) {
        if (item->get_device() != devices[device_id]) continue;
        if (cudaStream_t stream = item->get_next_free_command_queue()) return stream;
    }
    // Every queue of the device is lent, or its context was dropped: one more context with its
    // own queues.
    auto item = std::make_shared<gpu_device_item>(devices[device_id]);
    items.push_back(item);
    return item->get_next_free_command_queue();
}

void* gpu_device_cache::get_command_queue(std::size_t device_id) {
    std::lock_guard<std::mutex> lock(cache_lock);
    return lend_locked(device_id);
}

void* gpu_device_cache::get_default_command_queue() {
    std::lock_guard<std::mutex> lock(cache_lock);
    return lend_locked(default_index);
}

void gpu_device_cache::return_command_queue(void* command_queue) {
    std::shared_ptr<gpu_device_item> finished;
    {
        std::lock_guard<std::mutex> lock(cache_lock);
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (!(*it)->return_command_queue(static_cast<cudaStream_t>(command_queue))) continue;
            if ((*it)->finished()) {
                finished = std::move(*it);
                items.erase(it);
            }
            break;
        }
    }
    if (!finished) return;
    // The caches let go of the context's objects while it lives; the item's destruction then
    // unloads its modules and destroys its streams and the context.
    device::notify_dropped(device::DroppedContext{finished->get_context(), finished->get_queues()});
    finished.reset();
}

std::vector<const void*> gpu_device_cache::get_device_list(int mask) {
    std::lock_guard<std::mutex> lock(cache_lock);
    std::vector<const void*> list;
    if ((mask & 2) == 0) return list;
    for (const auto& device : devices) list.push_back(device.get());
    return list;
}

const void* gpu_device_cache::get_device(std::size_t device_id) {
    std::lock_guard<std::mutex> lock(cache_lock);
    return device_id < devices.size() ? devices[device_id].get() : nullptr;
}

const void* gpu_device_cache::get_default_device() {
    std::lock_guard<std::mutex> lock(cache_lock);
    if (devices.empty()) return nullptr;
    return devices[default_index].get();
}

}  // namespace morvanta::cuda

namespace morvanta {

namespace device {

const char* const minimum_driver = "580";

int get_id(gpu_device handle) {
    if (!handle) return -1;
    return static_cast<const cuda::device_helper*>(handle)->device_id;
}

std::string get_name(gpu_device handle) {
    if (!handle) return "unknown";
    const auto& name = static_cast<const cuda::device_helper*>(handle)->properties.name;
    return std::string(name, strnlen(name, sizeof(name)));
}

int get_type(gpu_device) { return 2; }

void* make_current_context_queue() {
    CUcontext context = nullptr;
    if (cuCtxGetCurrent(&context) != CUDA_SUCCESS || !context) return nullptr;
    // A blocking stream: it waits for what the host queued on the context's default stream.
    CUstream stream = nullptr;
    cuda::check(cuStreamCreate(&stream, CU_STREAM_DEFAULT), cuda::source_name, 170,
                "cuStreamCreate(&stream, CU_STREAM_DEFAULT)");
    return stream;
}

std::string driver_problem() {
    int driver = 0;
    int runtime = 0;
    // A failed query is left to the calls that need the driver: they say what failed.
    if (cuDriverGetVersion(&driver) != CUDA_SUCCESS || cudaRuntimeGetVersion(&runtime) != cudaSuccess)
        return {};
    // Within a major version the runtime runs on any driver of that version's first release.
    const int needed = runtime / 1000 * 1000;
    if (driver >= needed) return {};
    const auto version = [](int v) {
        return std::to_string(v / 1000) + "." + std::to_string(v % 1000 / 10);
    };
    return "The NVIDIA driver supports CUDA " + version(driver) + " only; this plug-in needs CUDA " +
           version(needed) + " or newer: install NVIDIA driver " + minimum_driver + " or newer";
}

void destroy_queue(void* command_queue) {
    if (command_queue) cuStreamDestroy(static_cast<CUstream>(command_queue));
}

}  // namespace device

gpu_device_cache::gpu_device_cache() : impl_(std::make_shared<cuda::gpu_device_cache>()) {}
gpu_device_cache::~gpu_device_cache() = default;

std::vector<gpu_device> gpu_device_cache::get_device_list() { return get_device_list(6); }
std::vector<gpu_device> gpu_device_cache::get_device_list(int mask) {
    return impl_->get_device_list(mask);
}
gpu_device gpu_device_cache::get_device(std::size_t device_id) {
    return impl_->get_device(device_id);
}
gpu_device gpu_device_cache::get_default_device() { return impl_->get_default_device(); }
void* gpu_device_cache::get_command_queue(std::size_t device_id) {
    return impl_->get_command_queue(device_id);
}
void* gpu_device_cache::get_default_command_queue() { return impl_->get_default_command_queue(); }
void gpu_device_cache::return_command_queue(void* command_queue) {
    impl_->return_command_queue(command_queue);
}

}  // namespace morvanta
