/*
 * Collects a kernel's arguments as one pointer per index and chooses the thread blocks for its
 * launch. Plain values go through keep(), which copies them to the heap and holds the copies in
 * kept_, so callers may pass temporaries. Textures and buffers only lend the pointer they hand
 * out, and the encoder takes no share in them, so they must stay alive through the launch.
 * ask_compute_size() feeds the device's figures to block_side() and covers the requested size with
 * blocks of that side.
 */
#include "platforms/cuda/CommandEncoder.h"

#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/gpu/TextureHolder.h"
#include "platforms/cuda/Function.h"

#include <cuda_runtime.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace morvanta::cuda {

// The launch goes through the function, which holds the kernel.
CommandEncoder::CommandEncoder(CUfunction, const Function& function) : function_(&function) {}

// This is the device's limit alone; the kernel's own limit enters in ask_compute_size().
std::size_t CommandEncoder::get_block_max_size() const {
    return function_->get_command().get_max_threads();
}

std::size_t CommandEncoder::resident_blocks(int device_id) {
    static std::mutex mutex;
    static std::map<int, std::size_t> figures;
    // Held across the query, so threads asking about a new device at the same time query it once.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = figures.find(device_id); it != figures.end()) return it->second;
    cudaDeviceProp properties;
    std::memset(&properties, 0, sizeof(properties));
    if (cudaGetDeviceProperties(&properties, device_id) != cudaSuccess)
        std::memset(&properties, 0, sizeof(properties));
    std::size_t blocks = properties.maxBlocksPerMultiProcessor > 0
                             ? static_cast<std::size_t>(properties.maxBlocksPerMultiProcessor)
                             : 16;
    // The fallback of 16 is stored as well, so a failed query is not repeated.
    figures.emplace(device_id, blocks);
    return blocks;
}

// Takes the largest side within all known bounds. With 32 resident blocks and a limit of 512
// threads, 32 x 32 = 1024 is too many, and the side shrinks to 22 (484 threads), as 23 x 23 is
// 529. The result is at least 1, which ask_compute_size() relies on when dividing.
std::size_t CommandEncoder::block_side(std::size_t resident, std::size_t kernel_max_threads,
                                      std::size_t device_max_threads,
                                      const std::array<int, 3>& max_dim) {
    std::size_t c = resident > 0 ? resident : 1;
    // The third dimension is not consulted because the block is one thread deep.
    for (int i = 0; i < 2; ++i)
        if (max_dim[i] > 0) c = std::min(c, static_cast<std::size_t>(max_dim[i]));
    // Bounds of 0 are unknown and bound nothing.
    std::size_t threads = 0;
    if (kernel_max_threads > 0) threads = kernel_max_threads;
    if (device_max_threads > 0 && (threads == 0 || device_max_threads < threads))
        threads = device_max_threads;
    if (threads > 0)
        while (c > 1 && c * c > threads) --c;
    return c;
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::size_t width,
                                                             std::size_t height,
                                                             std::size_t depth) const {
    const Command& command = function_->get_command();
    // The square block of the rule, as large as the kernel and the device can run.
    const std::size_t c =
        block_side(resident_blocks(command.get_device_id()), function_->get_kernel_max_threads(),
                   command.get_max_threads(), command.get_max_threads_dim());
    ComputeSize shape;
    shape.block = {c, c, 1};
    // Rounded up so that the blocks cover every pixel: 1920x1080 with a side of 16 needs 120 x 68
    // blocks, the last row reaching 8 pixels past the image.
    shape.grid = {(width + c - 1) / c, (height + c - 1) / c, depth};
    shape.block_count = shape.grid.width * shape.grid.height;
    return shape;
}

// The reference points into args_ and is void once a later call grows the vector, so it must be
// filled before another slot is requested.
void*& CommandEncoder::slot(int index) {
    // Without this check, index -1 would wrap to a needed size of 0, skip the resize and read far
    // outside the vector.
    if (index < 0)
        throw std::out_of_range("kernel argument index out of range: " + std::to_string(index));
    const auto needed = static_cast<std::size_t>(index) + 1;
    if (args_.size() < needed) args_.resize(needed, nullptr);
    return args_[static_cast<std::size_t>(index)];
}

void CommandEncoder::keep(const void* bytes, std::size_t length, int index) {
    void*& target = slot(index);
    // An empty value still gets one zeroed byte, so its slot is not null and does not count as
    // empty at the launch.
    std::shared_ptr<unsigned char[]> copy(new unsigned char[length > 0 ? length : 1]());
    if (length > 0) std::memcpy(copy.get(), bytes, length);
    target = copy.get();
    // The heap address stays valid while kept_ grows, and the converted pointer keeps the array's
    // deleter. Setting an index again redirects the slot; the earlier copy simply stays until the
    // encoder goes.
    kept_.push_back(std::shared_ptr<const void>(std::move(copy)));
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
    void*& target = slot(index);
    target = texture ? texture->get_memory() : nullptr;
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& buffer, int index) {
    void*& target = slot(index);
    if (buffer && buffer->get_pointer()) target = buffer->get_pointer();
}

void CommandEncoder::set(const void* bytes, std::size_t length, int index) {
    keep(bytes, length, index);
}

// A bool travels as exactly one byte, 0 or 1. CUDA takes each parameter's size from the kernel, so
// the bytes stored by a setter have to match the type the kernel declares.
void CommandEncoder::set(bool value, int index) {
    const unsigned char byte = value ? 1 : 0;
    keep(&byte, 1, index);
}
void CommandEncoder::set(int value, int index) { keep(&value, sizeof(std::int32_t), index); }
void CommandEncoder::set(float value, int index) { keep(&value, sizeof(float), index); }

// Float vectors are read through their named components.
void CommandEncoder::set(const math::float2& v, int index) {
    const float values[2] = {v.x.reference_getter(), v.y.reference_getter()};
    keep(values, sizeof(values), index);
}
void CommandEncoder::set(const math::float3& v, int index) {
    const float values[3] = {v.x.reference_getter(), v.y.reference_getter(),
                             v.z.reference_getter()};
    keep(values, sizeof(values), index);
}
void CommandEncoder::set(const math::float4& v, int index) {
    const float values[4] = {v.x.reference_getter(), v.y.reference_getter(),
                             v.z.reference_getter(), v.w.reference_getter()};
    keep(values, sizeof(values), index);
}

void CommandEncoder::set(const math::float2x2& m, int index) { keep(m.memptr(), 16, index); }
// 36 bytes are nine 4-byte elements, with no padding after each group of three.
void CommandEncoder::set(const math::float3x3& m, int index) { keep(m.memptr(), 36, index); }
void CommandEncoder::set(const math::float4x4& m, int index) { keep(m.memptr(), 64, index); }
void CommandEncoder::set(const math::uint2& v, int index) { keep(v.memptr(), 8, index); }
// Three-component vectors take 12 bytes, not the 16 of a padded layout.
void CommandEncoder::set(const math::uint3& v, int index) { keep(v.memptr(), 12, index); }
void CommandEncoder::set(const math::uint4& v, int index) { keep(v.memptr(), 16, index); }
void CommandEncoder::set(const math::int2& v, int index) { keep(v.memptr(), 8, index); }
void CommandEncoder::set(const math::int3& v, int index) { keep(v.memptr(), 12, index); }
void CommandEncoder::set(const math::int4& v, int index) { keep(v.memptr(), 16, index); }

// The base packs the words (1 for a nonzero element, else 0) and hands them to the raw setter.
void CommandEncoder::set(const math::bool2& v, int index) { morvanta::CommandEncoder::set(v, index); }
void CommandEncoder::set(const math::bool3& v, int index) { morvanta::CommandEncoder::set(v, index); }
void CommandEncoder::set(const math::bool4& v, int index) { morvanta::CommandEncoder::set(v, index); }

}  // namespace morvanta::cuda
