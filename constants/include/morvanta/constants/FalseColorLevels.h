#pragma once
// Where each of the 16 false-colour zones starts, in IRE (0 = black, 100 = white of the
// display signal), darkest zone first; zone n covers [lower[n], lower[n + 1]) and the last
// zone everything from its bound up. It sits next to the colour table of FalseColorZones.h:
// the false-colour kernel and the legend images both read it, so the legend's labels are
// the kernel's boundaries.
//
// The bounds follow the marks a colourist exposes for:
//  - 0 to 2 (purple): crushed black, no detail left;
//  - 2, 8, 15, 24, 33 (blues to cyan): shadow detail in steps of about half a stop;
//  - 39 to 45 (green): 18% grey on a Rec.709 display, the middle-grey check;
//  - 45, 52: one stop around the grey;
//  - 52 to 60 (pink): skin tones one stop over grey;
//  - 60, 68, 76, 84 (light greys to yellow): highlights with detail;
//  - 92, 97 (orange, red-orange): near clipping;
//  - 100 and above (red): clipped.
#include <array>
#include <cstddef>

#include "morvanta/constants/FalseColorZones.h"

namespace morvanta::constants {

inline constexpr std::array<float, 16> false_color_zone_lower_ire{
    0.0f, 2.0f, 8.0f, 15.0f, 24.0f, 33.0f, 39.0f, 45.0f,
    52.0f, 60.0f, 68.0f, 76.0f, 84.0f, 92.0f, 97.0f, 100.0f,
};

static_assert(false_color_zone_lower_ire.size() == false_color_zones.size());

// The zone of a level in IRE; levels below 0 fall into zone 0, and so do levels that are not
// finite (NaN, the infinities): a pixel that holds no exposure shows none.
constexpr std::size_t false_color_zone_of(float ire) {
  if (ire > 3.40282347e38f) return 0;
  std::size_t zone = 0;
  for (std::size_t n = 1; n < false_color_zone_lower_ire.size(); ++n)
    if (ire >= false_color_zone_lower_ire[n]) zone = n;
  return zone;
}

static_assert(false_color_zone_of(-5.0f) == 0 && false_color_zone_of(41.0f) == 6 &&
              false_color_zone_of(100.0f) == 15 && false_color_zone_of(99.9f) == 14 &&
              false_color_zone_of(__builtin_inff()) == 0 && false_color_zone_of(__builtin_nanf("")) == 0);

}  // namespace morvanta::constants
