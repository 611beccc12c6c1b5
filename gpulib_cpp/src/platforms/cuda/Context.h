#pragma once
// The record every CUDA object is built on: its stream's context (asked of the stream each
// time), and that context's device and limits, looked up once per context.

#include "morvanta/gpu/TextureHolder.h"

#include <cuda.h>
#include <cuda_runtime.h>

#include <array>
#include <cstddef>
#include <memory>

namespace morvanta::cuda {

class Context {
public:
    struct device_ref {
        CUcontext context = nullptr;
        CUdevice device_id = 0;
        bool half_texture_allowed = false;
        std::size_t max_threads = 16;
        std::array<int, 3> max_threads_dim{1, 1, 1};
        std::array<int, 3> max_texture_1d{1, 1, 1};
        std::array<int, 3> max_texture_2d{1, 1, 1};
        std::array<int, 3> max_texture_3d{1, 1, 1};
    };

    explicit Context(void* command_queue);
    virtual ~Context() = default;

    // Drops the record of a context about to be destroyed.
    static void forget(CUcontext context);

    CUstream get_cu_command_queue() const { return stream_; }
    CUcontext get_command_context() const { return device_ref_.context; }
    int get_device_id() const { return static_cast<int>(device_ref_.device_id); }
    bool is_half_texture_allowed() const { return device_ref_.half_texture_allowed; }
    std::size_t get_max_threads() const { return device_ref_.max_threads; }
    std::array<int, 3> get_max_threads_dim() const { return device_ref_.max_threads_dim; }
    TextureInfo get_texture_info(TextureDesc::Type type) const;
    void get_device_info(cudaDeviceProp& properties) const;
    // Totals of the device of the context current on the calling thread; zeros on failure.
    void get_mem_info(std::size_t& total, std::size_t& free) const;

    // The record is shared by every object on the stream, so const objects may push too.
    void push() const;
    void pop() const;

private:
    CUstream stream_;
    mutable device_ref device_ref_;
};

// Pushes a context for a scope; `pop` ends it with the check, the destructor ends it quietly
// when an error is leaving the scope.
class ScopedPush {
public:
    explicit ScopedPush(const Context& context) : context_(&context) { context_->push(); }
    ScopedPush(const ScopedPush&) = delete;
    ScopedPush& operator=(const ScopedPush&) = delete;
    ~ScopedPush() {
        if (context_) {
            CUcontext popped = nullptr;
            cuCtxPopCurrent(&popped);
        }
    }
    void pop() {
        const Context* context = context_;
        context_ = nullptr;
        context->pop();
    }

private:
    const Context* context_;
};

class Command : public Context, public std::enable_shared_from_this<Command> {
public:
    Command(void* command_queue, bool wait_until_completed)
        : Context(command_queue), wait_until_completed_(wait_until_completed) {}

    bool get_wait_completed() const { return wait_until_completed_; }
    void set_wait_completed(bool wait) { wait_until_completed_ = wait; }

private:
    bool wait_until_completed_;
};

}  // namespace morvanta::cuda
