// Input conditioning at the head of the film-look chain: source boost, camera profile, white
// balance and film compression.
//
// These kernels run between the chain's stream transforms, on the picture in the working
// form of KVX2020 (working_space.h: AP1 primaries, the KVX log), the encoding the input
// spaces of this edition convert into. Operations on light (exposure, white balance,
// compression) decode to scene-linear AP1, work there and encode again;
// operations on the look of the curve (contrast, midtones, colour contrast) work on the log
// values. Alpha always passes unchanged. With neutral settings (no exposure, developer off,
// white balance 0, no compression) every kernel returns its input exactly.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows.h"
#include "morvanta/kernels/rows_half_tables.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::sample;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
using morvanta::kernels::write_texel;

namespace {

namespace working = morvanta::kernels::working;

__device__ inline float3 decode(float4 c) { return working::to_linear(c); }
__device__ inline float4 encode(float3 l, float alpha) { return working::to_code(l, alpha); }
__device__ inline float luminance(float3 c) { return working::luminance(c); }

// Working code value of 18% grey, the pivot of the contrast.
constexpr float working_grey = working::grey_code;

}  // namespace

// Source boost.
//  - exposure: compensation in stops, linear light times 2^stops;
//  - developer (only while its flag is set):
//    contrast (-1..1): slope 1 + contrast about 18% grey on the log values;
//    midtone point (-0.5..0.5): lifts (or lowers) the middle of the log range by
//      midtone x 0.5 x 4v(1 - v), leaving black and the top of the range where they are;
//    colour contrast (0..1, 1 neutral): scales each channel's distance from the log
//      luminance, 0 leaves grey;
//    colour boost (-1..1): in linear light, a saturation change that acts most on muted
//      colours: chroma times 1 + boost x (1 - s), s the pixel's saturation (max - min) / max.
namespace {

// The developer's operations on the log values (contrast, midtone point, colour contrast) of
// code values c: the first two on each channel alone, the last across them.
__device__ __forceinline__ float develop_tone(float v, float contrast, float midtone) {
  const float slope = 1.0f + contrast;
  float t = working_grey + (v - working_grey) * slope;
  const float u = fminf(fmaxf(t, 0.0f), 1.0f);
  t += midtone * 0.5f * 4.0f * u * (1.0f - u);
  return t;
}

__device__ __forceinline__ float4 develop_color(float4 c, float color_contrast) {
  float v[3] = {c.x, c.y, c.z};
  const float lum = luminance(make_float3(v[0], v[1], v[2]));
  for (int i = 0; i < 3; ++i) v[i] = lum + (v[i] - lum) * color_contrast;
  return make_float4(v[0], v[1], v[2], c.w);
}

__device__ __forceinline__ float4 develop(float4 c, float contrast, float midtone, float color_contrast) {
  return develop_color(make_float4(develop_tone(c.x, contrast, midtone), develop_tone(c.y, contrast, midtone),
                                   develop_tone(c.z, contrast, midtone), c.w),
                       color_contrast);
}

// Source boost of one texel, for settings that change the picture (exposure != 0 or developer).
__device__ __forceinline__ float4 source_boost_pixel(float4 in, float gain, float contrast, float midtone,
                                                     float color_contrast, float color_boost, bool developer) {
  float3 l = decode(in);
  l = make_float3(l.x * gain, l.y * gain, l.z * gain);
  if (!developer) return encode(l, in.w);

  if (color_boost != 0.0f) {
    const float top = fmaxf(l.x, fmaxf(l.y, l.z));
    const float bottom = fminf(l.x, fminf(l.y, l.z));
    const float s = top > 0.0f ? fminf(fmaxf((top - bottom) / top, 0.0f), 1.0f) : 0.0f;
    const float k = 1.0f + color_boost * (1.0f - s);
    const float lum = luminance(l);
    l = make_float3(lum + (l.x - lum) * k, lum + (l.y - lum) * k, lum + (l.z - lum) * k);
  }
  return develop(encode(l, in.w), contrast, midtone, color_contrast);
}

}  // namespace

extern "C" __global__ void kernel_morvanta_source_boost(texture2d source, texture2d destination,
                                                        float exposure, float contrast, float midtone,
                                                        float color_contrast, float color_boost, bool developer) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  if (exposure == 0.0f && !developer) {
    write_texel(destination, x, y, in);
    return;
  }
  write_texel(destination, x, y,
              source_boost_pixel(in, exp2f(exposure), contrast, midtone, color_contrast, color_boost, developer));
}

#if defined(MORVANTA_CUDA_CPU)
namespace {

namespace rows = morvanta::kernels::rows;
#if defined(__F16C__) && defined(__AVX__)
using rows::HalfTables;
using rows::half_tables;
using rows::look_up;
inline std::uint32_t bits_of(float v) { return __float_as_uint(v); }
#endif

// In the log segment a gain is a shift of the code (working::in_log_segment). A chunk whose
// codes stay inside that segment on both sides, as most of a picture does, is shifted; false
// leaves any other chunk as it was, for the whole trip through light.
__attribute__((always_inline)) inline bool shifted_in_log_segment(float* red, float* green, float* blue, unsigned n,
                                                                  float3 shift) {
  using working::in_log_segment;
  int outside = 0;
  for (unsigned i = 0; i < n; ++i) {
    const float r = red[i], g = green[i], b = blue[i];
    outside |= int(!(in_log_segment(r) & in_log_segment(g) & in_log_segment(b) & in_log_segment(r + shift.x) &
                     in_log_segment(g + shift.y) & in_log_segment(b + shift.z)));
  }
  if (outside) return false;
  for (unsigned i = 0; i < n; ++i) {
    red[i] += shift.x;
    green[i] += shift.y;
    blue[i] += shift.z;
  }
  return true;
}

#if defined(__F16C__) && defined(__AVX__)
// A gain per channel on a half-float source, the texels left interleaved (two to a vector):
// shifted_in_log_segment's choice for each chunk, and each channel of a chunk that is not
// shifted from its table (red, green, blue), the values' half bits converted back exactly.
bool gain_rows_from_half(const rows::Row& r, const texture2d& source, const texture2d& destination, float3 shift,
                         const float* const table[3]) {
  const __m256 bottom = _mm256_set1_ps(working::kvx_break_code), top = _mm256_set1_ps(working::log_segment_top);
  const __m256 shifts = _mm256_setr_ps(shift.x, shift.y, shift.z, 0.0f, shift.x, shift.y, shift.z, 0.0f);
  auto inside = [&](__m256 v) __attribute__((always_inline)) {
    return _mm256_and_ps(_mm256_cmp_ps(v, bottom, _CMP_GT_OQ), _mm256_cmp_ps(v, top, _CMP_LT_OQ));
  };
  return rows::chunks(r, source, destination, [&](float4* buf, unsigned n, unsigned) {
    float* f = reinterpret_cast<float*>(buf);
    const unsigned pairs = n / 2;
    int colours = 0x77;  // the colour lanes of both texels
    for (unsigned i = 0; i < pairs; ++i) {
      const __m256 v = _mm256_load_ps(f + 8 * i);
      colours &= _mm256_movemask_ps(_mm256_and_ps(inside(v), inside(_mm256_add_ps(v, shifts))));
    }
    if (n % 2) {
      using working::in_log_segment;
      const float4 c = buf[n - 1];
      if (!(in_log_segment(c.x) & in_log_segment(c.y) & in_log_segment(c.z) & in_log_segment(c.x + shift.x) &
            in_log_segment(c.y + shift.y) & in_log_segment(c.z + shift.z)))
        colours = 0;
    }
    if (colours == 0x77) {
      for (unsigned i = 0; i < pairs; ++i) {  // alpha as it was (alpha + 0 would turn -0 into +0)
        const __m256 v = _mm256_load_ps(f + 8 * i);
        _mm256_store_ps(f + 8 * i, _mm256_blend_ps(_mm256_add_ps(v, shifts), v, 0x88));
      }
      if (n % 2) {
        buf[n - 1].x += shift.x;
        buf[n - 1].y += shift.y;
        buf[n - 1].z += shift.z;
      }
      return;
    }
    for (unsigned i = 0; i < pairs; ++i) {
      alignas(16) std::uint16_t bits[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(bits),
                      _mm256_cvtps_ph(_mm256_load_ps(f + 8 * i), _MM_FROUND_TO_NEAREST_INT));
      float* t = f + 8 * i;
      t[0] = table[0][bits[0]];
      t[1] = table[1][bits[1]];
      t[2] = table[2][bits[2]];
      t[4] = table[0][bits[4]];
      t[5] = table[1][bits[5]];
      t[6] = table[2][bits[6]];
    }
    if (n % 2) {
      float4& c = buf[n - 1];
      c.x = table[0][_cvtss_sh(c.x, _MM_FROUND_TO_NEAREST_INT)];
      c.y = table[1][_cvtss_sh(c.y, _MM_FROUND_TO_NEAREST_INT)];
      c.z = table[2][_cvtss_sh(c.z, _MM_FROUND_TO_NEAREST_INT)];
    }
  });
}
#endif

}  // namespace

// The settings are the same for every texel: each combination gets its own loop. Without
// colour boost the exposure is a gain on every channel: a shift of the code where the chunk
// allows it.
static bool kernel_morvanta_source_boost_rows(const rows::Row& r, texture2d source, texture2d destination,
                                              float exposure, float contrast, float midtone, float color_contrast,
                                              float color_boost, bool developer) {
  if (exposure == 0.0f && !developer) return rows::chunks(r, source, destination, [](float4*, unsigned, unsigned) {});
  const float gain = exp2f(exposure);
  if (color_boost != 0.0f && developer)
    return rows::map(r, source, destination, [=](float4 in, unsigned, unsigned) {
      return source_boost_pixel(in, gain, contrast, midtone, color_contrast, color_boost, true);
    });
  const float stops = exposure / 18.0f;
  const float3 shift = make_float3(stops, stops, stops);
#if defined(__F16C__) && defined(__AVX__)
  // From a half-float source, a chunk that is not shifted takes each channel's light trip and
  // the developer's tones from a table (the same for the three channels).
  std::shared_ptr<const HalfTables> tables;
  if (source.is_half)
    tables = half_tables({developer ? 2u : 1u, bits_of(gain), developer ? bits_of(contrast) : 0u, developer ? bits_of(midtone) : 0u},
                         [&](const float* x, float* red, float* green, float* blue, unsigned n) {
                           for (unsigned i = 0; i < n; ++i) {
                             float v = source_boost_pixel(make_float4(x[i], x[i], x[i], 0.0f), gain, 0.0f, 0.0f, 1.0f,
                                                          0.0f, false).x;
                             if (developer) v = develop_tone(v, contrast, midtone);
                             red[i] = green[i] = blue[i] = v;
                           }
                         });
  if (tables && !developer) {
    const float* const table[3] = {tables->channel(0), tables->channel(0), tables->channel(0)};
    return gain_rows_from_half(r, source, destination, shift, table);
  }
#endif
  return rows::map_planes(r, source, destination, [&](float* red, float* green, float* blue, float* alpha, unsigned n) {
    if (!shifted_in_log_segment(red, green, blue, n, shift)) {
#if defined(__F16C__) && defined(__AVX__)
      if (tables) {
        look_up(red, n, tables->channel(0));
        look_up(green, n, tables->channel(0));
        look_up(blue, n, tables->channel(0));
        for (unsigned i = 0; i < n; ++i) {
          const float4 o = develop_color(make_float4(red[i], green[i], blue[i], alpha[i]), color_contrast);
          red[i] = o.x;
          green[i] = o.y;
          blue[i] = o.z;
        }
        return;
      }
#endif
      for (unsigned i = 0; i < n; ++i) {
        const float4 o = source_boost_pixel(make_float4(red[i], green[i], blue[i], alpha[i]), gain, 0.0f, 0.0f, 1.0f,
                                            0.0f, false);
        red[i] = o.x;
        green[i] = o.y;
        blue[i] = o.z;
      }
    }
    if (!developer) return;
    for (unsigned i = 0; i < n; ++i) {
      const float4 o = develop(make_float4(red[i], green[i], blue[i], alpha[i]), contrast, midtone, color_contrast);
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
    }
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_source_boost, kernel_morvanta_source_boost_rows)

// Camera profile: the 3D LUT (N x N x N, indexed by the working values) applied with
// trilinear filtering between its entries; coordinates outside 0..1 clamp to the cube.
extern "C" __global__ void kernel_morvanta_camera_profile(texture2d source, texture2d destination,
                                                          texture3d lut) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  const float n = float(lut.width_);
  auto coord = [n](float v) {
    const float c = fminf(fmaxf(v, 0.0f), 1.0f);
    return (c * (n - 1.0f) + 0.5f) / n;
  };
  const float4 out = sample(lut, coord(in.x), coord(in.y), coord(in.z));
  write_texel(destination, x, y, make_float4(out.x, out.y, out.z, in.w));
}
MORVANTA_KERNEL(kernel_morvanta_camera_profile)

// White balance: a diagonal (von Kries) scaling of linear AP1. Temperature (-0.8..0.8)
// warms with red up and blue down by the same number of stops; tint (-0.8..0.8) moves
// towards magenta with green down by that many stops and red and blue up by half as many.
// The three gains are divided by their luminance, so a neutral grey keeps its
// luminance and only its colour moves.
namespace {

// The channel gains of a white balance, normalised so that luminance is kept.
__device__ __forceinline__ float3 white_balance_gains(float temperature, float tint) {
  const float3 g = make_float3(exp2f(temperature + 0.5f * tint), exp2f(-tint), exp2f(-temperature + 0.5f * tint));
  const float norm = luminance(g);
  return make_float3(g.x / norm, g.y / norm, g.z / norm);
}

__device__ __forceinline__ float4 white_balance_pixel(float4 in, float3 g) {
  const float3 l = decode(in);
  return encode(make_float3(l.x * g.x, l.y * g.y, l.z * g.z), in.w);
}

}  // namespace

extern "C" __global__ void kernel_white_balance(texture2d source, texture2d destination,
                                                float temperature, float tint) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  if (temperature == 0.0f && tint == 0.0f) {
    write_texel(destination, x, y, in);
    return;
  }
  write_texel(destination, x, y, white_balance_pixel(in, white_balance_gains(temperature, tint)));
}

#if defined(MORVANTA_CUDA_CPU)
// White balance is a gain per channel: a shift of the code where the chunk allows it.
static bool kernel_white_balance_rows(const rows::Row& r, texture2d source, texture2d destination, float temperature,
                                      float tint) {
  if (temperature == 0.0f && tint == 0.0f)
    return rows::chunks(r, source, destination, [](float4*, unsigned, unsigned) {});
  const float3 g = white_balance_gains(temperature, tint);
  const float3 shift = make_float3(working::code_shift(g.x), working::code_shift(g.y), working::code_shift(g.z));
#if defined(__F16C__) && defined(__AVX__)
  // From a half-float source, a chunk that is not shifted takes each channel from its table.
  std::shared_ptr<const HalfTables> tables;
  if (source.is_half)
    tables = half_tables({3u, bits_of(g.x), bits_of(g.y), bits_of(g.z)},
                         [&](const float* x, float* red, float* green, float* blue, unsigned n) {
                           for (unsigned i = 0; i < n; ++i) {
                             const float4 o = white_balance_pixel(make_float4(x[i], x[i], x[i], 0.0f), g);
                             red[i] = o.x;
                             green[i] = o.y;
                             blue[i] = o.z;
                           }
                         });
  if (tables) {
    const float* const table[3] = {tables->channel(0), tables->channel(1), tables->channel(2)};
    return gain_rows_from_half(r, source, destination, shift, table);
  }
#endif
  return rows::map_planes(r, source, destination, [&](float* red, float* green, float* blue, float* alpha, unsigned n) {
    if (shifted_in_log_segment(red, green, blue, n, shift)) return;
    for (unsigned i = 0; i < n; ++i) {
      const float4 o = white_balance_pixel(make_float4(red[i], green[i], blue[i], alpha[i]), g);
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
    }
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_white_balance, kernel_white_balance_rows)

// Film compression: a highlight shoulder in linear light. Below the knee, white point x
// (1 - range), a channel is unchanged; above it the channel runs on an exponential shoulder
// that leaves the knee with slope 1 and approaches the white point. Colour density then
// pulls the compressed part of each channel towards the compressed luminance, by the share
// the compression took (so heavily compressed highlights lose chroma as film does). Impact
// mixes the result with the input. A range of 0 leaves the picture as it is.
namespace {

__device__ __forceinline__ float4 film_compression_pixel(float4 in, float impact, float knee, float span,
                                                         float color_density) {
  const float3 l = decode(in);
  float v[3] = {l.x, l.y, l.z};
  float o[3];
  for (int i = 0; i < 3; ++i) {
    // e^-d as 2^(-d log2 e): the exp2 the CPU has inline.
    const float shoulder = knee + span * (1.0f - working::exp2_of(-(v[i] - knee) / span * 1.44269504f));
    o[i] = v[i] <= knee ? v[i] : shoulder;
  }
  const float before = luminance(l);
  const float after = luminance(make_float3(o[0], o[1], o[2]));
  const float share = before > 1.0e-6f ? fminf(fmaxf((before - after) / before, 0.0f), 1.0f) : 0.0f;
  const float pull = fminf(fmaxf(color_density, 0.0f), 1.0f) * share;
  for (int i = 0; i < 3; ++i) {
    o[i] = o[i] + (after - o[i]) * pull;
    o[i] = v[i] + (o[i] - v[i]) * impact;
  }
  return encode(make_float3(o[0], o[1], o[2]), in.w);
}

}  // namespace

extern "C" __global__ void kernel_morvanta_film_compression(texture2d source,
                                                            texture2d destination, float impact,
                                                            float range, float white_point, float color_density) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 in = read_texel_clamped(source, x, y);
  const float w = fmaxf(white_point, 1.0e-4f);
  const float knee = w * (1.0f - fminf(fmaxf(range, 0.0f), 1.0f));
  const float span = w - knee;
  if (span < 1.0e-6f || impact == 0.0f) {
    write_texel(destination, x, y, in);
    return;
  }
  write_texel(destination, x, y, film_compression_pixel(in, impact, knee, span, color_density));
}

#if defined(MORVANTA_CUDA_CPU)
static bool kernel_morvanta_film_compression_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                                  texture2d destination, float impact, float range,
                                                  float white_point, float color_density) {
  namespace rows = morvanta::kernels::rows;
  const float w = fmaxf(white_point, 1.0e-4f);
  const float knee = w * (1.0f - fminf(fmaxf(range, 0.0f), 1.0f));
  const float span = w - knee;
  if (span < 1.0e-6f || impact == 0.0f)
    return rows::chunks(r, source, destination, [](float4*, unsigned, unsigned) {});
  return rows::map(r, source, destination, [=](float4 in, unsigned, unsigned) {
    return film_compression_pixel(in, impact, knee, span, color_density);
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_film_compression, kernel_morvanta_film_compression_rows)
