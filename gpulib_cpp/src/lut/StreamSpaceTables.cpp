/*
 * Computes eight RGBA lookup tables at start-up and exposes them, in a namespace per space and
 * direction, as raw data and as LUT parameters. The constructor of one static object fills them
 * all: each entry is decoded with its source curve, taken through a gamut matrix where one is
 * given, and encoded with the target curve. The named tables refer to the same storage without a
 * copy, so they read as zeros until that constructor has run. The fill order and the indices given
 * to the macro must agree.
 */
#include "morvanta/gpu/lut/StreamSpaceTables.h"

#include <array>

#include "morvanta/gpu/lut/ColourFormulas.h"

namespace morvanta::ocio {

namespace {

constexpr std::size_t n = table_size;

using Curve = float (*)(float);

// out = encode(M decode(in)) per entry. Decoding is per axis, so it is done once per grid
// value; without a matrix the whole table is separable and only 65 encodes per axis are needed.
void fill(float* data, Curve decode, const colour::Matrix3* matrix, Curve encode) {
    // With 65 grid points, i = 32 decodes 32 / 64 = 0.5 and the last one decodes exactly 1.
    std::array<float, n> axis{};
    for (std::size_t i = 0; i < n; ++i) axis[i] = decode(static_cast<float>(i) / static_cast<float>(n - 1));
    if (!matrix) {
        std::array<float, n> out{};
        for (std::size_t i = 0; i < n; ++i) out[i] = encode(axis[i]);
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t g = 0; g < n; ++g)
                for (std::size_t r = 0; r < n; ++r) {
                    // Red runs fastest, then green, then blue: with n = 65, the entry r = 1, g =
                    // 2, b = 0 starts at float 4 * (1 + 130) = 524.
                    float* e = data + 4 * (r + n * (g + n * b));
                    e[0] = out[r];
                    e[1] = out[g];
                    e[2] = out[b];
                    e[3] = 1.0f;
                }
        return;
    }
    float m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = static_cast<float>((*matrix)[i][j]);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                // The matrix mixes the three channels, so encoded values cannot be shared along an
                // axis and encode runs three times per entry.
                const float x = axis[r], y = axis[g], z = axis[b];
                float* e = data + 4 * (r + n * (g + n * b));
                e[0] = encode(m[0][0] * x + m[0][1] * y + m[0][2] * z);
                e[1] = encode(m[1][0] * x + m[1][1] * y + m[1][2] * z);
                e[2] = encode(m[2][0] * x + m[2][1] * y + m[2][2] * z);
                e[3] = 1.0f;
            }
}

// These wrappers give each formula the plain float to float signature that Curve points to.
float cineon_decode(float v) { return colour::cineon_decode(v); }
float cineon_encode(float v) { return colour::cineon_encode(v); }
float intermediate_decode(float v) { return colour::intermediate_decode(v); }
float intermediate_encode(float v) { return colour::intermediate_encode(v); }
float rec709_decode(float v) { return colour::rec709_decode(v); }
float rec709_encode(float v) { return colour::rec709_encode(v); }
float kvx_decode(float v) { return colour::kvx_decode(v); }
float kvx_encode(float v) { return colour::kvx_encode(v); }
float acescct_decode(float v) { return colour::acescct_decode(v); }
float acescct_encode(float v) { return colour::acescct_encode(v); }

alignas(64) float storage[8][table_floats];

struct Tables {
    Tables() {
        // wg leads into AP1 and its inverse leads out of it. Of the tables with a matrix, those
        // that decode with kvx_decode therefore use wg_inv, and those that encode with kvx_encode
        // use wg.
        const colour::Matrix3 wg = colour::cvlwg_to_ap1();
        const colour::Matrix3 wg_inv = colour::inverse(wg);
        // Forward: from the working space to the stream; inverse: from the stream into it.
        fill(storage[0], kvx_decode, nullptr, cineon_encode);
        // Neither Cineon table has a matrix: only the curve changes, and the primaries stay as
        // they are.
        fill(storage[1], cineon_decode, nullptr, kvx_encode);
        fill(storage[2], kvx_decode, &wg_inv, intermediate_encode);
        fill(storage[3], intermediate_decode, &wg, kvx_encode);
        fill(storage[4], kvx_decode, &wg_inv, rec709_encode);
        fill(storage[5], rec709_decode, &wg, kvx_encode);
        // ACEScct shares the working primaries: a per-channel curve each way.
        fill(storage[6], kvx_decode, nullptr, acescct_encode);
        fill(storage[7], acescct_decode, nullptr, kvx_encode);
    }
};

// Before the library's other static initialisers, which may build stream spaces from the tables.
__attribute__((init_priority(200))) const Tables tables;

}  // namespace

#define MORVANTA_OCIO_TABLE(space, direction, index)                                          \
    namespace space::direction {                                                              \
    const std::uint64_t __lut__size__ = table_size;                                           \
    const std::uint64_t __lut__channels__ = table_channels;                                   \
    const float (&__lut__data__)[table_floats] = storage[index];                              \
    namespace lut {                                                                           \
    MRVT_LutParams params{true, static_cast<std::uint32_t>(table_size),                       \
                          static_cast<std::uint32_t>(table_channels), storage[index]};        \
    }                                                                                         \
    }

// Even indices are forward and odd ones inverse, in the order of the fills above: KVX2020 takes 6
// and 7, the ACEScct pair.
MORVANTA_OCIO_TABLE(CineonLog, forward, 0)
MORVANTA_OCIO_TABLE(CineonLog, inverse, 1)
MORVANTA_OCIO_TABLE(CVLWGIntermediate, forward, 2)
MORVANTA_OCIO_TABLE(CVLWGIntermediate, inverse, 3)
MORVANTA_OCIO_TABLE(CVLWGRec709, forward, 4)
MORVANTA_OCIO_TABLE(CVLWGRec709, inverse, 5)
MORVANTA_OCIO_TABLE(KVX2020, forward, 6)
MORVANTA_OCIO_TABLE(KVX2020, inverse, 7)

}  // namespace morvanta::ocio
