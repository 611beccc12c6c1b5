// The edge of the number line where a frame enters the textures and leaves them: the rule
// for its values, and the ACEScct and AP0/AP1 conversions of the upload and download kernels
// (image_adaptors.cu); tools that hand the film processor a frame of their own apply it too.
//
// Where a frame enters, its values are settled once, per channel, so that no kernel of a
// chain meets a NaN or an infinity from the frame and nothing wraps or flips sign:
//   - NaN counts as 0;
//   - codes are held within +-65504: the half-float range, which the chain's stream transforms
//     carry at either quality ("Normal - fast" keeps half-float textures, "High - slow" float
//     ones, and both hold the same values); +Inf and anything above is held at 65504, -Inf and
//     anything below at -65504;
//   - AP0 light is held, in AP0 before the conversion and in AP1 after it, between -6214.67
//     (the light of code -65504) and 222.86 (code 1, the largest light the conversion
//     encodes). Holding the source channels first keeps a single out-of-range channel from
//     reaching the others through the matrix beyond what its held value implies: (+Inf, 0.18,
//     0.18) enters as (222.86, 0.18, 0.18) would, instead of as infinities and NaN;
//   - alpha is held within +-65504, NaN as 0.
// A frame within these bounds enters unchanged. Every test is a select, so the row routines
// stay vectorised.
//
// Included by device code and by host code (plain float arithmetic only).
#pragma once

#include "morvanta/kernels/working_space.h"

namespace morvanta::kernels::frame {

// ACES AP0 to AP1 and back (the published ACEScg conversion matrices).
__device__ __forceinline__ float3 ap0_to_ap1(float3 c) {
  return make_float3(1.4514393161f * c.x - 0.2365107469f * c.y - 0.2149285693f * c.z,
                     -0.0765537734f * c.x + 1.1762296998f * c.y - 0.0996759264f * c.z,
                     0.0083161484f * c.x - 0.0060324498f * c.y + 0.9977163014f * c.z);
}

__device__ __forceinline__ float3 ap1_to_ap0(float3 c) {
  return make_float3(0.6954522414f * c.x + 0.1406786965f * c.y + 0.1638690622f * c.z,
                     0.0447945634f * c.x + 0.8596711185f * c.y + 0.0955343182f * c.z,
                     -0.0055258826f * c.x + 0.0040252103f * c.y + 1.0015006723f * c.z);
}

// ACEScct: a linear toe below 2^-7, then log2 scaled into [0, 1] for the usual range.
constexpr float cct_a = 10.5402377416545f;
constexpr float cct_b = 0.0729055341958355f;
constexpr float cct_break_linear = 0.0078125f;
constexpr float cct_break_encoded = 0.155251141552511f;
constexpr float half_max = 65504.0f;

// What a frame may hold as it enters.
constexpr float code_limit = half_max;
constexpr float light_low = -6214.66748f;  // (-65504 - cct_b) / cct_a
constexpr float light_high = 222.860947f;  // 2^(17.52 - 9.72), code 1

// v within [low, high], NaN as 0: three selects.
__device__ __forceinline__ float held(float v, float low, float high) {
  const float a = v == v ? v : 0.0f;
  const float b = a < low ? low : a;
  return b > high ? high : b;
}

__device__ __forceinline__ float4 held_codes(float4 p) {
  return make_float4(held(p.x, -code_limit, code_limit), held(p.y, -code_limit, code_limit),
                     held(p.z, -code_limit, code_limit), held(p.w, -code_limit, code_limit));
}

// Finite: v - v is 0 for every finite v, NaN for NaN and the infinities.
__device__ __forceinline__ bool finite4(float4 p) {
  return ((p.x - p.x) == 0.0f) & ((p.y - p.y) == 0.0f) & ((p.z - p.z) == 0.0f) & ((p.w - p.w) == 0.0f);
}

// Light above 222.86 is encoded as code 1. Both sides are worked out and one chosen (a
// select, which vectorises on the CPU).
__device__ __forceinline__ float lin_to_cct(float v) {
#if defined(MORVANTA_CUDA_CPU)
  // Above the break v is positive and normal: only infinity and NaN need their own answer.
  const float log2v = v <= 3.40282347e38f ? morvanta::kernels::working::log2_reduced(v) : v;
#else
  const float log2v = morvanta::kernels::working::log2_of(v);
#endif
  const float log = fminf((log2v + 9.72f) / 17.52f, 1.0f);
  return v <= cct_break_linear ? cct_a * v + cct_b : log;
}

__device__ __forceinline__ float cct_to_lin(float v) {
  // Above the largest half value the decode is held there, as the encoding defines; NaN and
  // +Inf stay as they are, so that the download sees them.
  const float top = (log2f(half_max) + 9.72f) / 17.52f;
  const float e = v * 17.52f - 9.72f;
#if defined(MORVANTA_CUDA_CPU)
  // The power is chosen only for codes that give e within (-7, 16): it needs no edge cases,
  // and no clamp of e (its integer arithmetic is defined for every e, and the result of any
  // other e is discarded).
  const float power = morvanta::kernels::working::exp2_reduced(e);
#else
  const float power = morvanta::kernels::working::exp2_of(e);
#endif
  return v <= cct_break_encoded ? (v - cct_b) / cct_a : (v < top ? power : (v <= 3.40282347e38f ? half_max : v));
}

__device__ __forceinline__ float held_light(float v) { return held(v, light_low, light_high); }
__device__ __forceinline__ float held_code(float v) { return held(v, -code_limit, code_limit); }

// The codes of held AP0 light (from_ap0 after its holds; the row routines run the two steps
// as loops of their own). The AP1 light is held above by lin_to_cct (code 1) and below by its
// code (-65504, the code of light_low): a hold of the light itself there stops the row
// routines vectorising.
__device__ __forceinline__ float3 codes_of_held(float3 ap0) {
  const float3 c = ap0_to_ap1(ap0);
  return make_float3(fmaxf(lin_to_cct(c.x), -code_limit), fmaxf(lin_to_cct(c.y), -code_limit),
                     fmaxf(lin_to_cct(c.z), -code_limit));
}

__device__ __forceinline__ float4 from_ap0(float4 p) {
  const float3 c = codes_of_held(make_float3(held_light(p.x), held_light(p.y), held_light(p.z)));
  return make_float4(c.x, c.y, c.z, held_code(p.w));
}

__device__ __forceinline__ float4 to_ap0(float4 p) {
  const float3 c = ap1_to_ap0(make_float3(cct_to_lin(p.x), cct_to_lin(p.y), cct_to_lin(p.z)));
  return make_float4(c.x, c.y, c.z, p.w);
}

}  // namespace morvanta::kernels::frame
