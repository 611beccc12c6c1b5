/*
 * Puts linear device memory behind the public MemoryHolder interface, with the Context base
 * supplying the stream and context that its copies run in.
 */
#pragma once

#include "morvanta/gpu/MemoryHolder.h"
#include "platforms/cuda/Context.h"

#include <cuda.h>

namespace morvanta::cuda {

// A device buffer that owns what it allocated, or wraps device memory owned elsewhere.
class MemoryHolder : public morvanta::MemoryHolder, public Context {
public:
    MemoryHolder(void* command_queue, const void* data, std::size_t length,
                 MemoryDesc::MemFlags flags);
    MemoryHolder(void* command_queue, const void* device_memory);
    MemoryHolder(void* command_queue, const std::vector<std::uint8_t>& data);
    ~MemoryHolder() override;

    std::size_t get_length() const override { return length_; }
    const void* get_memory() const override { return reinterpret_cast<const void*>(memobj_); }
    void* get_memory() override { return reinterpret_cast<void*>(memobj_); }
    // The address of the handle, not the device address: cuLaunchKernel wants pointers to argument
    // values. It is valid only while this holder lives, and null when there is no memory.
    const void* get_pointer() const override { return memobj_ ? &memobj_ : nullptr; }
    void* get_pointer() override { return memobj_ ? &memobj_ : nullptr; }
    Error get_contents(std::vector<std::uint8_t>& buffer) const override;
    Error get_contents(void* buffer, std::size_t length) const override;

private:
    CUdeviceptr memobj_ = 0;
    std::uint64_t length_ = 0;
    // Set only by the allocating constructor; the destructor frees nothing without it.
    bool owns_memory = false;
};

}  // namespace morvanta::cuda
