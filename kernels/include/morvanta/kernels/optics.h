// Small helpers of the optical kernels (blur, CA reduction, halation, bloom, vignette):
// texel reads with the edges repeated and interpolated reads that treat float and half
// textures alike (half textures are point-sampled by the texture unit, so the interpolation
// is done here from texel reads).
#pragma once

#include "morvanta/kernels/device.h"

namespace morvanta::kernels::optics {

__device__ __forceinline__ int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

__device__ __forceinline__ float4 texel(const texture2d& t, int x, int y) {
  return read_texel(t, clamp_index(x, int(t.width_)), clamp_index(y, int(t.height_)));
}

__device__ __forceinline__ float4 add(float4 a, float4 b) { return make_float4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
__device__ __forceinline__ float4 scale(float4 a, float s) { return make_float4(a.x * s, a.y * s, a.z * s, a.w * s); }
__device__ __forceinline__ float4 mix(float4 a, float4 b, float t) { return add(a, scale(add(b, scale(a, -1.0f)), t)); }
__device__ __forceinline__ float3 add3(float3 a, float3 b) { return make_float3(a.x + b.x, a.y + b.y, a.z + b.z); }
__device__ __forceinline__ float3 scale3(float3 a, float s) { return make_float3(a.x * s, a.y * s, a.z * s); }

__device__ __forceinline__ float saturate(float v) { return fminf(fmaxf(v, 0.0f), 1.0f); }

// Both forms are worked out and one chosen (a select, which vectorises on the CPU): without a
// rising edge the step itself.
__device__ __forceinline__ float smoothstep(float e0, float e1, float v) {
  const float t = saturate((v - e0) / (e1 - e0));
  const float smooth = t * t * (3.0f - 2.0f * t);
  const float step = v < e0 ? 0.0f : 1.0f;
#if defined(MORVANTA_CUDA_CPU)
  // The same choice by bits: g++ does not vectorise a select on a condition that is the same
  // for the whole loop.
  const unsigned rising = e1 > e0 ? 0xffffffffu : 0u;
  return __uint_as_float((__float_as_uint(smooth) & rising) | (__float_as_uint(step) & ~rising));
#else
  return e1 > e0 ? smooth : step;
#endif
}

// Bilinear read at texel coordinates (texel centres at integers), edges repeated.
__device__ __forceinline__ float4 bilinear(const texture2d& t, float px, float py) {
  const float fx = floorf(px), fy = floorf(py);
  const int x0 = int(fx), y0 = int(fy);
  const float ax = px - fx, ay = py - fy;
  const float4 top = mix(texel(t, x0, y0), texel(t, x0 + 1, y0), ax);
  const float4 bottom = mix(texel(t, x0, y0 + 1), texel(t, x0 + 1, y0 + 1), ax);
  return mix(top, bottom, ay);
}

// Texture t read at the place of texel (x, y) of a width x height image covering the same
// picture (bilinear when the sizes differ, the texel itself when they are equal).
__device__ __forceinline__ float4 at(const texture2d& t, int x, int y, int width, int height) {
  if (int(t.width_) == width && int(t.height_) == height) return read_texel(t, x, y);
  const float px = (float(x) + 0.5f) * float(t.width_) / float(width) - 0.5f;
  const float py = (float(y) + 0.5f) * float(t.height_) / float(height) - 0.5f;
  return bilinear(t, px, py);
}

}  // namespace morvanta::kernels::optics
