#pragma once
// Kernel arguments, set by index for one launch, and the rule that turns a work size into a
// launch shape. Argument 0 is the source texture, 1 the destination, a kernel's own
// arguments follow from 2.

#include "morvanta/gpu/StreamSpace.h"
#include "morvanta/math/Types.h"

#include <cstddef>
#include <memory>

namespace morvanta {

class TextureHolder;
class MemoryHolder;

class CommandEncoder {
public:
    struct Size {
        std::size_t width = 0;
        std::size_t height = 0;
        std::size_t depth = 0;
    };

    struct ComputeSize {
        Size grid;
        Size block;
        // Blocks of one depth slice: grid blocks across times grid blocks down.
        std::size_t block_count = 0;
    };

    virtual std::size_t get_block_max_size() const = 0;
    virtual ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                         std::size_t depth) const;
    virtual ComputeSize ask_compute_size(const Size& size) const;
    virtual ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const;

    virtual void set(const std::shared_ptr<TextureHolder>& texture, int index) = 0;
    virtual void set(const std::shared_ptr<MemoryHolder>& buffer, int index) = 0;
    virtual void set(const void* bytes, std::size_t length, int index) = 0;

    virtual void set(bool value, int index);
    virtual void set(char value, int index);
    virtual void set(signed char value, int index);
    virtual void set(short value, int index);
    virtual void set(int value, int index);
    virtual void set(unsigned char value, int index);
    virtual void set(unsigned short value, int index);
    virtual void set(unsigned int value, int index);
    virtual void set(float value, int index);
    virtual void set(const math::float2& value, int index);
    virtual void set(const math::float3& value, int index);
    virtual void set(const math::float4& value, int index);
    virtual void set(const math::float2x2& value, int index);
    virtual void set(const math::float3x3& value, int index);
    virtual void set(const math::float4x4& value, int index);
    virtual void set(const math::uint2& value, int index);
    virtual void set(const math::uint3& value, int index);
    virtual void set(const math::uint4& value, int index);
    virtual void set(const math::int2& value, int index);
    virtual void set(const math::int3& value, int index);
    virtual void set(const math::int4& value, int index);
    virtual void set(const math::bool2& value, int index);
    virtual void set(const math::bool3& value, int index);
    virtual void set(const math::bool4& value, int index);
    // Packs the 236-byte block the kernels read (see stream_space_block).
    virtual void set(const _MRVT_StreamSpace_& space, int index);

    virtual ~CommandEncoder() = default;

    static constexpr std::size_t stream_space_block_size = 236;
    // The kernel-side block of a stream space, little-endian; LUT data, id and name are not
    // part of it.
    static void stream_space_block(const _MRVT_StreamSpace_& space,
                                   unsigned char (&block)[stream_space_block_size]);
};

}  // namespace morvanta
