// Film print: the print settings baked into a 3D LUT over the working form (KVX code values
// over AP1, morvanta/kernels/working_space.h), then applied to the frame. Both kernels read
// and write working code values.
//
// The print model, per LUT entry (an identity LUT's working code c):
//   1. exposure, in stops: linear light times 2^exposure;
//   2. tonal contrast (-0.5..0.5): each channel's code moves away from (or towards) grey's
//      code by the factor 1 + contrast, a contrast change in log exposure about grey;
//   3. colour density (-1..1): each channel's distance from the colour's mean code (the
//      luminance weights applied to the codes) times 1 + density: denser or paler dyes;
//   4. with the analogue range limiter on, the print holds only print_density decades of
//      light, placed with grey: two thirds below it and one third above. Within half a
//      decade of either end the log of the light bends smoothly onto the limit (a print's
//      toe and shoulder), so nothing beyond the range survives;
//   5. the exposure model: 200 is the only model there is; every value is taken as 200.
#include "clut_common.h"
#include "morvanta/kernels/rows_film.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
using morvanta::kernels::write_texel;
namespace lut = morvanta::kernels::clut;
namespace working = morvanta::kernels::working;

namespace {

__device__ inline float limit_range(float l, float print_density) {
  const float range = fmaxf(print_density, 1.0f);
  const float lo = -range * (2.0f / 3.0f), hi = range / 3.0f, knee = 0.5f;
  float y = log10f(fmaxf(l, 1.0e-12f) / 0.18f);
  if (y > hi - knee) y = hi - knee + knee * tanhf((y - (hi - knee)) / knee);
  if (y < lo + knee) y = lo + knee + knee * tanhf((y - (lo + knee)) / knee);
  return 0.18f * exp10f(y);
}

}  // namespace

extern "C" __global__ void kernel_film_print_lut(texture3d source, texture3d destination, float exposure,
                                                 bool emulation, float tonal_contrast, float print_density,
                                                 float color_density, int /*print_model*/) {
  const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
  const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
  const int z = int(blockIdx.z);
  if (x >= int(destination.width_) || y >= int(destination.height_) || z >= int(destination.depth_)) return;
  const float4 c = read_texel_clamped(source, x, y, z);
  const float gain = exp2f(exposure);
  float3 l = working::to_linear(c);
  l = make_float3(l.x * gain, l.y * gain, l.z * gain);
  float4 v = working::to_code(l, 1.0f);
  const float slope = 1.0f + tonal_contrast;
  const float g = working::grey_code;
  v = make_float4(g + (v.x - g) * slope, g + (v.y - g) * slope, g + (v.z - g) * slope, 1.0f);
  const float m = working::luminance(make_float3(v.x, v.y, v.z));
  const float k = 1.0f + color_density;
  v = make_float4(m + (v.x - m) * k, m + (v.y - m) * k, m + (v.z - m) * k, 1.0f);
  if (emulation) {
    l = working::to_linear(v);
    l = make_float3(limit_range(l.x, print_density), limit_range(l.y, print_density),
                    limit_range(l.z, print_density));
    v = working::to_code(l, 1.0f);
  }
  write_texel(destination, x, y, z, v);
}
MORVANTA_KERNEL(kernel_film_print_lut)

// The baked print LUT over the frame, blended with the input by the strength. The LUT spans
// codes 0..1; a code beyond keeps its distance from the edge it passed.
// The table's entry p for input `in`, blended by s (strength, at most 1).
__device__ __forceinline__ float4 print_mix(float4 in, float4 p, float s) {
  const float r = lut::clamp01(in.x), g = lut::clamp01(in.y), b = lut::clamp01(in.z);
  const float4 out = make_float4(p.x + (in.x - r), p.y + (in.y - g), p.z + (in.z - b), in.w);
  return make_float4(in.x + (out.x - in.x) * s, in.y + (out.y - in.y) * s, in.z + (out.z - in.z) * s, in.w);
}

__device__ __forceinline__ float4 print_pixel(const texture3d& print_lut, float4 in, float s) {
  return print_mix(in, lut::lookup3d(print_lut, lut::clamp01(in.x), lut::clamp01(in.y), lut::clamp01(in.z)), s);
}

extern "C" __global__ void kernel_film_print(texture2d source, texture2d destination, texture3d print_lut,
                                             float strength) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  if (strength <= 0.0f) {
    write_texel(destination, x, y, in);
    return;
  }
  write_texel(destination, x, y, print_pixel(print_lut, in, fminf(strength, 1.0f)));
}

#if defined(MORVANTA_CUDA_CPU)
namespace rows = morvanta::kernels::rows;

// The table's gathers do not vectorise: the texels stay interleaved. A chunk's cells are found
// first, then interpolated.
static bool kernel_film_print_rows(const rows::Row& r, texture2d source, texture2d destination, texture3d print_lut,
                                   float strength) {
  if (strength <= 0.0f) return rows::chunks(r, source, destination, [](float4*, unsigned, unsigned) {});
  const float s = fminf(strength, 1.0f);
  rows::Table table;
  if (!rows::table_of(print_lut, table))
    return rows::map<false>(r, source, destination,
                            [&](float4 in, unsigned, unsigned) { return print_pixel(print_lut, in, s); });
  rows::Cells cells;
  return rows::map_planes(r, source, destination, [&](float* red, float* green, float* blue, float* alpha,
                                                      unsigned n) {
    alignas(32) float4 found[rows::chunk];  // the lookups' results
    cells.find(table, n, red, green, blue);  // find clamps into the cube as clamp01 does
    for (unsigned i = 0; i < n; ++i) found[i] = cells.value(table, i);
    for (unsigned i = 0; i < n; ++i) {
      const float4 o = print_mix(make_float4(red[i], green[i], blue[i], alpha[i]),
                                 make_float4(found[i].x, found[i].y, found[i].z, 1.0f), s);
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
    }
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_film_print, kernel_film_print_rows)
