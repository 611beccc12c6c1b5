#pragma once
// The overscan caches' random engine: which film-gate and which perforation image is shown
// next. One MT19937-64 per process, seeded once at load from one 32-bit draw of the system's
// random source, never reseeded. It has no lock: every draw is made under the overscan
// cache's own lock. A random source that cannot be opened or read seeds it from the clock
// (logged) instead of ending the host at load.
#include <morvanta/processor/RandomSeed.h>

#include <cstdint>
#include <random>

namespace morvanta::constants {

inline RandomSeedSource overscan_random_device{"default", "overscans_cache"};
// Standard single-value seeding: the widened draw is the first state word.
inline std::mt19937_64 overscan_random_engine{static_cast<std::uint64_t>(overscan_random_device.next())};

}  // namespace morvanta::constants
