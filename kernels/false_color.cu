// Monitoring overlays: false colours in 16 exposure zones and the clipping indication.
//
// Both read the picture as it leaves the monitor transform, in the signal of the input
// space, where 0.0 is black (0 IRE) and 1.0 the white of the signal (100 IRE).
//
// False colours. A pixel's level is its Rec.709 luma, 0.2126 R + 0.7152 G + 0.0722 B, taken
// as a signal: 1.0 is 100 IRE. The level picks one of 16 zones by the lower bounds
// of false_color_zone_lower_ire (FalseColorLevels.h), the table the legend images are drawn
// from, so the legend and the picture agree:
//   zone  0: below 2 IRE (and negative or NaN levels)     zone  8: 52 to 60
//   zone  1: 2 to 8                                       zone  9: 60 to 68
//   zone  2: 8 to 15                                      zone 10: 68 to 76
//   zone  3: 15 to 24                                     zone 11: 76 to 84
//   zone  4: 24 to 33                                     zone 12: 84 to 92
//   zone  5: 33 to 39                                     zone 13: 92 to 97
//   zone  6: 39 to 45 (18% grey on a Rec.709 display)     zone 14: 97 to 100
//   zone  7: 45 to 52                                     zone 15: 100 and above
// Each interval includes its lower bound. The pixel's RGB becomes the zone's colour from the
// colour table (R, G, B per zone); alpha is kept. A table shorter than 16 zones clamps the
// zone to its last entry.
//
// Clipping. A pixel is over when its largest channel is above the high threshold, under when
// its largest channel is below the low threshold (every channel is then below it). Over is
// marked pure red (1, 0, 0), under pure blue (0, 0, 1); every other pixel and alpha pass
// unchanged.
#include "morvanta/kernels/device.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::sample;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
using morvanta::kernels::write_texel;

namespace {

// The lower bounds of the zones as signal levels (IRE / 100): the table
// false_color_zone_lower_ire of FalseColorLevels.h, which the module's include path does not
// reach; the pipeline tests hold the two equal. Comparing signal levels keeps a pixel whose
// value is a bound's nearest float in the zone that starts there.
__constant__ float false_color_lower_level[16] = {0.0f,  0.02f, 0.08f, 0.15f, 0.24f, 0.33f, 0.39f, 0.45f,
                                                  0.52f, 0.60f, 0.68f, 0.76f, 0.84f, 0.92f, 0.97f, 1.0f};

__device__ inline int false_color_zone(float level) {
  int zone = 0;
  for (int n = 1; n < 16; ++n)
    if (level >= false_color_lower_level[n]) zone = n;
  return zone;
}

// Rec.709 luma, written so that a grey pixel's level is exactly its value (pure white is
// 100 IRE, not a rounding below it).
__device__ inline float luma(float4 c) { return c.y + 0.2126f * (c.x - c.y) + 0.0722f * (c.z - c.y); }

}  // namespace

extern "C" __global__ void kernel_falseColor(texture2d source, texture2d destination,
                                             const float* colors, int count) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  float4 c = read_texel_clamped(source, x, y);
  int zone = false_color_zone(luma(c));
  if (count <= 0) {
    write_texel(destination, x, y, c);
    return;
  }
  if (zone >= count) zone = count - 1;
  c.x = colors[3 * zone + 0];
  c.y = colors[3 * zone + 1];
  c.z = colors[3 * zone + 2];
  write_texel(destination, x, y, c);
}
MORVANTA_KERNEL(kernel_falseColor)

extern "C" __global__ void kernel_clipping_colors(texture2d source, texture2d destination,
                                                  float low, float high) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  float4 c = read_texel_clamped(source, x, y);
  const float top = fmaxf(c.x, fmaxf(c.y, c.z));
  if (top > high) {
    c.x = 1.0f;
    c.y = 0.0f;
    c.z = 0.0f;
  } else if (top < low) {
    c.x = 0.0f;
    c.y = 0.0f;
    c.z = 1.0f;
  }
  write_texel(destination, x, y, c);
}
MORVANTA_KERNEL(kernel_clipping_colors)
