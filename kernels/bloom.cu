// Film bloom: bright parts of the picture glow into their surroundings.
//
// Signals: the frame and the working copy hold working-form code values (KVX log over AP1);
// the glow, the inverse mask's input and the blurred glow hold scene-linear AP1 light; the
// edge texture and the inverse mask hold 0..1 masks. The exposure level of a colour is the
// BT.709 signal of its luminance (working::exposure_level; 1.0 = 100 IRE).
//
// kernel_glowUpperThreshold (working copy -> glow): the light that emits,
//   glow = light x smoothstep(threshold x (1 - falloff), threshold, level), alpha 1.
// kernel_glowReveresedEdges (glow -> inverse mask): the edge strength of the glow's luma
//   code, e = saturate(4 |grad code(Y)|) over one texel; the mask is 1 - e when `invert`,
//   else e. Blurred by the host, it keeps the glow off the rims of the lights.
// kernel_glowBrightness (glow, in place, own texel only): glow x brightness.
// kernel_glowBlendInverseMask (glow, in place, own texel only): glow x mask.r.
// kernel_glowMaskBlender (glow -> working copy): glow x (1 - 0.5 edge), so that finely
//   textured parts of the picture glow less than smooth lights.
// kernel_glowBlender (blurred glow -> output; reads only its own texel of the frame, so it
//   may run in place): the bloom light P = impact x gate x (Y + saturation x (bloom - Y)),
//   bloom being the blurred glow at the texel's place, Y its luminance and gate the
//   overscan mask's red channel; the emitting lights themselves are kept at
//   `lights_mask_level`: out = code(light(frame) - (1 - level) x lights + P), lights being the
//   unblurred glow. With `mask_view` the output is P alone, as code values (the halation
//   and bloom mixer adds it to the frame).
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
#if defined(MORVANTA_CUDA_CPU)
namespace rows = morvanta::kernels::rows::optics;
#endif

namespace {

__device__ __forceinline__ float3 rgb(float4 c) { return make_float3(c.x, c.y, c.z); }
__device__ __forceinline__ float3 positive(float3 c) {
  return make_float3(fmaxf(c.x, 0.0f), fmaxf(c.y, 0.0f), fmaxf(c.z, 0.0f));
}
__device__ __forceinline__ float glow_code(float4 c) {
  return working::linear_to_code(fmaxf(working::luminance(rgb(c)), 0.0f));
}

// low = threshold x (1 - saturate(falloff)), worked out once by the caller (a clamp of a
// constant inside a row's loop keeps g++ from vectorising it).
__device__ __forceinline__ float upper_threshold_low(float threshold, float falloff) {
  return threshold * (1.0f - saturate(falloff));
}

__device__ __forceinline__ float4 upper_threshold_pixel(float4 c, float low, float threshold) {
  const float3 light = working::to_linear(c);  // once: the compiler does not merge two calls
  const float w = smoothstep(low, threshold, working::bt709_oetf(working::luminance(light)));
  const float3 l = scale3(positive(light), w);
  return make_float4(l.x, l.y, l.z, 1.0f);
}

__device__ __forceinline__ float4 brightness_pixel(float4 c, float brightness) {
  return make_float4(c.x * brightness, c.y * brightness, c.z * brightness, c.w);
}

__device__ __forceinline__ float4 inverse_mask_pixel(float4 c, float4 mask) {
  const float m = saturate(mask.x);
  return make_float4(c.x * m, c.y * m, c.z * m, c.w);
}

__device__ __forceinline__ float4 mask_blender_pixel(float4 c, float4 edges) {
  const float k = 1.0f - 0.5f * saturate(edges.x);
  return make_float4(c.x * k, c.y * k, c.z * k, 1.0f);
}

// The bloom light P of the blurred glow at the texel's place (see kernel_glowBlender).
__device__ __forceinline__ float3 bloom_light(float4 blurred, float4 overscan, float impact, float saturation) {
  const float3 bloom = positive(rgb(blurred));
  const float y_bloom = working::luminance(bloom);
  const float gate = saturate(overscan.x);
  const float k = impact * gate;
  return make_float3(k * (y_bloom + saturation * (bloom.x - y_bloom)), k * (y_bloom + saturation * (bloom.y - y_bloom)),
                     k * (y_bloom + saturation * (bloom.z - y_bloom)));
}

// keep = 1 - saturate(lights_mask_level), worked out once by the caller.
__device__ __forceinline__ float4 glow_blender_pixel(float3 p, float4 s, float4 glow, float keep) {
  const float3 lights = scale3(positive(rgb(glow)), keep);
  const float3 l = working::to_linear(s);
  return working::to_code(make_float3(l.x - lights.x + p.x, l.y - lights.y + p.y, l.z - lights.z + p.z), s.w);
}

}  // namespace

extern "C" __global__ void kernel_glowUpperThreshold(texture2d source, texture2d destination, float threshold,
                                                     float falloff) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  write_texel(destination, x, y,
              upper_threshold_pixel(at(source, x, y, int(destination.width_), int(destination.height_)),
                                    upper_threshold_low(threshold, falloff), threshold));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_glowUpperThreshold_rows(const rows::Row& r, texture2d source, texture2d destination,
                                           float threshold, float falloff) {
  const texture2d inputs[1] = {source};
  const float low = upper_threshold_low(threshold, falloff);
  return rows::map_at(r, inputs, destination, [&](const rows::Planes* in, unsigned i, unsigned) {
    return upper_threshold_pixel(in[0][i], low, threshold);
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_glowUpperThreshold, kernel_glowUpperThreshold_rows)

__device__ __forceinline__ float4 reversed_edges_pixel(float4 right, float4 left, float4 down, float4 up,
                                                     bool invert) {
  const float gx = glow_code(right) - glow_code(left);
  const float gy = glow_code(down) - glow_code(up);
  const float e = saturate(4.0f * sqrtf(gx * gx + gy * gy));
  const float m = invert ? 1.0f - e : e;
  return make_float4(m, m, m, 1.0f);
}

extern "C" __global__ void kernel_glowReveresedEdges(texture2d source, texture2d destination, bool invert) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const float sx = float(source.width_) / float(w), sy = float(source.height_) / float(h);
  const float px = (float(x) + 0.5f) * sx - 0.5f, py = (float(y) + 0.5f) * sy - 0.5f;
  write_texel(destination, x, y,
              reversed_edges_pixel(bilinear(source, px + 1.0f, py), bilinear(source, px - 1.0f, py),
                                   bilinear(source, px, py + 1.0f), bilinear(source, px, py - 1.0f), invert));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_glowReveresedEdges_rows(const rows::Row& r, texture2d source, texture2d destination, bool invert) {
  // `invert` as a constant of each loop, which then vectorises.
  if (invert)
    return rows::map_cross(r, source, destination, 1.0f, [&](const rows::Planes* in, unsigned i, unsigned) {
      return reversed_edges_pixel(in[0][i], in[1][i], in[2][i], in[3][i], true);
    });
  return rows::map_cross(r, source, destination, 1.0f, [&](const rows::Planes* in, unsigned i, unsigned) {
    return reversed_edges_pixel(in[0][i], in[1][i], in[2][i], in[3][i], false);
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_glowReveresedEdges, kernel_glowReveresedEdges_rows)

extern "C" __global__ void kernel_glowBrightness(texture2d source, texture2d destination, float brightness) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  write_texel(destination, x, y,
              brightness_pixel(at(source, x, y, int(destination.width_), int(destination.height_)), brightness));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_glowBrightness_rows(const rows::Row& r, texture2d source, texture2d destination,
                                       float brightness) {
  const texture2d inputs[1] = {source};
  return rows::map_at(r, inputs, destination,
                      [&](const rows::Planes* in, unsigned i, unsigned) { return brightness_pixel(in[0][i], brightness); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_glowBrightness, kernel_glowBrightness_rows)

extern "C" __global__ void kernel_glowBlendInverseMask(texture2d source, texture2d destination, texture2d mask) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  write_texel(destination, x, y, inverse_mask_pixel(at(source, x, y, w, h), at(mask, x, y, w, h)));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_glowBlendInverseMask_rows(const rows::Row& r, texture2d source, texture2d destination,
                                             texture2d mask) {
  const texture2d inputs[2] = {source, mask};
  return rows::map_at(r, inputs, destination,
                      [&](const rows::Planes* in, unsigned i, unsigned) { return inverse_mask_pixel(in[0][i], in[1][i]); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_glowBlendInverseMask, kernel_glowBlendInverseMask_rows)

extern "C" __global__ void kernel_glowMaskBlender(texture2d source, texture2d destination, texture2d edges) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  write_texel(destination, x, y, mask_blender_pixel(at(source, x, y, w, h), at(edges, x, y, w, h)));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_glowMaskBlender_rows(const rows::Row& r, texture2d source, texture2d destination,
                                        texture2d edges) {
  const texture2d inputs[2] = {source, edges};
  return rows::map_at(r, inputs, destination,
                      [&](const rows::Planes* in, unsigned i, unsigned) { return mask_blender_pixel(in[0][i], in[1][i]); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_glowMaskBlender, kernel_glowMaskBlender_rows)

extern "C" __global__ void kernel_glowBlender(texture2d source, texture2d destination, texture2d frame,
                                              texture2d glow, bool mask_view, float lights_mask_level, float impact,
                                              float saturation, texture2d overscan_mask) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const float3 p = bloom_light(at(source, x, y, w, h), at(overscan_mask, x, y, w, h), impact, saturation);
  const float4 s = at(frame, x, y, w, h);
  if (mask_view) {
    write_texel(destination, x, y, working::to_code(p, s.w));
    return;
  }
  write_texel(destination, x, y, glow_blender_pixel(p, s, at(glow, x, y, w, h), 1.0f - saturate(lights_mask_level)));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_glowBlender_rows(const rows::Row& r, texture2d source, texture2d destination, texture2d frame,
                                    texture2d glow, bool mask_view, float lights_mask_level, float impact,
                                    float saturation, texture2d overscan_mask) {
  if (mask_view) {
    const texture2d inputs[3] = {source, overscan_mask, frame};
    return rows::map_at(r, inputs, destination, [&](const rows::Planes* in, unsigned i, unsigned) {
      return working::to_code(bloom_light(in[0][i], in[1][i], impact, saturation), in[2][i].w);
    });
  }
  const texture2d inputs[4] = {source, overscan_mask, frame, glow};
  const float keep = 1.0f - saturate(lights_mask_level);
  return rows::map_at(r, inputs, destination, [&](const rows::Planes* in, unsigned i, unsigned) {
    return glow_blender_pixel(bloom_light(in[0][i], in[1][i], impact, saturation), in[2][i], in[3][i], keep);
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_glowBlender, kernel_glowBlender_rows)
