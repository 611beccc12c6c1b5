#pragma once
// The overscan caches' random engine: which film-gate and which perforation image is shown
// next. One MT19937-64 per process, seeded once at load from one 32-bit draw of the system's
// random source, never reseeded. It has no lock: every draw is made under the overscan
// cache's own lock.
#include <cstdint>
#include <random>

namespace morvanta::constants {

inline std::random_device overscan_random_device{"default"};
// Standard single-value seeding: the widened draw is the first state word.
inline std::mt19937_64 overscan_random_engine{static_cast<std::uint64_t>(overscan_random_device())};

}  // namespace morvanta::constants
