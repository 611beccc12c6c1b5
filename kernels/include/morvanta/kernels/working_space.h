// The working form every chain runs in, and the display colours the system paints.
//
// Working space KVX2020: ACES AP1 primaries with the ACES white point (the primaries of the
// ACEScct frames the host hands us, so every colour of the AP1 gamut is representable with
// non-negative components and the trip from ACEScct and back is a per-channel curve), and the
// KVX log:
//     V = (log2(L) + 10) / 18                 for L > 2^-7
//     V = s L + t                             below, the tangent line at 2^-7
//         (s = 128 / (18 ln 2), t = 1/6 - 1 / (18 ln 2))
// 18% grey sits at 0.41811, scene-linear 1.0 at 0.55556, code 1.0 at L = 256 (above the
// 222.86 of ACEScct code 1) and code 0 at L = -0.0084331 (below ACEScct code 0, -0.0069).
// The line continues below code 0 and the log above code 1, so no value is lost.
//
// Display colours (zone colours, clipping marks, legends) are BT.709 signal values: a monitor
// shows scene-linear light converted to Rec.709 primaries through the BT.709 OETF.
// `display_to_working` encodes such a colour so that this view shows it exactly as given.
//
// Included by device code and by host code that checks it (plain float arithmetic only).
#pragma once

namespace morvanta::kernels::working {

constexpr float kvx_break = 0.0078125f;          // 2^-7, where the line meets the log
constexpr float kvx_slope = 10.2591647f;         // 128 / (18 ln 2)
constexpr float kvx_offset = 0.0865169422f;        // 1/6 - 1 / (18 ln 2)
constexpr float kvx_break_code = 0.166666672f;   // 1/6
constexpr float grey_code = 0.418114934f;        // code of 18% grey: (log2(0.18) + 10) / 18

// exp2, log2 and pow of the working form. On the GPU the hardware's; on the CPU inline series
// within 3e-7 relative (a library call per channel would cost more than the rest of a kernel):
// exp2 flushes results below 2^-126 to 0; log2 of 0 is -infinity, of a negative number NaN.
#if defined(MORVANTA_CUDA_CPU)
// Written with selects only, so that a row routine's loop over texels vectorises.
// 2^x for x in [-126, 128) (not NaN): x = n + f with n the nearest integer, found by adding
// 1.5 * 2^23 (the sum's low bits are x rounded), and 2^f = 1 + f q(f) on |f| <= 0.5 with q
// fitted at Chebyshev nodes (8e-8 relative); n stops at 127, where f may reach 1 (6e-6).
__device__ __forceinline__ float exp2_reduced(float x) {
  const float shifted = x + 12582912.0f;
  const int nearest = __float_as_int(shifted) - 0x4b400000;
  const int n = nearest < 127 ? nearest : 127;
  const float f = x - float(n);
  float q = 1.545316336e-04f;
  q = q * f + 1.339086331e-03f;
  q = q * f + 9.618083015e-03f;
  q = q * f + 5.550356954e-02f;
  q = q * f + 2.402265072e-01f;
  q = q * f + 6.931471825e-01f;
  return (1.0f + f * q) * __int_as_float((n + 127) << 23);
}

__device__ __forceinline__ float exp2_of(float x) {
  const float xc = x < -126.0f ? -126.0f : (x < 127.99f ? x : 127.99f);  // NaN gives 127.99
  const float r = exp2_reduced(xc);
  return x != x ? x : (x < -126.0f ? 0.0f : (x >= 128.0f ? __int_as_float(0x7f800000) : r));
}

// log2 x for positive, normal, finite x: x = 2^k m with m in [sqrt(1/2), sqrt(2)), found
// from the bits, and log2 m = 2 atanh(u) / ln 2 with u = (m - 1) / (m + 1), |u| <= 0.172: the
// odd series to u^11.
__device__ __forceinline__ float log2_reduced(float x) {
  // Unsigned arithmetic: the callers also pass other values, whose results they discard.
  const unsigned bits = __float_as_uint(x);
  const int k = int(bits - 0x3f3504f3u) >> 23;  // 0x3f3504f3: sqrt(1/2)
  const float m = __uint_as_float(bits - (unsigned(k) << 23));
  const float u = (m - 1.0f) / (m + 1.0f);
  const float u2 = u * u;
  float p = 1.0f / 11.0f;
  p = p * u2 + 1.0f / 9.0f;
  p = p * u2 + 1.0f / 7.0f;
  p = p * u2 + 1.0f / 5.0f;
  p = p * u2 + 1.0f / 3.0f;
  p = p * u2 + 1.0f;
  return float(k) + u * p * 2.88539008f;  // 2 / ln 2
}

__device__ __forceinline__ float log2_of(float x) {
  // Subnormals are scaled into the normal range first.
  const bool tiny = x > 0.0f && x < 1.17549435e-38f;
  const float r = log2_reduced(tiny ? x * 16777216.0f : x) - (tiny ? 24.0f : 0.0f);
  const float nan = __int_as_float(0x7fc00000);
  return x > 0.0f ? (x <= 3.40282347e38f ? r : x) : (x == 0.0f ? -__int_as_float(0x7f800000) : nan);
}

// a^b for positive normal a and results within the float range.
__device__ __forceinline__ float pow_of(float a, float b) { return exp2_of(b * log2_of(a)); }
#else
__device__ __forceinline__ float exp2_of(float x) { return exp2f(x); }
__device__ __forceinline__ float log2_of(float x) { return log2f(x); }
__device__ __forceinline__ float pow_of(float a, float b) { return powf(a, b); }
#endif

// The codes where a gain in light is a shift of the code, code(l g) = code(l) + log2(g) / 18:
// the log segment, below code_to_linear's clamp.
constexpr float log_segment_top = 7.5f;
__device__ __forceinline__ bool in_log_segment(float v) { return (v > kvx_break_code) & (v < log_segment_top); }
__device__ __forceinline__ float code_shift(float gain) { return log2_of(gain) / 18.0f; }

// Both sides are worked out and one is chosen: a select, which vectorises on the CPU.
__device__ __forceinline__ float linear_to_code(float l) {
  const float line = kvx_slope * l + kvx_offset;
#if defined(MORVANTA_CUDA_CPU)
  // Above the break l is positive and normal: only infinity and NaN need their own answer.
  const float log = l <= 3.40282347e38f ? (log2_reduced(l) + 10.0f) * (1.0f / 18.0f) : l;
#else
  const float log = (log2_of(l) + 10.0f) * (1.0f / 18.0f);
#endif
  return l <= kvx_break ? line : log;
}

// Codes above (127 + 10) / 18 decode to 2^127, so that finite codes give finite light; NaN
// stays NaN (a tool's arithmetic is the only source: frames enter without it).
__device__ __forceinline__ float code_to_linear(float v) {
  const float line = (v - kvx_offset) * (1.0f / kvx_slope);
  const float e = 18.0f * v - 10.0f;
#if defined(MORVANTA_CUDA_CPU)
  // Above the break e > -7: below it the line is chosen, so the power needs no edge cases.
  const float log = exp2_reduced(e < 127.0f ? (e > -8.0f ? e : -8.0f) : 127.0f);
#else
  const float log = exp2_of(e < 127.0f ? e : 127.0f);
#endif
  return v <= kvx_break_code ? line : (v == v ? log : v);
}

__device__ __forceinline__ float3 to_linear(float4 c) {
  return make_float3(code_to_linear(c.x), code_to_linear(c.y), code_to_linear(c.z));
}

__device__ __forceinline__ float4 to_code(float3 l, float alpha) {
  return make_float4(linear_to_code(l.x), linear_to_code(l.y), linear_to_code(l.z), alpha);
}

// Luminance Y of AP1 light (the Y row of the ACES AP1 to XYZ matrix), written so that a grey
// has exactly its own value: the three weights sum to 1.
constexpr float luma_r = 0.2722287168f;
constexpr float luma_b = 0.0536895174f;
__device__ __forceinline__ float luminance(float3 c) { return c.y + luma_r * (c.x - c.y) + luma_b * (c.z - c.y); }

// ITU-R BT.709 OETF, written as 1 + 1.099 (L^0.45 - 1) above the toe so that L = 1 gives
// exactly 1 (100 IRE); negative light maps through the toe line.
__device__ __forceinline__ float bt709_oetf(float l) {
  const float power = 1.0f + 1.099f * (pow_of(l, 0.45f) - 1.0f);
  return l < 0.018f ? 4.5f * l : power;
}

__device__ __forceinline__ float bt709_inverse_oetf(float v) {
  const float power = pow_of((v + 0.099f) * (1.0f / 1.099f), 1.0f / 0.45f);
  return v < 0.081f ? v * (1.0f / 4.5f) : power;
}

// The light at which the BT.709 signal passes v: bt709_oetf(l) > v exactly when l > the
// threshold, and bt709_oetf(l) < v when l is below it (the OETF rises, with a small step up
// where the toe meets the power law; a v within that step is passed at l = 0.018). Comparing
// light with it saves a power per texel.
__device__ __forceinline__ float bt709_threshold(float v) {
  return v < 0.081f ? v * (1.0f / 4.5f) : fmaxf(bt709_inverse_oetf(v), 0.018f);
}

// AP1 (ACES white) to Rec.709 (D65) linear light, Bradford-adapted, and back.
__device__ __forceinline__ float3 ap1_to_rec709(float3 c) {
  return make_float3(1.7050509927f * c.x - 0.6217921207f * c.y - 0.0832588720f * c.z,
                     -0.1302564175f * c.x + 1.1408047366f * c.y - 0.0105483191f * c.z,
                     -0.0240033568f * c.x - 0.1289689761f * c.y + 1.1529723329f * c.z);
}

__device__ __forceinline__ float3 rec709_to_ap1(float3 c) {
  return make_float3(0.6130974024f * c.x + 0.3395231462f * c.y + 0.0473794514f * c.z,
                     0.0701937225f * c.x + 0.9163538791f * c.y + 0.0134523985f * c.z,
                     0.0206155929f * c.x + 0.1095697729f * c.y + 0.8698146342f * c.z);
}

// A display colour (BT.709 signal, 0..1 per channel) as working-form code values.
__device__ __forceinline__ float3 display_to_working(float3 signal) {
  const float3 l = rec709_to_ap1(make_float3(bt709_inverse_oetf(signal.x), bt709_inverse_oetf(signal.y),
                                             bt709_inverse_oetf(signal.z)));
  return make_float3(linear_to_code(l.x), linear_to_code(l.y), linear_to_code(l.z));
}

// The exposure level of working-form light: the BT.709 signal of its luminance (1.0 = 100 IRE).
__device__ __forceinline__ float exposure_level(float4 c) { return bt709_oetf(luminance(to_linear(c))); }

}  // namespace morvanta::kernels::working
