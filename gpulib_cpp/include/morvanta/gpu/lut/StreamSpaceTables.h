#pragma once
// The compiled-in 65^3 tables of the built-in stream spaces, one per space and direction. The
// encodings they sample are documented in ColourFormulas.h. Entry (r, g, b) of a grid index
// triple is at r + 65 g + 65^2 b (red fastest), four floats R, G, B, A with A = 1.
//
// The tables are computed once when the library is loaded, before the other static
// initialisers of the library run; the `lut::params` descriptors point at them from the start.
//
// Round trip: either table followed by the other of its pair returns every grid colour within 1%
// in linear light, relative to its brightest channel (at least 18% grey), wherever the first
// result lies inside the second table's cube (for Cineon into the working space, the whole cube);
// neutral colours come back within 4e-3 in code values. Colours beyond the Rec.2020 gamut (saturated ACEScct and CVL WG colours) or above
// code 1 of the working space leave the cube, and no table over 0..1 can take them back.

#include <cstdint>

#include "morvanta/gpu/StreamSpace.h"

namespace morvanta::ocio {

inline constexpr std::uint64_t table_size = 65;
inline constexpr std::uint64_t table_channels = 4;
inline constexpr std::uint64_t table_floats = table_size * table_size * table_size * table_channels;

#define MORVANTA_OCIO_TABLE(space, direction)                      \
    namespace space::direction {                                   \
    extern const std::uint64_t __lut__size__;                      \
    extern const std::uint64_t __lut__channels__;                  \
    extern const float (&__lut__data__)[table_floats];             \
    namespace lut {                                                \
    extern MRVT_LutParams params;                                  \
    }                                                              \
    }

MORVANTA_OCIO_TABLE(CineonLog, forward)
MORVANTA_OCIO_TABLE(CineonLog, inverse)
MORVANTA_OCIO_TABLE(CVLWGIntermediate, forward)
MORVANTA_OCIO_TABLE(CVLWGIntermediate, inverse)
MORVANTA_OCIO_TABLE(CVLWGRec709, forward)
MORVANTA_OCIO_TABLE(CVLWGRec709, inverse)
MORVANTA_OCIO_TABLE(KVX2020, forward)
MORVANTA_OCIO_TABLE(KVX2020, inverse)

#undef MORVANTA_OCIO_TABLE

}  // namespace morvanta::ocio
