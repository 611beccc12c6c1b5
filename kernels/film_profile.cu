// Film and print profiles: a film stock's response held as three 3D LUTs, applied to the
// working form (KVX code values over AP1, morvanta/kernels/working_space.h), which they read
// and write.
//
// The tables of a profile package, all indexed by their input in 0..1:
//   LUT 0  working code -> the stock's dye densities, normalised to 0..1 (the exposure of each
//          dye layer through its characteristic curve, with the layers' interimage effects);
//   LUT 1  normalised densities -> working code: the stock seen without paper (base)
//          compensation, its base showing as a veil over the blacks;
//   LUT 2  the same with the base compensated: black stays black and grey stays neutral.
// The example packages of framework/src/profiles/ExampleStocks.cpp document one such model.
//
// Arguments besides the tables:
//   impact        0..1, mixes the profile's result with its input (working code);
//   iso_index     exposure offset in stops, applied in linear light before LUT 0, so the
//                 picture moves along the stock's curve (over- or underexposed film);
//   iso_weight    exp(-0.5 (2 iso)^2): the share of that offset's brightness change that stays
//                 in the result. A laboratory corrects clearly misexposed negatives with its
//                 printer lights: the remainder (1 - iso_weight) of grey's density shift is
//                 taken out again before the print-through, leaving the curve's toe and
//                 shoulder changes and little of the brightness change;
//   compression   a shoulder on the normalised densities above 0.7, scaled by its impact, that
//                 holds highlight detail a dense negative would block up;
//   compensate    picks LUT 2 instead of LUT 1.
// Alpha passes unchanged. With impact 0 the input comes back exactly.
#include "clut_common.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
using morvanta::kernels::write_texel;
namespace lut = morvanta::kernels::clut;
namespace working = morvanta::kernels::working;

namespace {

__device__ inline float shoulder(float d, float impact) {
  const float knee = 0.7f, span = 0.3f;
  if (d <= knee || impact <= 0.0f) return d;
  const float compressed = knee + span * tanhf((d - knee) / span);
  return d + (compressed - d) * impact;
}

__device__ inline float4 densities(const texture3d& lut0, float3 linear) {
  const float4 c = working::to_code(linear, 1.0f);
  return lut::lookup3d(lut0, c.x, c.y, c.z);
}

}  // namespace

extern "C" __global__ void kernel_morvanta_film_profile(texture2d source, texture2d destination, texture3d lut0,
                                                        texture3d lut1, texture3d lut2, float impact,
                                                        float iso_index, float iso_weight, bool compression,
                                                        float compression_impact, bool compensate) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  if (impact <= 0.0f) {
    write_texel(destination, x, y, in);
    return;
  }
  float4 d;
  if (iso_index == 0.0f) {
    d = lut::lookup3d(lut0, in.x, in.y, in.z);
  } else {
    const float gain = exp2f(iso_index);
    const float3 l = working::to_linear(in);
    d = densities(lut0, make_float3(l.x * gain, l.y * gain, l.z * gain));
    // Printer-light correction: grey's density shift, partly taken out again.
    const float grey = 0.18f;
    const float4 shifted = densities(lut0, make_float3(grey * gain, grey * gain, grey * gain));
    const float4 normal = densities(lut0, make_float3(grey, grey, grey));
    const float k = 1.0f - iso_weight;
    d = make_float4(d.x - k * (shifted.x - normal.x), d.y - k * (shifted.y - normal.y),
                    d.z - k * (shifted.z - normal.z), d.w);
  }
  if (compression) {
    d.x = shoulder(d.x, compression_impact);
    d.y = shoulder(d.y, compression_impact);
    d.z = shoulder(d.z, compression_impact);
  }
  const float4 out = lut::lookup3d(compensate ? lut2 : lut1, d.x, d.y, d.z);
  const float s = fminf(impact, 1.0f);
  write_texel(destination, x, y,
              make_float4(in.x + (out.x - in.x) * s, in.y + (out.y - in.y) * s, in.z + (out.z - in.z) * s, in.w));
}
MORVANTA_KERNEL(kernel_morvanta_film_profile)

// Normalisation for the profile tables, which take working code values in 0..1: a colour
// with a component outside that range is brought inside. With the flag false each component
// is clamped; with it set, the colour is pulled towards its own luminance code just far
// enough that every component fits, keeping its hue, and the luminance code is clamped
// first. Values inside 0..1 (all of ACEScct) pass unchanged.
extern "C" __global__ void kernel_morvanta_clut_normalize(texture2d source, texture2d destination, bool keep_hue) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  float4 c = read_texel_clamped(source, x, y);
  const bool inside = c.x >= 0.0f && c.x <= 1.0f && c.y >= 0.0f && c.y <= 1.0f && c.z >= 0.0f && c.z <= 1.0f;
  if (!inside) {
    if (keep_hue) {
      const float m = lut::clamp01(working::luminance(make_float3(c.x, c.y, c.z)));
      float t = 1.0f;
      const float v[3] = {c.x, c.y, c.z};
      for (int i = 0; i < 3; ++i) {
        if (v[i] > 1.0f && v[i] - m > 1.0e-9f) t = fminf(t, (1.0f - m) / (v[i] - m));
        if (v[i] < 0.0f && m - v[i] > 1.0e-9f) t = fminf(t, m / (m - v[i]));
      }
      c = make_float4(m + (c.x - m) * t, m + (c.y - m) * t, m + (c.z - m) * t, c.w);
    }
    c = make_float4(lut::clamp01(c.x), lut::clamp01(c.y), lut::clamp01(c.z), c.w);
  }
  write_texel(destination, x, y, c);
}
MORVANTA_KERNEL(kernel_morvanta_clut_normalize)
