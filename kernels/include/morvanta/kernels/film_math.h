// The working form's decoding and encoding (working_space.h's code_to_linear and
// linear_to_code) for the film-look kernels, which run them three times per texel each way.
// On the GPU they are the working form's own. On the CPU the same curves with the exp2 and
// log2 cut down to what each segment needs: the log segment's exp2 argument is already bounded
// by code_to_linear, and linear_to_code takes the log only of light above the break, so the
// series need no handling of zero, negative or subnormal arguments, and no clamps.
#pragma once

#include "morvanta/kernels/working_space.h"

namespace morvanta::kernels::film {

#if defined(MORVANTA_CUDA_CPU)
// 2^e for e in [-7, 127] (NaN gives garbage, discarded by the caller's select); outside that
// range garbage too, never a trap. Within 3e-7 relative, as the working form's.
__device__ __forceinline__ float exp2_bounded(float e) {
  const float magic = 12582912.0f;  // 1.5 * 2^23: the sum's low bits hold e rounded to nearest
  const float shifted = e + magic;
  const float f = e - (shifted - magic);  // |f| <= 0.5
  const unsigned n = __float_as_uint(shifted) - __float_as_uint(magic);
  // Taylor series of 2^f = e^(f ln 2) to f^7 (|f ln 2| <= 0.35: the next term is below 4e-9).
  float p = 1.52527338e-5f;
  p = p * f + 1.54035304e-4f;
  p = p * f + 1.33335581e-3f;
  p = p * f + 9.61812911e-3f;
  p = p * f + 5.55041087e-2f;
  p = p * f + 2.40226507e-1f;
  p = p * f + 6.93147181e-1f;
  p = p * f + 1.0f;
  return p * __uint_as_float((n + 127u) << 23);
}

// log2 x for positive normal x; +infinity and NaN come back as they are. Garbage (never a
// trap) for zero, negative or subnormal x, which the caller does not use.
__device__ __forceinline__ float log2_normal(float x) {
  const unsigned bits = __float_as_uint(x);
  const int e = int((bits >> 23) & 0xffu) - 127;
  const float m = __uint_as_float((bits & 0x007fffffu) | 0x3f800000u);  // [1, 2)
  const bool high = m > 1.41421356f;
  const float mm = high ? m * 0.5f : m;
  // log2 m = 2 atanh(u) / ln 2 with u = (m - 1) / (m + 1), |u| <= 0.172: odd series to u^9
  // (the next term is below 2e-9).
  const float u = (mm - 1.0f) / (mm + 1.0f);
  const float u2 = u * u;
  float p = 1.0f / 9.0f;
  p = p * u2 + 1.0f / 7.0f;
  p = p * u2 + 1.0f / 5.0f;
  p = p * u2 + 1.0f / 3.0f;
  p = p * u2 + 1.0f;
  const float r = float(e + (high ? 1 : 0)) + u * p * 2.88539008f;  // 2 / ln 2
  return x <= 3.40282347e38f ? r : x;
}

__device__ __forceinline__ float code_to_linear(float v) {
  const float line = (v - working::kvx_offset) * (1.0f / working::kvx_slope);
  const float e = 18.0f * v - 10.0f;
  const float log = exp2_bounded(e < 127.0f ? e : 127.0f);  // NaN gives 2^127, as the working form's
  return v <= working::kvx_break_code ? line : log;
}

__device__ __forceinline__ float linear_to_code(float l) {
  const float line = working::kvx_slope * l + working::kvx_offset;
  const float log = (log2_normal(l) + 10.0f) * (1.0f / 18.0f);
  return l <= working::kvx_break ? line : log;
}

// tanh y for y >= 0 (NaN for NaN), within 1e-7 absolute: 1 - 2 / (e^2y + 1), without a
// library call. Beyond y = 9 tanh is 1 in float.
__device__ __forceinline__ float tanh_positive(float y) {
  const float c = y < 9.0f ? y : 9.0f;
  const float e = exp2_bounded(c * 2.88539008f);  // e^2y: 2 / ln 2
  const float t = 1.0f - 2.0f / (e + 1.0f);
  return y != y ? y : t;
}
#else
__device__ __forceinline__ float tanh_positive(float y) { return tanhf(y); }
__device__ __forceinline__ float code_to_linear(float v) { return working::code_to_linear(v); }
__device__ __forceinline__ float linear_to_code(float l) { return working::linear_to_code(l); }
#endif

__device__ __forceinline__ float3 to_linear(float4 c) {
  return make_float3(code_to_linear(c.x), code_to_linear(c.y), code_to_linear(c.z));
}

__device__ __forceinline__ float4 to_code(float3 l, float alpha) {
  return make_float4(linear_to_code(l.x), linear_to_code(l.y), linear_to_code(l.z), alpha);
}

}  // namespace morvanta::kernels::film
