#pragma once
// The stream space the benchmarks transform with: the compiled-in KVX2020 65^3 tables alone.
#include "morvanta/gpu/StreamSpace.h"
#include "morvanta/gpu/lut/StreamSpaceTables.h"

namespace morvanta::bench {

inline StreamSpace kvx2020_table_space() {
    StreamSpace space;
    space.id = "kvx_2020";
    space.transform_lut.is_identity = false;
    space.transform_lut.forward = ocio::KVX2020::forward::lut::params;
    space.transform_lut.inverse = ocio::KVX2020::inverse::lut::params;
    return space;
}

}  // namespace morvanta::bench
