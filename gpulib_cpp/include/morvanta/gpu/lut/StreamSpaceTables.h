#pragma once
// The compiled-in 65^3 tables of the built-in stream spaces, one per space and direction. The
// encodings they sample are documented in ColourFormulas.h. Entry (r, g, b) of a grid index
// triple is at r + 65 g + 65^2 b (red fastest), four floats R, G, B, A with A = 1.
//
// The tables are computed once when the library is loaded, before the other static
// initialisers of the library run; the `lut::params` descriptors point at them from the start.
//
// Round trip: KVX2020 and Cineon tables are per-channel curves, so either table followed by the
// other returns every colour within 1e-4 in code values, beyond the cube too (the stream
// transform extrapolates from the edge cells). CVL WG colours outside AP1 leave the cube on
// their way into the working space and come back through the extrapolated edge cells.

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
