#pragma once
// The yardstick of the pipeline benchmarks: a copy of a frame's floats spread over the cores.
#include <tbb/parallel_for.h>

#include <cstddef>
#include <cstring>

namespace morvanta::bench {

inline void parallel_copy(float* to, const float* from, std::size_t count) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1 << 16), [&](const tbb::blocked_range<std::size_t>& r) {
    std::memcpy(to + r.begin(), from + r.begin(), (r.end() - r.begin()) * sizeof(float));
  });
}

}  // namespace morvanta::bench
