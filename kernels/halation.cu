// Halation: light that crosses the emulsion, reflects from the film base and exposes the red
// (and less the green) layer a second time around bright areas.
//
// Signals: the frame (`source`) and A hold working-form code values (KVX log over AP1);
// C holds scene-linear AP1 light; B a 0..1 mask. The layer decodes the frame to scene-linear
// light, adds the halation light there and encodes back. The exposure level of a colour is
// the BT.709 signal of its luminance (working::exposure_level; 1.0 = 100 IRE).
//
// kernel_halation_mask (frame -> B, working size): m = smoothstep(low, high, level) of the
//   frame read at the texel's place; B = (m, m, m, 1). The host dilates and spreads it.
// kernel_halation_contrast (A -> C): the highlight light, C = light(A) x m^2 with m as
//   above, alpha 1. The host spreads it twice, red farther than green, blue not at all.
// kernel_halation_layer (frame -> output; reads only its own texel of the frame, so it may
//   run in place; A, C and B are read at the texel's place):
//     the spread light exceeding the light that stays in place, d = max(C - local, 0) per
//     channel, local being A's highlight light computed as the contrast kernel does (so a
//     flat field gets none: halation shows only where light spreads into darker parts);
//     halation light H = (d.r, d.g, blue_compensation x d.g) x opacity x (1 + p) x inv_power
//                        x (1 + global_diffusion), `inv_power` being 1 / (p - pmin + 1);
//     the light lands around highlights, not on them: it is scaled by
//     1 - smoothstep(threshold - 0.1, threshold + 0.1, level(A));
//     the overscan mask's red channel gates it; out = code(light(frame) + H), alpha kept.
//   With `mask_view` the output shows the highlight mask instead, as grey:
//     max(B.r, smoothstep(low, high, level(frame))).
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/optics.h"
#include "morvanta/kernels/rows_optics.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using namespace morvanta::kernels::optics;
namespace working = morvanta::kernels::working;

namespace {

// The highlights of light `light` at signal level `level`.
__device__ __forceinline__ float3 highlight_of(float3 light, float level, float low, float high) {
  const float m = smoothstep(low, high, level), k = m * m;
  return make_float3(fmaxf(light.x, 0.0f) * k, fmaxf(light.y, 0.0f) * k, fmaxf(light.z, 0.0f) * k);
}

// The picture's light and level are worked out once (the compiler does not merge two calls).
__device__ __forceinline__ float3 highlight_light(float4 c, float low, float high) {
  const float3 light = working::to_linear(c);
  return highlight_of(light, working::bt709_oetf(working::luminance(light)), low, high);
}

__device__ __forceinline__ float4 mask_pixel(float4 c, float low, float high) {
  const float m = smoothstep(low, high, working::exposure_level(c));
  return make_float4(m, m, m, 1.0f);
}

__device__ __forceinline__ float4 contrast_pixel(float4 c, float low, float high) {
  const float3 l = highlight_light(c, low, high);
  return make_float4(l.x, l.y, l.z, 1.0f);
}

}  // namespace

extern "C" __global__ void kernel_halation_mask(texture2d source, texture2d destination, float low, float high) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  write_texel(destination, x, y, mask_pixel(at(source, x, y, int(destination.width_), int(destination.height_)), low, high));
}

extern "C" __global__ void kernel_halation_contrast(texture2d source, texture2d destination, float low,
                                                    float high) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  write_texel(destination, x, y,
              contrast_pixel(at(source, x, y, int(destination.width_), int(destination.height_)), low, high));
}

#if defined(MORVANTA_CUDA_CPU)
static bool kernel_halation_mask_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination,
                                      float low, float high) {
  namespace rows = morvanta::kernels::rows::optics;
  const texture2d inputs[1] = {source};
  return rows::map_at(r, inputs, destination,
                      [&](const rows::Planes* in, unsigned i, unsigned) { return mask_pixel(in[0][i], low, high); });
}
static bool kernel_halation_contrast_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                          texture2d destination, float low, float high) {
  namespace rows = morvanta::kernels::rows::optics;
  const texture2d inputs[1] = {source};
  return rows::map_at(r, inputs, destination,
                      [&](const rows::Planes* in, unsigned i, unsigned) { return contrast_pixel(in[0][i], low, high); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_halation_mask, kernel_halation_mask_rows)
MORVANTA_KERNEL_ROWS(kernel_halation_contrast, kernel_halation_contrast_rows)

namespace {

__device__ __forceinline__ float4 halation_mask_view(float4 s, float4 b, float low, float high) {
  const float m = fmaxf(saturate(b.x), smoothstep(low, high, working::exposure_level(s)));
  return make_float4(m, m, m, s.w);
}

// s: the frame, spread: C, picture: A, overscan: the overscan mask, all at the texel's place.
__device__ __forceinline__ float4 halation_pixel(float4 s, float4 spread, float4 picture, float4 overscan,
                                                 float opacity, float threshold, float low, float high,
                                                 float global_diffusion, float inv_power, float blue_compensation,
                                                 float power) {
  // The picture's light and level once (the compiler does not merge two calls of them).
  const float3 light = working::to_linear(picture);
  const float level = working::bt709_oetf(working::luminance(light));
  const float3 local = highlight_of(light, level, low, high);
  const float around = 1.0f - smoothstep(threshold - 0.1f, threshold + 0.1f, level);
  const float gate = saturate(overscan.x);
  const float k = opacity * (1.0f + power) * inv_power * (1.0f + global_diffusion) * around * gate;
  const float dr = fmaxf(spread.x - local.x, 0.0f), dg = fmaxf(spread.y - local.y, 0.0f);
  const float3 halo = make_float3(dr * k, dg * k, dg * k * blue_compensation);
  return working::to_code(add3(working::to_linear(s), halo), s.w);
}

}  // namespace

extern "C" __global__ void kernel_halation_layer(texture2d source, texture2d destination, texture2d a, texture2d c,
                                                 texture2d b, bool mask_view, float opacity, float threshold,
                                                 float low, float high, float global_diffusion, float inv_power,
                                                 float blue_compensation, float power, texture2d overscan_mask) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const float4 s = at(source, x, y, w, h);
  if (mask_view) {
    write_texel(destination, x, y, halation_mask_view(s, at(b, x, y, w, h), low, high));
    return;
  }
  write_texel(destination, x, y,
              halation_pixel(s, at(c, x, y, w, h), at(a, x, y, w, h), at(overscan_mask, x, y, w, h), opacity,
                             threshold, low, high, global_diffusion, inv_power, blue_compensation, power));
}

#if defined(MORVANTA_CUDA_CPU)
static bool kernel_halation_layer_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                       texture2d destination, texture2d a, texture2d c, texture2d b, bool mask_view,
                                       float opacity, float threshold, float low, float high, float global_diffusion,
                                       float inv_power, float blue_compensation, float power,
                                       texture2d overscan_mask) {
  namespace rows = morvanta::kernels::rows::optics;
  if (mask_view) {
    const texture2d inputs[2] = {source, b};
    return rows::map_at(r, inputs, destination, [&](const rows::Planes* in, unsigned i, unsigned) {
      return halation_mask_view(in[0][i], in[1][i], low, high);
    });
  }
  const texture2d inputs[4] = {source, c, a, overscan_mask};
  return rows::map_at(r, inputs, destination, [&](const rows::Planes* in, unsigned i, unsigned) {
    return halation_pixel(in[0][i], in[1][i], in[2][i], in[3][i], opacity, threshold, low, high, global_diffusion,
                          inv_power, blue_compensation, power);
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_halation_layer, kernel_halation_layer_rows)
