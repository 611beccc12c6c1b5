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
#include "morvanta/kernels/film_math.h"
#include "morvanta/kernels/rows_film.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
using morvanta::kernels::write_texel;
namespace film = morvanta::kernels::film;
namespace lut = morvanta::kernels::clut;
namespace working = morvanta::kernels::working;

namespace {

constexpr float shoulder_knee = 0.7f;

// Written with selects, so that a row of texels vectorises on the CPU.
__device__ __forceinline__ float shoulder(float d, float impact) {
  const float knee = shoulder_knee, span = 0.3f;
  const float compressed = knee + span * film::tanh_positive((d - knee) * (1.0f / span));
  const bool keep = (d <= knee) | (impact <= 0.0f);
  return keep ? d : d + (compressed - d) * impact;
}

__device__ inline float4 densities(const texture3d& lut0, float3 linear) {
  const float4 c = working::to_code(linear, 1.0f);
  return lut::lookup3d(lut0, c.x, c.y, c.z);
}

}  // namespace

// The printer-light correction of an exposure offset: grey's density shift times
// 1 - iso_weight, the same for every pixel.
__device__ __forceinline__ float3 iso_correction(const texture3d& lut0, float gain, float iso_weight) {
  const float grey = 0.18f;
  const float4 shifted = densities(lut0, make_float3(grey * gain, grey * gain, grey * gain));
  const float4 normal = densities(lut0, make_float3(grey, grey, grey));
  const float k = 1.0f - iso_weight;
  return make_float3(k * (shifted.x - normal.x), k * (shifted.y - normal.y), k * (shifted.z - normal.z));
}

struct ProfileParams {
  const texture3d& lut0;
  const texture3d& print_through;  // LUT 1 or LUT 2
  bool iso;                        // iso_index != 0
  float gain;                      // 2^iso_index
  float3 correction;               // iso_correction
  bool compression;
  float compression_impact;
  float s;  // impact, at most 1
};

// The densities d of LUT 0 after the printer-light correction and the shoulder.
__device__ __forceinline__ float4 corrected(const ProfileParams& p, float4 d) {
  if (p.iso) d = make_float4(d.x - p.correction.x, d.y - p.correction.y, d.z - p.correction.z, d.w);
  if (p.compression) {
    d.x = shoulder(d.x, p.compression_impact);
    d.y = shoulder(d.y, p.compression_impact);
    d.z = shoulder(d.z, p.compression_impact);
  }
  return d;
}

// LUT 0's coordinates of input `in`: its code, or the code of its light moved by the offset.
__device__ __forceinline__ float4 exposed(const ProfileParams& p, float4 in) {
  if (!p.iso) return in;
  const float3 l = working::to_linear(in);
  return working::to_code(make_float3(l.x * p.gain, l.y * p.gain, l.z * p.gain), 1.0f);
}

__device__ __forceinline__ float4 profile_mix(const ProfileParams& p, float4 in, float4 out) {
  return make_float4(in.x + (out.x - in.x) * p.s, in.y + (out.y - in.y) * p.s, in.z + (out.z - in.z) * p.s, in.w);
}

__device__ __forceinline__ float4 profile_pixel(const ProfileParams& p, float4 in) {
  const float4 c = exposed(p, in);
  const float4 d = corrected(p, lut::lookup3d(p.lut0, c.x, c.y, c.z));
  return profile_mix(p, in, lut::lookup3d(p.print_through, d.x, d.y, d.z));
}

__device__ __forceinline__ ProfileParams profile_params(const texture3d& lut0, const texture3d& lut1,
                                                        const texture3d& lut2, float impact, float iso_index,
                                                        float iso_weight, bool compression, float compression_impact,
                                                        bool compensate) {
  const bool iso = iso_index != 0.0f;
  const float gain = iso ? exp2f(iso_index) : 1.0f;
  return ProfileParams{lut0,
                       compensate ? lut2 : lut1,
                       iso,
                       gain,
                       iso ? iso_correction(lut0, gain, iso_weight) : make_float3(0.0f, 0.0f, 0.0f),
                       compression,
                       compression_impact,
                       fminf(impact, 1.0f)};
}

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
  const ProfileParams p =
      profile_params(lut0, lut1, lut2, impact, iso_index, iso_weight, compression, compression_impact, compensate);
  write_texel(destination, x, y, profile_pixel(p, in));
}

// Normalisation for the profile tables, which take working code values in 0..1: a colour
// with a component outside that range is brought inside. With the flag false each component
// is clamped; with it set, the colour is pulled towards its own luminance code just far
// enough that every component fits, keeping its hue, and the luminance code is clamped
// first. Values inside 0..1 (all of ACEScct) pass unchanged.
// Written with selects, so that a row of texels vectorises on the CPU.
template <bool KeepHue>
__device__ __forceinline__ float4 normalize_pixel(float4 c) {
  const bool inside = (c.x >= 0.0f) & (c.x <= 1.0f) & (c.y >= 0.0f) & (c.y <= 1.0f) & (c.z >= 0.0f) & (c.z <= 1.0f);
  float4 h = c;
  if (KeepHue) {
    const float m = lut::clamp01(working::luminance(make_float3(c.x, c.y, c.z)));
    float t = 1.0f;
    const float v[3] = {c.x, c.y, c.z};
#if defined(MORVANTA_CUDA_CPU)
#pragma GCC unroll 3
#endif
    for (int i = 0; i < 3; ++i) {
      const float over = fminf(t, (1.0f - m) / (v[i] - m));
      t = ((v[i] > 1.0f) & (v[i] - m > 1.0e-9f)) ? over : t;
      const float under = fminf(t, m / (m - v[i]));
      t = ((v[i] < 0.0f) & (m - v[i] > 1.0e-9f)) ? under : t;
    }
    h = make_float4(m + (c.x - m) * t, m + (c.y - m) * t, m + (c.z - m) * t, c.w);
  }
  return make_float4(inside ? c.x : lut::clamp01(h.x), inside ? c.y : lut::clamp01(h.y),
                     inside ? c.z : lut::clamp01(h.z), c.w);
}

extern "C" __global__ void kernel_morvanta_clut_normalize(texture2d source, texture2d destination, bool keep_hue) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 c = read_texel_clamped(source, x, y);
  write_texel(destination, x, y, keep_hue ? normalize_pixel<true>(c) : normalize_pixel<false>(c));
}

#if defined(MORVANTA_CUDA_CPU)
namespace rows = morvanta::kernels::rows;

// The tables' gathers do not vectorise: each cell is read and blended two texels to a vector
// (OpenPairs), the cells of a whole chunk in a table found before any is read, from channel
// planes (Cells). The exposure offset's correction is worked out once per row.
static bool kernel_morvanta_film_profile_rows(const rows::Row& r, texture2d source, texture2d destination,
                                              texture3d lut0, texture3d lut1, texture3d lut2, float impact,
                                              float iso_index, float iso_weight, bool compression,
                                              float compression_impact, bool compensate) {
  if (impact <= 0.0f) return rows::chunks(r, source, destination, [](float4*, unsigned, unsigned) {});
  const ProfileParams p =
      profile_params(lut0, lut1, lut2, impact, iso_index, iso_weight, compression, compression_impact, compensate);
  rows::Table first, second;
  if (!rows::table_of(lut0, first) || !rows::table_of(p.print_through, second))
    return rows::map<false>(r, source, destination,
                            [&](float4 in, unsigned, unsigned) { return profile_pixel(p, in); });
  typedef float vec8 __attribute__((vector_size(32)));
  // exposed(), corrected() and profile_mix() with their switches and values held outside the
  // loops (the correction is 0 without an offset).
  const lut::OpenPairs first_pairs(first), second_pairs(second);
  const bool iso = p.iso, shoulders = compression && compression_impact > 0.0f;
  const float gain = p.gain;
  const vec8 correction{p.correction.x, p.correction.y, p.correction.z, 0.0f,
                        p.correction.x, p.correction.y, p.correction.z, 0.0f};
  const vec8 s = vec8{} + p.s;
  return rows::chunks(r, source, destination, [&](float4* buf, unsigned m, unsigned) {
    if (m % 2) buf[m] = buf[m - 1];  // an odd count: the last texel twice (buf holds a chunk)
    const unsigned n = m + m % 2;
    // The chunk's own arrays and copies of the row's values: nothing the stores below can alias.
    const lut::OpenPairs one = first_pairs, two = second_pairs;
    const vec8 shift = correction, share = s;
    const float shoulder_impact = compression_impact;
    rows::Cells cells;
    alignas(32) float red[rows::chunk], green[rows::chunk], blue[rows::chunk], alpha[rows::chunk];
    alignas(32) float4 d[rows::chunk];  // the densities
    rows::deinterleave(buf, n, red, green, blue, alpha);
    if (iso) {
      for (unsigned i = 0; i < n; ++i) {
        const float3 l = working::to_linear(make_float4(red[i], green[i], blue[i], 1.0f));
        const float4 c = working::to_code(make_float3(l.x * gain, l.y * gain, l.z * gain), 1.0f);
        cells.w[0][i] = c.x;
        cells.w[1][i] = c.y;
        cells.w[2][i] = c.z;
      }
      cells.find<false, true>(first, n);
    } else {
      cells.find<false, true>(first, n, red, green, blue);
    }
    for (unsigned i = 0; i < n; i += 2) {
      vec8 v;
      one.value(cells, i, v);
      v -= shift;
      std::memcpy(d + i, &v, 32);
    }
    rows::deinterleave(d, n, cells.w[0], cells.w[1], cells.w[2], alpha);
    // The shoulder leaves densities up to its knee as they are: eight of a channel with none
    // above it are left out (most of a picture lies below the knee).
    if (shoulders) {
      for (int c = 0; c < 3; ++c) {
        float* dc = cells.w[c];
        unsigned i = 0;
        for (; i + 8 <= n; i += 8) {
          if (!rows::any_of_eight_above(dc + i, shoulder_knee)) continue;
          for (unsigned j = 0; j < 8; ++j) dc[i + j] = shoulder(dc[i + j], shoulder_impact);
        }
        for (; i < n; ++i) dc[i] = shoulder(dc[i], shoulder_impact);
      }
    }
    cells.find<false, true>(second, n);
    for (unsigned i = 0; i < n; i += 2) {
      vec8 in, v;
      std::memcpy(&in, buf + i, 32);
      two.value(cells, i, v);
      const vec8 out = in + (v - in) * share;
      const vec8 kept = __builtin_shufflevector(out, in, 0, 1, 2, 11, 4, 5, 6, 15);
      std::memcpy(buf + i, &kept, 32);
    }
  });
}

static bool kernel_morvanta_clut_normalize_rows(const rows::Row& r, texture2d source, texture2d destination,
                                                bool keep_hue) {
  if (keep_hue)
    return rows::map(r, source, destination, [](float4 c, unsigned, unsigned) { return normalize_pixel<true>(c); });
  return rows::map(r, source, destination, [](float4 c, unsigned, unsigned) { return normalize_pixel<false>(c); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_film_profile, kernel_morvanta_film_profile_rows)
MORVANTA_KERNEL_ROWS(kernel_morvanta_clut_normalize, kernel_morvanta_clut_normalize_rows)
