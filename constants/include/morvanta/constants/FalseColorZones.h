#pragma once
// The 16 false-colour zone colours, darkest zone first. One table for the defaults that the
// kernels read and for the generator of the compiled-in legend images, so the two never drift.
#include <array>

namespace morvanta::constants {

struct ZoneColor {
  float r, g, b;
};

inline constexpr std::array<ZoneColor, 16> false_color_zones{{
    {0.28f, 0.16f, 0.31f}, {0.16f, 0.36f, 0.53f}, {0.22f, 0.48f, 0.61f}, {0.30f, 0.59f, 0.65f},
    {0.42f, 0.60f, 0.63f}, {0.51f, 0.55f, 0.48f}, {0.48f, 0.70f, 0.35f}, {0.59f, 0.64f, 0.59f},
    {0.84f, 0.53f, 0.50f}, {0.87f, 0.66f, 0.64f}, {0.85f, 0.86f, 0.78f}, {0.95f, 0.93f, 0.52f},
    {1.00f, 0.97f, 0.33f}, {0.95f, 0.65f, 0.23f}, {0.93f, 0.27f, 0.18f}, {0.80f, 0.10f, 0.05f},
}};

}  // namespace morvanta::constants
