/*
 * Allocates, wraps, fills and reads back linear device memory, and routes the public Make
 * functions and MemoryDesc::make to the matching constructor. A holder that allocated its memory
 * frees it on destruction, while a wrapping one asks the driver how far the memory reaches and
 * leaves it alone. Copies go through the holder's own stream, so a read back comes after the work
 * queued there earlier, and it waits for the stream before returning.
 */
#include "platforms/cuda/Memory.h"

#include "platforms/cuda/Check.h"

#include <cuda_runtime.h>

#include <stdexcept>
#include <string>

namespace morvanta::cuda {

namespace {
constexpr const char* source_name = "src/platforms/cuda/Memory";
}

// The upload, if there is a source, is queued and not waited for; a pinned host source therefore
// has to stay valid until the stream has passed the copy. The memory flags have no effect here.
MemoryHolder::MemoryHolder(void* command_queue, const void* data, std::size_t length,
                           MemoryDesc::MemFlags)
    : Context(command_queue), length_(length) {
    ScopedPush pushed(*this);
    if (length == 0)
        throw std::runtime_error("Device memory could not be allocated with size: " +
                                 std::to_string(length));
    owns_memory = true;
    check(cudaMalloc((void**)&memobj_, length_), source_name, 26,
          "cudaMalloc((void**)&memobj_, length_)");
    if (data) {
        const void* p = data;
        try {
            check(cudaMemcpyAsync((void*)memobj_, p, length, cudaMemcpyHostToDevice,
                                  get_cu_command_queue()),
                  source_name, 30,
                  "cudaMemcpyAsync((void*)memobj_, p, length, cudaMemcpyHostToDevice, "
                  "get_cu_command_queue())");
        } catch (...) {
            // No destructor runs for an object whose constructor throws, so the allocation is
            // freed here.
            cudaFree((void*)memobj_);
            memobj_ = 0;
            throw;
        }
    }
    pushed.pop();
}

// owns_memory stays false, so the owner of the memory has to keep it allocated for as long as this
// holder is used.
MemoryHolder::MemoryHolder(void* command_queue, const void* device_memory)
    : Context(command_queue), memobj_(reinterpret_cast<CUdeviceptr>(device_memory)) {
    ScopedPush pushed(*this);
    CUdeviceptr pbase = 0;
    // Returns the base and size of the whole allocation around the pointer. For 1000 bytes at
    // 0x5000 and a pointer to 0x5100, the length becomes 1000 - 256 = 744.
    check(cuMemGetAddressRange(&pbase, &length_, memobj_), source_name, 49,
          "cuMemGetAddressRange (&pbase, &length_, memobj_ )");
    // From the pointer to the end of its allocation.
    length_ = pbase + length_ - memobj_;
    pushed.pop();
}

// An empty vector ends in the zero-size error of the constructor it delegates to.
MemoryHolder::MemoryHolder(void* command_queue, const std::vector<std::uint8_t>& data)
    : MemoryHolder(command_queue, data.data(), data.size(), MemoryDesc::read_write) {}

// A destructor must not let an exception out, or the program ends, so failures to push or pop the
// context are swallowed.
MemoryHolder::~MemoryHolder() {
    if (!owns_memory || !memobj_) return;
    try {
        push();
        cudaFree((void*)memobj_);
        pop();
    } catch (...) {
    }
}

// The buffer needs at least get_length() bytes; any excess is left untouched. A std::runtime_error
// from the CUDA part comes back as an Error carrying its text.
Error MemoryHolder::get_contents(void* buffer, std::size_t length) const {
    if (!memobj_) return Error(CommonError::memory_error, "Memory object is null");
    if (length < get_length())
        return Error(CommonError::memory_error, "Buffer length not enough to copy memory object");
    try {
        ScopedPush pushed(*this);
        check(cudaMemcpyAsync(buffer, (const void*)memobj_, get_length(), cudaMemcpyDeviceToHost,
                              get_cu_command_queue()),
              source_name, 99,
              "cudaMemcpyAsync(buffer, (const void *)memobj_, get_length(), "
              "cudaMemcpyDeviceToHost, get_cu_command_queue())");
        // The copy is only queued until this returns; the wait covers everything on the stream,
        // not just the copy.
        check(cudaStreamSynchronize(get_cu_command_queue()), source_name, 100,
              "cudaStreamSynchronize(get_cu_command_queue())");
        pushed.pop();
    } catch (const std::runtime_error& e) {
        return Error(CommonError::exception, e.what());
    }
    return Error(CommonError::ok);
}

// Resized to the exact length first, so the size test of the other overload passes.
Error MemoryHolder::get_contents(std::vector<std::uint8_t>& buffer) const {
    buffer.resize(get_length());
    return get_contents(buffer.data(), buffer.size());
}

}  // namespace morvanta::cuda

namespace morvanta {

std::shared_ptr<MemoryHolder> MemoryHolder::Make(void* command_queue, const void* data,
                                                 std::size_t length, MemoryDesc::MemFlags flags) {
    return std::make_shared<cuda::MemoryHolder>(command_queue, data, length, flags);
}

// There is no source, so the contents are undefined until something writes them.
std::shared_ptr<MemoryHolder> MemoryHolder::Make(void* command_queue, std::size_t length) {
    return std::make_shared<cuda::MemoryHolder>(command_queue, nullptr, length,
                                                MemoryDesc::read_write);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(void* command_queue,
                                                 const std::vector<std::uint8_t>& data) {
    return std::make_shared<cuda::MemoryHolder>(command_queue, data);
}

// A pointer without a length means device memory to wrap, not host data to copy.
std::shared_ptr<MemoryHolder> MemoryHolder::Make(void* command_queue, void* device_memory) {
    return std::make_shared<cuda::MemoryHolder>(command_queue,
                                                static_cast<const void*>(device_memory));
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(void* command_queue, const void* device_memory) {
    return std::make_shared<cuda::MemoryHolder>(command_queue, device_memory);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(void* command_queue, void* memory,
                                                 const MemoryDesc& desc) {
    // The length of wrapped memory comes from its allocation, not from desc.length.
    if (desc.wraps_device_memory != 0) return Make(command_queue, static_cast<const void*>(memory));
    return Make(command_queue, static_cast<std::size_t>(desc.length));
}

// The same pointer is read in two ways: as device memory to wrap, or as host bytes to copy into a
// new buffer, where null leaves the buffer unfilled.
std::shared_ptr<MemoryHolder> MemoryDesc::make(void* command_queue, void* memory) const {
    if (wraps_device_memory != 0)
        return MemoryHolder::Make(command_queue, static_cast<const void*>(memory));
    return MemoryHolder::Make(command_queue, memory, static_cast<std::size_t>(length), mem_flags);
}

}  // namespace morvanta
