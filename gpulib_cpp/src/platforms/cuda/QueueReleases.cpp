#include "morvanta/gpu/QueueReleases.h"

#include "morvanta/gpu/ContextDrop.h"

#include <cuda.h>

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvanta {

namespace {

struct Held {
    CUevent passed = nullptr;  // null when no event could be recorded: held until the stream idles
    std::vector<std::shared_ptr<const void>> objects;
};

void release(std::vector<Held>& list) {
    for (auto& held : list) {
        if (held.passed) cuEventDestroy(held.passed);
        held.objects.clear();
    }
}

struct Releases {
    std::mutex mutex;
    std::unordered_map<void*, std::vector<Held>> by_queue;
    // A dropped context runs nothing more: what its queues held goes with it.
    device::DropWatch watch{[this](const device::DroppedContext& dropped) {
        std::vector<std::vector<Held>> taken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = device::take_dropped(by_queue, dropped, [](void* queue) { return queue; });
        }
        for (auto& list : taken) release(list);
    }};
};

Releases& releases() {
    static auto* instance = new Releases();
    return *instance;
}

CUcontext context_of(void* command_queue) {
    CUcontext context = nullptr;
    if (cuStreamGetCtx(static_cast<CUstream>(command_queue), &context) != CUDA_SUCCESS) return nullptr;
    return context;
}

}  // namespace

void release_after_queued_work(void* command_queue, std::vector<std::shared_ptr<const void>> objects) {
    if (objects.empty()) return;
    // What the stream has passed goes first, so a queue nobody drains holds only what may still be queued.
    release_passed_work(command_queue);
    Held held;
    held.objects = std::move(objects);
    if (const CUcontext context = context_of(command_queue);
        context && cuCtxPushCurrent(context) == CUDA_SUCCESS) {
        CUevent event = nullptr;
        if (cuEventCreate(&event, CU_EVENT_DISABLE_TIMING) == CUDA_SUCCESS) {
            if (cuEventRecord(event, static_cast<CUstream>(command_queue)) == CUDA_SUCCESS)
                held.passed = event;
            else
                cuEventDestroy(event);
        }
        CUcontext popped = nullptr;
        cuCtxPopCurrent(&popped);
    }
    auto& all = releases();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.by_queue[command_queue].push_back(std::move(held));
}

std::size_t release_passed_work(void* command_queue) {
    std::vector<Held> passed;
    std::size_t left = 0;
    const CUcontext context = context_of(command_queue);
    const bool pushed = context && cuCtxPushCurrent(context) == CUDA_SUCCESS;
    {
        auto& all = releases();
        std::lock_guard<std::mutex> lock(all.mutex);
        auto it = all.by_queue.find(command_queue);
        if (it != all.by_queue.end()) {
            // A stream that has passed everything queued on it releases the whole list; else
            // events complete in stream order, so the first one still pending ends the release.
            // A stream or context that failed runs nothing more: its list goes too.
            auto& list = it->second;
            const auto passed_by = [](CUresult result) { return result != CUDA_ERROR_NOT_READY; };
            const bool idle = !pushed || passed_by(cuStreamQuery(static_cast<CUstream>(command_queue)));
            std::size_t done = 0;
            while (done < list.size() &&
                   (idle || (list[done].passed && passed_by(cuEventQuery(list[done].passed)))))
                ++done;
            passed.assign(std::make_move_iterator(list.begin()),
                          std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(done)));
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(done));
            for (const auto& rest : list) left += rest.objects.size();
            if (list.empty()) all.by_queue.erase(it);
        }
    }
    // Released outside the lock: a texture's destructor pushes its own context.
    release(passed);
    if (pushed) {
        CUcontext popped = nullptr;
        cuCtxPopCurrent(&popped);
    }
    return left;
}

std::size_t held_for_queued_work(void* command_queue) {
    auto& all = releases();
    std::lock_guard<std::mutex> lock(all.mutex);
    std::size_t count = 0;
    if (auto it = all.by_queue.find(command_queue); it != all.by_queue.end())
        for (const auto& held : it->second) count += held.objects.size();
    return count;
}

}  // namespace morvanta
