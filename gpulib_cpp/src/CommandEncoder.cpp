/*
 * Turns typed kernel arguments into raw bytes at an argument index, and works out launch shapes
 * from a picture size. The typed setters end in the one that takes a pointer, a byte length and an
 * index, so the lengths given here must match what the kernel declares. Boolean vectors and stream
 * spaces are first rewritten into a local buffer, because their memory is not in the form that is
 * passed on.
 */
#include "morvanta/gpu/CommandEncoder.h"

#include "morvanta/gpu/TextureHolder.h"

#include <cstdint>
#include <cstring>

namespace morvanta {

// Picks a block whose area stays within the maximum m once m is at least 16, then counts the
// blocks needed to cover the picture. A maximum of 256 gives 16 x 16, 1024 gives 64 x 16 and 2048
// gives 64 x 32. The width is at least 16 in every branch, so the divisions below cannot divide by
// zero.
CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::size_t width,
                                                             std::size_t height,
                                                             std::size_t depth) const {
    const std::size_t m = get_block_max_size();
    std::size_t bw = 0;
    std::size_t bh = 0;
    if (m <= 256) {
        bw = 16;
        bh = m / 16;
    } else if (m <= 1024) {
        bw = m / 16;
        bh = 16;
    } else {
        bw = m / 32;
        bh = 32;
    }
    // A block maximum below 16 leaves no rows; one row keeps the shape usable.
    if (bh == 0) bh = 1;
    // Rounds up so that a partly filled block still counts: with 64 x 16 blocks, 1920 x 1080 needs
    // 30 x 68.
    const std::size_t f = (width + bw - 1) / bw;
    const std::size_t g = (height + bh - 1) / bh;
    ComputeSize shape;
    // The grid is whole blocks measured in texels, so it can reach past the picture: the example
    // above gives 1920 x 1088. The block count, 2040 there, covers one layer and leaves depth out.
    shape.grid = {bw * f, bh * g, depth};
    shape.block = {bw, bh, 1};
    shape.block_count = f * g;
    return shape;
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(const Size& size) const {
    return ask_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(
    const std::shared_ptr<TextureHolder>& texture) const {
    const TextureDesc desc = texture->get_desc();
    return ask_compute_size(desc.width, desc.height, desc.depth);
}

// The pointer is to the by-value parameter, which is gone after the call, so the bytes have to be
// taken during it.
void CommandEncoder::set(bool value, int index) { set(&value, 1, index); }
void CommandEncoder::set(char value, int index) { set(&value, 1, index); }
void CommandEncoder::set(signed char value, int index) { set(&value, 1, index); }
void CommandEncoder::set(short value, int index) { set(&value, 2, index); }
void CommandEncoder::set(int value, int index) { set(&value, 4, index); }
void CommandEncoder::set(unsigned char value, int index) { set(&value, 1, index); }
void CommandEncoder::set(unsigned short value, int index) { set(&value, 2, index); }
void CommandEncoder::set(unsigned int value, int index) { set(&value, 4, index); }
void CommandEncoder::set(float value, int index) { set(&value, 4, index); }

// Vectors and matrices pass their element memory, 4 bytes per element (matrices column by
// column).
void CommandEncoder::set(const math::float2& v, int index) { set(v.memptr(), 8, index); }
// Vectors go through memptr because the float ones also carry accessor objects after their
// elements. Three elements take 12 bytes, with no padding to 16.
void CommandEncoder::set(const math::float3& v, int index) { set(v.memptr(), 12, index); }
void CommandEncoder::set(const math::float4& v, int index) { set(v.memptr(), 16, index); }
void CommandEncoder::set(const math::float2x2& m, int index) { set(m.memptr(), 16, index); }
void CommandEncoder::set(const math::float3x3& m, int index) { set(m.memptr(), 36, index); }
void CommandEncoder::set(const math::float4x4& m, int index) { set(m.memptr(), 64, index); }
void CommandEncoder::set(const math::uint2& v, int index) { set(v.memptr(), 8, index); }
void CommandEncoder::set(const math::uint3& v, int index) { set(v.memptr(), 12, index); }
void CommandEncoder::set(const math::uint4& v, int index) { set(v.memptr(), 16, index); }
void CommandEncoder::set(const math::int2& v, int index) { set(v.memptr(), 8, index); }
void CommandEncoder::set(const math::int3& v, int index) { set(v.memptr(), 12, index); }
void CommandEncoder::set(const math::int4& v, int index) { set(v.memptr(), 16, index); }

namespace {
// Reduces each word to exactly 0 or 1, so {7, 0} is passed as {1, 0}. An element takes 4 bytes
// here, unlike the single byte of a scalar bool.
template <std::size_t N>
void set_bool_words(CommandEncoder& encoder, const math::bool_vector<N>& v, int index) {
    std::uint32_t words[N];
    for (std::size_t i = 0; i < N; ++i) words[i] = v[i] != 0 ? 1u : 0u;
    encoder.set(words, sizeof(words), index);
}
}  // namespace

void CommandEncoder::set(const math::bool2& v, int index) { set_bool_words(*this, v, index); }
void CommandEncoder::set(const math::bool3& v, int index) { set_bool_words(*this, v, index); }
void CommandEncoder::set(const math::bool4& v, int index) { set_bool_words(*this, v, index); }

// Writes the stream space at fixed byte offsets, independent of how the compiler pads the
// structure. The offsets are a contract with whatever reads the block, so a field cannot move on
// this side alone.
void CommandEncoder::stream_space_block(const _MRVT_StreamSpace_& space,
                                        unsigned char (&block)[stream_space_block_size]) {
    // Bytes that no field covers, such as 206, 207 and 209 to 211, stay zero instead of holding
    // stack contents.
    std::memset(block, 0, sizeof(block));
    const auto put = [&block](std::size_t offset, const void* data, std::size_t length) {
        std::memcpy(block + offset, data, length);
    };
    // A 32-bit copy makes the field four bytes wide whatever the declared type of the member.
    const std::int32_t type = space.type;
    put(0, &type, 4);
    block[4] = space.expandable ? 1 : 0;
    const auto& func = space.transform_func;
    block[5] = func.is_identity ? 1 : 0;
    // The matrix starts at byte 6, which is not a multiple of four, so it is copied bytewise
    // rather than stored through a float pointer. It ends at 70, where the inverse begins.
    put(6, func.forward_matrix.memptr(), 64);
    put(70, func.inverse_matrix.memptr(), 64);
    put(134, &func.transfer_params_a, 28);
    put(162, &func.transfer_params_b, 44);
    // The flags as 0 or 1 in their 32-bit slots, whatever the spare bytes hold.
    std::memset(block + 134, 0, 4);
    std::memset(block + 162, 0, 4);
    // Has to follow the copies of the parameter structures, which would otherwise overwrite the
    // cleaned flags.
    block[134] = func.transfer_params_a.enabled ? 1 : 0;
    block[162] = func.transfer_params_b.enabled ? 1 : 0;
    const auto& lut = space.transform_lut;
    block[208] = lut.is_identity ? 1 : 0;
    // Packs three 4-byte words, so the forward record at 212 ends at 224, where the inverse one
    // starts.
    const auto put_lut = [&](std::size_t offset, const MRVT_LutParams& params) {
        const std::uint32_t enabled = params.enabled ? 1u : 0u;
        put(offset, &enabled, 4);
        put(offset + 4, &params.size, 4);
        put(offset + 8, &params.channels, 4);
    };
    put_lut(212, lut.forward);
    put_lut(224, lut.inverse);
}

void CommandEncoder::set(const _MRVT_StreamSpace_& space, int index) {
    unsigned char block[stream_space_block_size];
    stream_space_block(space, block);
    set(block, sizeof(block), index);
}

}  // namespace morvanta
