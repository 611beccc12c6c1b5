#pragma once
// Linear GPU buffers: owned allocations or wrapped device memory that belongs to the host.

#include "morvanta/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {
class MemoryHolder;

struct MemoryDesc {
    // Accepted and ignored by the CUDA buffer; the system passes `read_write`.
    enum MemFlags : std::int32_t {
        read_write = 1,
    };

    std::uint64_t length = 0;
    std::int32_t wraps_device_memory = 0;
    MemFlags mem_flags = read_write;

    // Wraps `memory` when `wraps_device_memory` is set; otherwise allocates `length` bytes
    // and copies them from host `memory` when it is not null.
    std::shared_ptr<MemoryHolder> make(void* command_queue, void* memory) const;
};

class MemoryHolder : public std::enable_shared_from_this<MemoryHolder> {
public:
    virtual std::size_t get_length() const = 0;
    // The device pointer.
    virtual const void* get_memory() const = 0;
    virtual void* get_memory() = 0;
    // The address of the stored device pointer (what a pointer kernel parameter needs), or
    // null when the buffer holds no memory.
    virtual const void* get_pointer() const = 0;
    virtual void* get_pointer() = 0;
    virtual Error get_contents(std::vector<std::uint8_t>& buffer) const = 0;
    virtual Error get_contents(void* buffer, std::size_t length) const = 0;
    virtual ~MemoryHolder() = default;

    // Allocates `length` bytes and copies them from host `data` when it is not null.
    static std::shared_ptr<MemoryHolder> Make(void* command_queue, const void* data,
                                              std::size_t length, MemoryDesc::MemFlags flags);
    // Allocates `length` bytes, uninitialised.
    static std::shared_ptr<MemoryHolder> Make(void* command_queue, std::size_t length);
    // Allocates the vector's size and copies the vector into it.
    static std::shared_ptr<MemoryHolder> Make(void* command_queue,
                                              const std::vector<std::uint8_t>& data);
    // Wraps existing device memory without owning it.
    static std::shared_ptr<MemoryHolder> Make(void* command_queue, void* device_memory);
    static std::shared_ptr<MemoryHolder> Make(void* command_queue, const void* device_memory);
    // Wraps `memory` when the description says so; otherwise allocates desc.length bytes,
    // uninitialised (memory is not read).
    static std::shared_ptr<MemoryHolder> Make(void* command_queue, void* memory,
                                              const MemoryDesc& desc);
};

}  // namespace morvanta
