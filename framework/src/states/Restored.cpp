/*
 * Repairs a number read from a document in place, with a second number supplying the defaults: the
 * bounds are settled first, then the value is fitted into them, and each change is logged.
 */
#include "morvanta/states/Restored.h"

#include <morvanta/Log.h>

#include <algorithm>
#include <cmath>

namespace morvanta::states::restored {

namespace {

// Bounds span a range in the direction of the default ones (which may fall, as the grain's
// resolution does).
bool usable_bounds(float min, float max, const Number& fresh) {
  if (!std::isfinite(min) || !std::isfinite(max)) return false;
  // Defaults of 100..0 accept 80..10 and refuse 10..80; equal bounds are refused in both
  // directions.
  return *fresh.min > *fresh.max ? min > max : min < max;
}

}  // namespace

void check(const Number& restored, const Number& fresh) {
  float& value = *restored.value;
  // A null min marks a plain number without a range. Otherwise restored.max and both default
  // bounds must be set too, since they are dereferenced below.
  if (!restored.min) {
    if (!std::isfinite(value)) {
      log::warning(true, "Document number %s is %g, not finite: it takes its default %g", restored.key.c_str(),
                   double(value), double(*fresh.value));
      value = *fresh.value;
    }
    return;
  }

  float& min = *restored.min;
  float& max = *restored.max;
  if (!usable_bounds(min, max, fresh)) {
    log::warning(true, "Document bounds of %s are %g..%g, not finite or not in order: they take their defaults %g..%g",
                 restored.key.c_str(), double(min), double(max), double(*fresh.min), double(*fresh.max));
    min = *fresh.min;
    max = *fresh.max;
  }
  // std::clamp needs its low bound first, which a falling range would not give.
  const float low = std::min(min, max), high = std::max(min, max);
  // Tested before the range, because NaN compares false with both bounds and would pass as valid.
  // The default is clamped as well: 100 becomes 30 within document bounds of 0..30.
  if (!std::isfinite(value)) {
    const float taken = std::clamp(*fresh.value, low, high);
    log::warning(true, "Document number %s.%s is %g, not finite: it takes its default %g", restored.key.c_str(),
                 restored.value_name, double(value), double(taken));
    value = taken;
  } else if (value < low || value > high) {
    const float held = std::clamp(value, low, high);
    log::warning(true, "Document number %s.%s is %g, outside %g..%g: it is held at %g", restored.key.c_str(),
                 restored.value_name, double(value), double(low), double(high), double(held));
    value = held;
  }
}

}  // namespace morvanta::states::restored
