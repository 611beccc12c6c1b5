#pragma once
// Packs kernel arguments the way the module's kernels read them and keeps every copied value
// alive until the encoder goes, after the launch.

#include "morvanta/gpu/CommandEncoder.h"

#include <cuda.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace morvanta::cuda {

class Function;

class CommandEncoder : public morvanta::CommandEncoder {
public:
    CommandEncoder(CUfunction kernel, const Function& function);

    std::size_t get_block_max_size() const override;
    // Blocks of c x c threads, c the device's resident blocks per multiprocessor, made smaller
    // where the kernel or the device cannot run c x c threads in one block.
    ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                 std::size_t depth) const override;
    using morvanta::CommandEncoder::ask_compute_size;

    using morvanta::CommandEncoder::set;
    // A missing texture empties its slot; the launch refuses empty slots.
    void set(const std::shared_ptr<TextureHolder>& texture, int index) override;
    // An empty buffer sets nothing: the slot keeps what it held.
    void set(const std::shared_ptr<MemoryHolder>& buffer, int index) override;
    void set(const void* bytes, std::size_t length, int index) override;
    void set(bool value, int index) override;
    void set(int value, int index) override;
    void set(float value, int index) override;
    void set(const math::float2& value, int index) override;
    void set(const math::float3& value, int index) override;
    void set(const math::float4& value, int index) override;
    void set(const math::float2x2& value, int index) override;
    void set(const math::float3x3& value, int index) override;
    void set(const math::float4x4& value, int index) override;
    void set(const math::uint2& value, int index) override;
    void set(const math::uint3& value, int index) override;
    void set(const math::uint4& value, int index) override;
    void set(const math::int2& value, int index) override;
    void set(const math::int3& value, int index) override;
    void set(const math::int4& value, int index) override;
    void set(const math::bool2& value, int index) override;
    void set(const math::bool3& value, int index) override;
    void set(const math::bool4& value, int index) override;

    // One pointer per argument index; the launch hands the storage to the driver.
    std::vector<void*> args_;

    // The device's resident blocks per multiprocessor, read once per device (16 when the
    // device reports 0).
    static std::size_t resident_blocks(int device_id);

    // The side c of the launch's square block: at most `resident`, the device's block
    // dimensions, and c x c no more than the kernel's and the device's thread limits (0:
    // unknown, no bound).
    static std::size_t block_side(std::size_t resident, std::size_t kernel_max_threads,
                                  std::size_t device_max_threads, const std::array<int, 3>& max_dim);

private:
    // Grows args_ to hold the index (new slots null); refuses a negative index.
    void*& slot(int index);
    void keep(const void* bytes, std::size_t length, int index);

    const Function* function_;
    std::vector<std::shared_ptr<const void>> kept_;
};

}  // namespace morvanta::cuda
