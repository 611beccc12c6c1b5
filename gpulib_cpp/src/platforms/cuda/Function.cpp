/*
 * Resolves a named kernel in a CUDA module and launches it on a command's stream. The constructor
 * goes through process-wide caches keyed by context, so later functions in the same context reuse
 * loaded modules and kernels already looked up. A launch runs the caller's block to fill an
 * encoder and obtain the grid and block sizes, refuses unset arguments, then queues the kernel and
 * waits for it only if the command asks. release_context has to run while its context still
 * exists, because unloading a module needs that context current.
 */
#include "platforms/cuda/Function.h"

#include "morvanta/StringHash.h"
#include "morvanta/gpu/Installation.h"
#include "platforms/cuda/Check.h"
#include "platforms/cuda/CommandEncoder.h"

#include <cuda_runtime.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace morvanta::cuda {

namespace {

constexpr const char* source_name = "src/platforms/cuda/Function";

// One successful lookup; the limit is kept beside the handle so that a cache hit needs no
// attribute query.
struct CachedKernel {
    CUfunction kernel = nullptr;
    std::size_t max_threads = 0;  // 0 when the driver did not say
};

// Process-wide, by context: modules and functions belong to a context, whatever stream of it
// asks, and go with it.
struct FunctionCaches {
    std::unordered_map<CUcontext, std::unordered_map<std::string, CachedKernel>> kernel_map_;
    // The inner key is the hash of the library path, or the key delivered with the source when the
    // module comes from memory.
    std::unordered_map<CUcontext, std::unordered_map<std::uint64_t, CUmodule>> module_map_;
    // Guards both maps and stays held while a module loads, so two threads asking for the same
    // kernel cannot load its module twice.
    std::mutex mutex_;
};

// Allocated on first use and not deleted, so the maps still exist for code that runs during static
// destruction.
FunctionCaches& caches() {
    static auto* instance = new FunctionCaches();
    return *instance;
}

}  // namespace

// A cached kernel ends the constructor early; otherwise the module is found or loaded, the
// function looked up and its thread limit read. Throws std::runtime_error when there is no module
// source or the load or lookup fails. No kernel entry is stored then, though a module that did
// load stays cached for the next attempt.
Function::Function(Command& command, const std::string& kernel_name,
                   const std::string& library_path)
    : command_(&command), kernel_name_(kernel_name), library_path_(library_path) {
    ScopedPush pushed(*command_);
    // The limit the command reports; the kernel's own limit, which can be lower, is read
    // separately below.
    block_max_size_ = command_->get_max_threads();

    auto& shared = caches();
    std::lock_guard<std::mutex> lock(shared.mutex_);
    const CUcontext context = command_->get_command_context();

    auto& kernels = shared.kernel_map_[context];
    if (auto it = kernels.find(kernel_name_); it != kernels.end()) {
        kernel_ = it->second.kernel;
        kernel_max_threads_ = it->second.max_threads;
        pushed.pop();
        return;
    }

    // An explicit path wins over the one from get_lib_path. When both are empty, the module image
    // is taken from memory instead of a file.
    const std::string path = library_path_.empty() ? device::get_lib_path() : library_path_;
    std::uint64_t module_key = string_hash(path);
    std::string library_source;
    if (path.empty()) {
        module_key = device::get_lib_source(library_source);
        if (library_source.empty())
            throw std::runtime_error("Could not find path to CUDA module for '" + kernel_name_ +
                                     "'");
    }

    auto& modules = shared.module_map_[context];
    CUmodule module = nullptr;
    if (auto it = modules.find(module_key); it != modules.end()) module = it->second;
    if (!module) {
        try {
            // cuModuleLoadData takes no length, so a text image must end in a null character,
            // which std::string::data() supplies.
            if (!path.empty())
                check(cuModuleLoad(&module, path.c_str()), source_name, 150,
                      "cuModuleLoad(&module, p_path.c_str())");
            else
                check(cuModuleLoadData(&module, library_source.data()), source_name, 152,
                      "cuModuleLoadData(&module, library_source.data())");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(e.what()) + " module: " + path);
        }
        // Stored only after a successful load, so a failed one leaves no null entry behind.
        modules[module_key] = module;
    }

    try {
        check(cuModuleGetFunction(&kernel_, module, kernel_name_.c_str()), source_name, 164,
              "cuModuleGetFunction(&kernel_, module, kernel_name_.c_str())");
    } catch (const std::runtime_error& e) {
        kernel_ = nullptr;
        throw std::runtime_error(std::string(e.what()) + " kernel: " + kernel_name_);
    }
    // Registers limit a kernel's block below the device's maximum.
    int max_threads = 0;
    // A failed query is not an error: the limit becomes 0 and construction goes on. The test for a
    // negative value keeps the cast below from turning it into a huge size.
    if (cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, kernel_) !=
            CUDA_SUCCESS ||
        max_threads < 0)
        max_threads = 0;
    kernel_max_threads_ = static_cast<std::size_t>(max_threads);
    // Stored last, so a cached entry has both its handle and its limit settled.
    kernels[kernel_name_] = CachedKernel{kernel_, kernel_max_threads_};
    pushed.pop();
}

// Drops the records even when the context cannot be pushed; its modules are then left to go with
// the context. Function objects built earlier in this context still hold a kernel handle, which
// must not be launched afterwards.
void Function::release_context(CUcontext context) {
    auto& shared = caches();
    {
        std::lock_guard<std::mutex> lock(shared.mutex_);
        // Kernel handles belong to the modules unloaded below. Erasing them under the same lock
        // means no new Function can pick one up in between.
        shared.kernel_map_.erase(context);
        if (auto it = shared.module_map_.find(context); it != shared.module_map_.end()) {
            if (cuCtxPushCurrent(context) == CUDA_SUCCESS) {
                for (const auto& [key, module] : it->second) cuModuleUnload(module);
                CUcontext popped = nullptr;
                cuCtxPopCurrent(&popped);
            }
            shared.module_map_.erase(it);
        }
    }
    // Called after the lock's scope has ended, so mutex_ is not held while Context drops its own
    // records.
    Context::forget(context);
}

// The block sets the arguments and returns a size, which the same encoder turns into grid and
// block. Capturing by reference is enough because execute_block runs the lambda before it returns.
void Function::execute(const morvanta::Function::SizeBlock& block) {
    execute_block([&block](morvanta::CommandEncoder& encoder) {
        return encoder.ask_compute_size(block(encoder));
    });
}

// For a shape worked out beforehand. An empty block means no launch at all, not a launch without
// arguments.
void Function::execute(const CommandEncoder::ComputeSize& shape,
                       const morvanta::Function::ArgsBlock& block) {
    if (!block) return;
    execute_block([&](morvanta::CommandEncoder& encoder) {
        block(encoder);
        return shape;
    });
}

void Function::execute_block(const ShapeBlock& block) {
    ScopedPush pushed(*command_);
    cuda::CommandEncoder encoder(kernel_, *this);
    const CommandEncoder::ComputeSize shape = block(encoder);

    // The driver reads every slot up to the kernel's parameter count: an empty one would
    // hand it a null parameter.
    for (std::size_t i = 0; i < encoder.args_.size(); ++i) {
        if (!encoder.args_[i])
            throw std::runtime_error("Kernel '" + kernel_name_ + "': argument " +
                                     std::to_string(i) + " is not set");
    }

    // Read once, so that creating, recording and waiting for the event follow the same answer.
    const bool wait = command_->get_wait_completed();
    cudaEvent_t stop = nullptr;
    if (wait) check(cudaEventCreate(&stop), source_name, 64, kernel_name_, "cudaEventCreate(&stop)");
    try {
        // The grid counts blocks, not threads: a grid of 240 x 135 with blocks of 8 x 8 runs 1920
        // x 1080 threads. The driver copies the argument values during the call, so the encoder
        // may go away while the kernel is still queued.
        check(cuLaunchKernel(kernel_, static_cast<unsigned int>(shape.grid.width),
                             static_cast<unsigned int>(shape.grid.height),
                             static_cast<unsigned int>(shape.grid.depth),
                             static_cast<unsigned int>(shape.block.width),
                             static_cast<unsigned int>(shape.block.height),
                             static_cast<unsigned int>(shape.block.depth), 0,
                             command_->get_cu_command_queue(), encoder.args_.data(), nullptr),
              source_name, 81, kernel_name_,
              "cuLaunchKernel( kernel_, compute_size.grid.width, compute_size.grid.height, "
              "compute_size.grid.depth, compute_size.block.width, compute_size.block.height, "
              "compute_size.block.depth, 0, command_->get_cu_command_queue(), "
              "encoder->args_.data(), nullptr)");
        if (wait) {
            // Recorded on the queue's own stream, so the wait covers this launch.
            check(cudaEventRecord(stop, command_->get_cu_command_queue()), source_name, 84,
                  kernel_name_, "cudaEventRecord(stop, nullptr)");
            check(cudaEventSynchronize(stop), source_name, 85, kernel_name_,
                  "cudaEventSynchronize(stop)");
        }
    } catch (...) {
        // The event is a plain handle without a destructor, so it is destroyed on the failing path
        // as well as on the normal one.
        if (stop) cudaEventDestroy(stop);
        throw;
    }
    if (stop) cudaEventDestroy(stop);
    pushed.pop();
}

// Borrows an encoder for its size calculation only; nothing is launched.
CommandEncoder::ComputeSize Function::ask_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
    const cuda::CommandEncoder encoder(kernel_, *this);
    return encoder.ask_compute_size(width, height, depth);
}

}  // namespace morvanta::cuda
