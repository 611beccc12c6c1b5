// The printer's colour head with split toning, the film expand levels and the print
// saturation. Each reads and writes the working form (KVX code values over AP1,
// morvanta/kernels/working_space.h) and works on linear light; alpha passes unchanged and
// neutral settings return the input exactly.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/film_tones.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::sample;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
namespace working = morvanta::kernels::working;

namespace {

__device__ inline float3 scale3(float3 c, float3 g) { return make_float3(c.x * g.x, c.y * g.y, c.z * g.z); }

__device__ inline float4 mix_code(float4 a, float4 b, float t) {
  return make_float4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w);
}

}  // namespace

// Colour head: subtractive printer filters, each -1..1 in half stops: yellow takes blue
// light away (the print turns yellow), magenta green, cyan red; negative values add it.
// The filter gains are divided by their luminance raised to preserve_exposure (0..1), so at
// 1 a grey keeps its brightness and only its colour moves. With preserve_density 2 each
// pixel's code-value mean is kept as well (the filters move the colour, never the density).
// Split toning then tints by tone: shadows, midtones and highlights (each -0.8..0.8,
// positive warmer: red up and blue down by that many half stops), weighted by the
// degree-2 Bernstein weights of the pixel's tone t (film_tones.h): (1 - t)^2, 2t(1 - t), t^2.
// The result is mixed with the input by opacity times the mask's red channel, sampled
// over the frame (inside the film gate 1, outside 0; a 1 x 1 mask covers everything), and
// mask_blend (1.0) is how much the mask counts: mask weight = 1 - mask_blend (1 - mask).
extern "C" __global__ void kernel_color_head(texture2d source, texture2d destination, texture2d mask, float yellow,
                                             float magenta, float cyan, float mask_blend, float preserve_exposure,
                                             float tone_shadows, float tone_midtones, float tone_highlights,
                                             float opacity, int preserve_density) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  const bool filters = yellow != 0.0f || magenta != 0.0f || cyan != 0.0f;
  const bool toning = tone_shadows != 0.0f || tone_midtones != 0.0f || tone_highlights != 0.0f;
  const float u = (float(x) + 0.5f) / float(destination.width_), v = (float(y) + 0.5f) / float(destination.height_);
  const float m = fminf(fmaxf(sample(mask, u, v).x, 0.0f), 1.0f);
  const float weight = opacity * (1.0f - mask_blend * (1.0f - m));
  if ((!filters && !toning) || weight <= 0.0f) {
    write_texel(destination, x, y, in);
    return;
  }
  float3 l = working::to_linear(in);
  if (filters) {
    float3 g = make_float3(exp2f(-0.5f * cyan), exp2f(-0.5f * magenta), exp2f(-0.5f * yellow));
    const float norm = powf(working::luminance(g), preserve_exposure);
    g = make_float3(g.x / norm, g.y / norm, g.z / norm);
    l = scale3(l, g);
  }
  if (toning) {
    const float t = morvanta::kernels::tones::tone_position(in);
    const float k = tone_shadows * (1.0f - t) * (1.0f - t) + tone_midtones * 2.0f * t * (1.0f - t) +
                    tone_highlights * t * t;
    l = scale3(l, make_float3(exp2f(0.5f * k), 1.0f, exp2f(-0.5f * k)));
  }
  float4 out = working::to_code(l, in.w);
  if (preserve_density == 2) {
    const float shift = (in.x + in.y + in.z - out.x - out.y - out.z) / 3.0f;
    out = make_float4(out.x + shift, out.y + shift, out.z + shift, out.w);
  }
  write_texel(destination, x, y, mix_code(in, out, fminf(weight, 1.0f)));
}
MORVANTA_KERNEL(kernel_color_head)

// Film expand: a levels stretch of linear light, black point b and white point w in units
// of diffuse white (1.0): L' = (L - b) / (w - b), so b = 0 and w = 1 change nothing. Mode 0
// stretches each channel; mode 1 (luma) stretches the luminance and scales the colour by the
// same ratio, keeping its chroma. Impact mixes the stretched code values with the input.
extern "C" __global__ void kernel_film_expand(texture2d source, texture2d destination, float blacks, float whites,
                                              float impact, int mode) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  const float span = whites - blacks;
  if ((blacks == 0.0f && whites == 1.0f) || impact == 0.0f || fabsf(span) < 1.0e-4f) {
    write_texel(destination, x, y, in);
    return;
  }
  float3 l = working::to_linear(in);
  if (mode == 1) {
    const float lum = working::luminance(l);
    const float stretched = (lum - blacks) / span;
    const float ratio = fabsf(lum) > 1.0e-8f ? stretched / lum : 1.0f / span;
    l = make_float3(l.x * ratio, l.y * ratio, l.z * ratio);
  } else {
    l = make_float3((l.x - blacks) / span, (l.y - blacks) / span, (l.z - blacks) / span);
  }
  write_texel(destination, x, y, mix_code(in, working::to_code(l, in.w), impact));
}
MORVANTA_KERNEL(kernel_film_expand)

// Print saturation: the chroma of linear light about its luminance times saturation +
// offset (1 leaves the colour, 0 makes it grey). The chain passes an offset of 0.
extern "C" __global__ void kernel_film_saturation(texture2d source, texture2d destination, float offset,
                                                  float saturation) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  const float k = fmaxf(saturation + offset, 0.0f);
  if (k == 1.0f) {
    write_texel(destination, x, y, in);
    return;
  }
  const float3 l = working::to_linear(in);
  const float lum = working::luminance(l);
  const float3 out = make_float3(lum + (l.x - lum) * k, lum + (l.y - lum) * k, lum + (l.z - lum) * k);
  write_texel(destination, x, y, working::to_code(out, in.w));
}
MORVANTA_KERNEL(kernel_film_saturation)
