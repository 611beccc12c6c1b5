#pragma once
// The colour encodings and gamuts behind the compiled-in stream-space tables.
//
// Working space of the system: KVX2020, ACES AP1 primaries (ACES white) with the KVX log,
//     V = (log2(L) + 10) / 18 above L = 2^-7, below it the tangent line there,
// which puts 18% grey at 0.418, diffuse white at 0.556, code 1 at L = 256 and code 0 at
// L = -0.00843, so the whole ACEScct range (L -0.0069 to 222.86) lies inside the cube. The
// device kernels use the same curve (kernels/include/morvanta/kernels/working_space.h).
// Because the working primaries are those of ACEScct, the tables between the two are
// per-channel curves, which a 3D table reproduces to float accuracy; the stream transform
// extrapolates from the edge cells, so nothing beyond the cube is clamped away.
//
// Every table maps between one stream encoding and the working space, in the directions of the
// stream transform: an inverse table (direction 1, into the working form) takes the stream's
// encoded RGB (each grid axis 0..1) to KVX2020; a forward table (direction 0, back to the stream)
// takes KVX2020 (grid 0..1) to the stream's encoding. The frames of the render path are ACEScct
// (converted from the host's ACES linear on upload when the host does not manage colour), and the
// KVX2020 tables take them into the working space and back.
//
// Stream encodings of the tables:
//   KVX2020            ACEScct, the space of the frames the plug-in receives from the host and
//                      hands back (ACES AP1 primaries, ACES white): V = 10.5402377416545 L +
//                      0.0729055341958355 for L <= 0.0078125, else (log2(L) + 9.72) / 17.52.
//   CineonLog          Cineon printing-density log over the working primaries (no gamut change):
//                      code c = 1023 V, L = (10^((c - 685) 0.002 / 0.6) - o) / (1 - o),
//                      o = 10^((95 - 685) 0.002 / 0.6) (black at code 95, white at 685); below
//                      code 0 it continues as its tangent line there.
//   CVLWGIntermediate  CVL WG primaries (R 0.8000 0.3130, G 0.1682 0.9877, B 0.0790 -0.1155, D65)
//                      with the CVL intermediate log: V = L M for L <= 0.00262409, else
//                      (log2(L + 0.0075) + 7) 0.07329248, M = 10.44426855.
//   CVLWGRec709        CVL WG primaries with the Rec.709 transfer (ITU-R BT.709 OETF, extended
//                      linearly below zero): V = 4.5 L for L < 0.018, else 1.099 L^0.45 - 0.099.
// Gamuts are converted in linear light through CIE XYZ; CVL WG is adapted from D65 to the
// ACES white with the Bradford transform.

#include <array>
#include <cmath>

namespace morvanta::colour {

using Matrix3 = std::array<std::array<double, 3>, 3>;

inline float acescct_encode(float l) {
    return l <= 0.0078125f ? 10.5402377416545f * l + 0.0729055341958355f : (std::log2(l) + 9.72f) / 17.52f;
}
inline float acescct_decode(float v) {
    return v <= 0.155251141552511f ? (v - 0.0729055341958355f) / 10.5402377416545f : std::exp2(v * 17.52f - 9.72f);
}

inline constexpr float cineon_offset = 0.0107977516232771f;  // 10^((95 - 685) * 0.002 / 0.6)
// Below code 0 the curve goes on as the straight line that touches it there.
inline constexpr float cineon_zero = -0.00565081944f;     // L at code 0
inline constexpr float cineon_zero_slope = 24.1906958f;    // d code / d L at code 0
inline float cineon_decode(float v) {
    if (v < 0.0f) return cineon_zero + v / cineon_zero_slope;
    return (std::pow(10.0f, (v * 1023.0f - 685.0f) * (0.002f / 0.6f)) - cineon_offset) / (1.0f - cineon_offset);
}
inline float cineon_encode(float l) {
    if (l < cineon_zero) return (l - cineon_zero) * cineon_zero_slope;
    const float x = l * (1.0f - cineon_offset) + cineon_offset;
    return (685.0f + std::log10(x) * (0.6f / 0.002f)) / 1023.0f;
}

inline float intermediate_encode(float l) {
    return l <= 0.00262409f ? l * 10.44426855f : (std::log2(l + 0.0075f) + 7.0f) * 0.07329248f;
}
inline float intermediate_decode(float v) {
    return v <= 0.02740668f ? v / 10.44426855f : std::exp2(v / 0.07329248f - 7.0f) - 0.0075f;
}

inline float rec709_encode(float l) { return l < 0.018f ? 4.5f * l : 1.099f * std::pow(l, 0.45f) - 0.099f; }
inline float rec709_decode(float v) {
    return v < 0.081f ? v / 4.5f : std::pow((v + 0.099f) / 1.099f, 1.0f / 0.45f);
}

// KVX log: the log above 2^-7, its tangent line below (continuous in value and slope).
inline constexpr float kvx_break = 0.0078125f;
inline constexpr float kvx_slope = 10.2591647f;     // 128 / (18 ln 2)
inline constexpr float kvx_offset = 0.0865169422f;  // 1/6 - 1 / (18 ln 2)
inline float kvx_encode(float l) {
    return l <= kvx_break ? kvx_slope * l + kvx_offset : (std::log2(l) + 10.0f) / 18.0f;
}
inline float kvx_decode(float v) {
    return v <= 1.0f / 6.0f ? (v - kvx_offset) / kvx_slope : std::exp2(18.0f * v - 10.0f);
}

// Linear CVL WG (D65) to linear AP1 (the working primaries).
Matrix3 cvlwg_to_ap1();
Matrix3 inverse(const Matrix3& m);

}  // namespace morvanta::colour
