#pragma once
// What the kernel host classes derive from a setting is held within bounds, whatever reaches
// them: a document's value far outside its slider's range, an infinity or not a number.
#include <algorithm>
#include <cmath>

#include "morvanta/states/Values.h"

namespace morvanta::bounds {

// A slider's processing value held within its processing range; the range's low end when it
// is not a number.
inline float normalized(const states::Limits& limits) {
  const float lo = std::fmin(limits.normalized_min, limits.normalized_max);
  const float hi = std::fmax(limits.normalized_min, limits.normalized_max);
  const float v = limits.get_normalized_value(false);
  return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

}  // namespace morvanta::bounds
