// The printer's colour head with split toning, the film expand levels and the print
// saturation. Each reads and writes the working form (KVX code values over AP1,
// morvanta/kernels/working_space.h) and works on linear light; alpha passes unchanged and
// neutral settings return the input exactly.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/film_tones.h"
#include "morvanta/kernels/rows_film.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::sample;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
namespace working = morvanta::kernels::working;

namespace {

__device__ __forceinline__ float3 scale3(float3 c, float3 g) { return make_float3(c.x * g.x, c.y * g.y, c.z * g.z); }

__device__ __forceinline__ float4 mix_code(float4 a, float4 b, float t) {
  return make_float4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w);
}

// The colour head's filter gains, one set per launch.
__device__ __forceinline__ float3 head_gains(float yellow, float magenta, float cyan, float preserve_exposure) {
  const float3 g = make_float3(exp2f(-0.5f * cyan), exp2f(-0.5f * magenta), exp2f(-0.5f * yellow));
  const float norm = powf(working::luminance(g), preserve_exposure);
  return make_float3(g.x / norm, g.y / norm, g.z / norm);
}

struct HeadParams {
  float3 gains;  // (1, 1, 1) without filters
  float tone_shadows, tone_midtones, tone_highlights;
  float opacity, mask_blend;
};


// The toning's stops at input `in`: red moves up by half of them, blue down by half.
__device__ __forceinline__ float tone_stops(const HeadParams& p, float4 in) {
  const float t = morvanta::kernels::tones::tone_position(in);
  return p.tone_shadows * (1.0f - t) * (1.0f - t) + p.tone_midtones * 2.0f * t * (1.0f - t) +
         p.tone_highlights * t * t;
}

// The colour head's result `out` for input `in` with the density kept (Keep) and mixed by the
// mask value m (0..1).
template <bool Keep>
__device__ __forceinline__ float4 head_finish(const HeadParams& p, float4 in, float4 out, float m) {
  const float weight = p.opacity * (1.0f - p.mask_blend * (1.0f - m));
  if (Keep) {
    const float shift = (in.x + in.y + in.z - out.x - out.y - out.z) / 3.0f;
    out = make_float4(out.x + shift, out.y + shift, out.z + shift, out.w);
  }
  const float4 mixed = mix_code(in, out, fminf(weight, 1.0f));
  const bool off = weight <= 0.0f;
  return make_float4(off ? in.x : mixed.x, off ? in.y : mixed.y, off ? in.z : mixed.z, in.w);
}

// A colour head texel with mask value m (0..1), for the given toning and preserve-density
// switches (template arguments, so that no select of the CPU's row loop hangs on a flag).
template <bool Toning, bool Keep>
__device__ __forceinline__ float4 head_pixel(const HeadParams& p, float4 in, float m) {
  float3 l = working::to_linear(in);
  l = scale3(l, p.gains);
  if (Toning) {
    const float k = tone_stops(p, in);
    l = scale3(l, make_float3(working::exp2_of(0.5f * k), 1.0f, working::exp2_of(-0.5f * k)));
  }
  return head_finish<Keep>(p, in, working::to_code(l, in.w), m);
}

// head_pixel for the switches of a launch.
__device__ __forceinline__ float4 head_pixel(const HeadParams& p, bool toning, bool keep, float4 in, float m) {
  if (toning) return keep ? head_pixel<true, true>(p, in, m) : head_pixel<true, false>(p, in, m);
  return keep ? head_pixel<false, true>(p, in, m) : head_pixel<false, false>(p, in, m);
}

// Film expand of one texel (the neutral settings are handled by the caller); Luma picks mode 1.
template <bool Luma>
__device__ __forceinline__ float4 expand_pixel(float4 in, float blacks, float span, float impact) {
  float3 l = working::to_linear(in);
  if (Luma) {
    const float lum = working::luminance(l);
    const float stretched = (lum - blacks) / span;
    const float ratio = fabsf(lum) > 1.0e-8f ? stretched / lum : 1.0f / span;
    l = make_float3(l.x * ratio, l.y * ratio, l.z * ratio);
  } else {
    l = make_float3((l.x - blacks) / span, (l.y - blacks) / span, (l.z - blacks) / span);
  }
  return mix_code(in, working::to_code(l, in.w), impact);
}

__device__ __forceinline__ bool expand_neutral(float blacks, float whites, float impact) {
  return (blacks == 0.0f && whites == 1.0f) || impact == 0.0f || fabsf(whites - blacks) < 1.0e-4f;
}

__device__ __forceinline__ float4 saturation_pixel(float4 in, float k) {
  const float3 l = working::to_linear(in);
  const float lum = working::luminance(l);
  const float3 out = make_float3(lum + (l.x - lum) * k, lum + (l.y - lum) * k, lum + (l.z - lum) * k);
  return working::to_code(out, in.w);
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
  if (!filters && !toning) {
    write_texel(destination, x, y, in);
    return;
  }
  const float u = (float(x) + 0.5f) / float(destination.width_), v = (float(y) + 0.5f) / float(destination.height_);
  const float m = fminf(fmaxf(sample(mask, u, v).x, 0.0f), 1.0f);
  const HeadParams p{filters ? head_gains(yellow, magenta, cyan, preserve_exposure) : make_float3(1.0f, 1.0f, 1.0f),
                     tone_shadows, tone_midtones, tone_highlights, opacity, mask_blend};
  write_texel(destination, x, y, head_pixel(p, toning, preserve_density == 2, in, m));
}

// Film expand: a levels stretch of linear light, black point b and white point w in units
// of diffuse white (1.0): L' = (L - b) / (w - b), so b = 0 and w = 1 change nothing. Mode 0
// stretches each channel; mode 1 (luma) stretches the luminance and scales the colour by the
// same ratio, keeping its chroma. Impact mixes the stretched code values with the input.
extern "C" __global__ void kernel_film_expand(texture2d source, texture2d destination, float blacks, float whites,
                                              float impact, int mode) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  if (expand_neutral(blacks, whites, impact)) {
    write_texel(destination, x, y, in);
    return;
  }
  const float span = whites - blacks;
  write_texel(destination, x, y,
              mode == 1 ? expand_pixel<true>(in, blacks, span, impact) : expand_pixel<false>(in, blacks, span, impact));
}

// Print saturation: the chroma of linear light about its luminance times saturation +
// offset (1 leaves the colour, 0 makes it grey). The chain passes an offset of 0.
extern "C" __global__ void kernel_film_saturation(texture2d source, texture2d destination, float offset,
                                                  float saturation) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  const float k = fmaxf(saturation + offset, 0.0f);
  write_texel(destination, x, y, k == 1.0f ? in : saturation_pixel(in, k));
}

#if defined(MORVANTA_CUDA_CPU)
namespace rows = morvanta::kernels::rows;

static bool copy_rows(const rows::Row& r, const texture2d& source, const texture2d& destination) {
  return rows::chunks(r, source, destination, [](float4*, unsigned, unsigned) {});
}

// The gains are worked out once per row; a mask that reads the same everywhere (the 1 x 1
// placeholder) once as well, any other one texel by texel.
static bool kernel_color_head_rows(const rows::Row& r, texture2d source, texture2d destination, texture2d mask,
                                   float yellow, float magenta, float cyan, float mask_blend, float preserve_exposure,
                                   float tone_shadows, float tone_midtones, float tone_highlights, float opacity,
                                   int preserve_density) {
  const bool filters = yellow != 0.0f || magenta != 0.0f || cyan != 0.0f;
  const bool toning = tone_shadows != 0.0f || tone_midtones != 0.0f || tone_highlights != 0.0f;
  if (!filters && !toning) return copy_rows(r, source, destination);
  const HeadParams p{filters ? head_gains(yellow, magenta, cyan, preserve_exposure) : make_float3(1.0f, 1.0f, 1.0f),
                     tone_shadows, tone_midtones, tone_highlights, opacity, mask_blend};
  const bool keep = preserve_density == 2;
  float m;
  if (rows::uniform_mask(mask, m)) {
    // In the log segment a gain is a shift of the code (working::in_log_segment). A chunk whose
    // codes stay in that segment on both sides (as most of a picture does) takes the shift; any
    // other chunk the whole trip through light.
    const float3 shift = make_float3(working::code_shift(p.gains.x), working::code_shift(p.gains.y),
                                     working::code_shift(p.gains.z));
    auto uniform = [&](auto toning, auto keep) {
      constexpr bool Toning = decltype(toning)::value, Keep = decltype(keep)::value;
      return rows::map_planes(r, source, destination, [&](float* red, float* green, float* blue, float* alpha,
                                                          unsigned n) {
        alignas(32) float out[3][rows::chunk];
        int outside = 0;
        const float lo = working::kvx_break_code;
        for (unsigned i = 0; i < n; ++i) {
          const float4 in = make_float4(red[i], green[i], blue[i], alpha[i]);
          const float k = Toning ? tone_stops(p, in) * (0.5f / 18.0f) : 0.0f;
          const float4 o = make_float4(in.x + (shift.x + k), in.y + shift.y, in.z + (shift.z - k), in.w);
          outside |= int(!(working::in_log_segment(in.x) & working::in_log_segment(in.y) &
                           working::in_log_segment(in.z) & (o.x > lo) & (o.y > lo) & (o.z > lo)));
          const float4 f = head_finish<Keep>(p, in, o, m);
          out[0][i] = f.x;
          out[1][i] = f.y;
          out[2][i] = f.z;
        }
        if (outside) {
          for (unsigned i = 0; i < n; ++i) {
            const float4 f = head_pixel<Toning, Keep>(p, make_float4(red[i], green[i], blue[i], alpha[i]), m);
            red[i] = f.x;
            green[i] = f.y;
            blue[i] = f.z;
          }
          return;
        }
        for (unsigned i = 0; i < n; ++i) {
          red[i] = out[0][i];
          green[i] = out[1][i];
          blue[i] = out[2][i];
        }
      });
    };
    using yes = std::true_type;
    using no = std::false_type;
    if (toning) return keep ? uniform(yes{}, yes{}) : uniform(yes{}, no{});
    return keep ? uniform(no{}, yes{}) : uniform(no{}, no{});
  }
  const float w = float(destination.width_), v = (float(r.y) + 0.5f) / float(destination.height_);
  return rows::map<false>(r, source, destination, [&](float4 in, unsigned x, unsigned) {
    const float u = (float(x) + 0.5f) / w;
    return head_pixel(p, toning, keep, in, fminf(fmaxf(sample(mask, u, v).x, 0.0f), 1.0f));
  });
}

static bool kernel_film_expand_rows(const rows::Row& r, texture2d source, texture2d destination, float blacks,
                                    float whites, float impact, int mode) {
  if (expand_neutral(blacks, whites, impact)) return copy_rows(r, source, destination);
  const float span = whites - blacks;
  if (mode == 1)
    return rows::map(r, source, destination,
                     [&](float4 in, unsigned, unsigned) { return expand_pixel<true>(in, blacks, span, impact); });
  return rows::map(r, source, destination,
                   [&](float4 in, unsigned, unsigned) { return expand_pixel<false>(in, blacks, span, impact); });
}

static bool kernel_film_saturation_rows(const rows::Row& r, texture2d source, texture2d destination, float offset,
                                        float saturation) {
  const float k = fmaxf(saturation + offset, 0.0f);
  if (k == 1.0f) return copy_rows(r, source, destination);
  return rows::map(r, source, destination, [&](float4 in, unsigned, unsigned) { return saturation_pixel(in, k); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_color_head, kernel_color_head_rows)
MORVANTA_KERNEL_ROWS(kernel_film_expand, kernel_film_expand_rows)
MORVANTA_KERNEL_ROWS(kernel_film_saturation, kernel_film_saturation_rows)
