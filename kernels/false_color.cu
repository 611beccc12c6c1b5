// Monitoring overlays: false colours in 16 exposure zones and the clipping indication.
//
// Both read the picture in the working form (working_space.h) and decode it to scene-linear
// AP1 light; what they write are display colours (BT.709 signal values) encoded back into the
// working form, so a monitor view of the output (decoded to scene-linear, converted to
// Rec.709, BT.709 OETF) shows exactly the colours given. Alpha is always kept.
//
// False colours. A pixel's exposure level is the BT.709 camera signal (OETF) of its
// scene-linear luminance, in IRE: 18% grey is 40.9 IRE, 90% reflectance 94.9 IRE and
// scene-linear 1.0 exactly 100 IRE. The level picks one of 16 zones by the lower bounds of
// false_color_zone_lower_ire (FalseColorLevels.h), the table the legend images are drawn from,
// so the legend and the picture agree:
//   zone  0: below 2 IRE (and negative levels)            zone  8: 52 to 60
//   zone  1: 2 to 8                                       zone  9: 60 to 68
//   zone  2: 8 to 15                                      zone 10: 68 to 76
//   zone  3: 15 to 24                                     zone 11: 76 to 84
//   zone  4: 24 to 33                                     zone 12: 84 to 92
//   zone  5: 33 to 39                                     zone 13: 92 to 97
//   zone  6: 39 to 45 (18% grey)                          zone 14: 97 to 100
//   zone  7: 45 to 52                                     zone 15: 100 and above
// Each interval includes its lower bound, and a level within 0.01 IRE below a bound counts as
// the bound, so the rounding of the trip into the working form cannot move an exact bound
// (scene-linear 1.0, say, or a 16-bit legend's full scale) into the zone below. The pixel's RGB becomes the zone's display
// colour from the colour table (R, G, B per zone). A table shorter than 16 zones clamps the
// zone to its last entry.
//
// Clipping. Each channel of the pixel, converted to Rec.709 primaries, is taken as a BT.709
// signal; a pixel is over when the largest of the three is above the high threshold, under
// when it is below the low threshold (every channel is then below it). Over is marked pure
// red (1, 0, 0), under pure blue (0, 0, 1), as display colours; every other pixel passes
// unchanged.
//
// A pixel with a channel or a level that is not finite (NaN or an infinity, which only a
// tool's arithmetic can leave: frames enter without them) is zone 0 and has no mark.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows_half_tables.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
namespace working = morvanta::kernels::working;

namespace {

// The lower bounds of the zones as luminance: the light whose BT.709 signal is the bound less
// the tolerance, bt709_threshold(bound - 1e-4), for the bounds (IRE / 100)
//   0, 0.02, 0.08, 0.15, 0.24, 0.33, 0.39, 0.45, 0.52, 0.60, 0.68, 0.76, 0.84, 0.92, 0.97, 1.0
// of the table false_color_zone_lower_ire (FalseColorLevels.h), which the module's include
// path does not reach; the pipeline tests hold the zones to the IRE bounds within 0.1 IRE.
// Comparing luminance instead of its signal level saves a power per texel.
__constant__ float false_color_lower_light[16] = {
    -2.22222225e-05f, 0.00442222226f, 0.017755555f, 0.0368745849f, 0.0732164383f, 0.123568408f,
    0.165299624f,     0.213791326f,   0.279144078f, 0.365720809f,  0.465309858f,  0.578228891f,
    0.704771101f,     0.845209062f,   0.940153182f, 0.999797821f};

// Finite: v - v is 0 for every finite v, NaN for NaN and the infinities.
__device__ __forceinline__ bool finite3(float4 c) {
  return ((c.x - c.x) == 0.0f) & ((c.y - c.y) == 0.0f) & ((c.z - c.z) == 0.0f);
}

// The bounds rise, so the zone is the count of bounds at or below the luminance (NaN: zone 0);
// +Inf is zone 0 as well.
__device__ inline int false_color_zone(float luminance) {
  int zone = 0;
#if defined(MORVANTA_CUDA_CPU)
#pragma GCC unroll 16
#else
#pragma unroll
#endif
  for (int n = 1; n < 16; ++n) zone += luminance >= false_color_lower_light[n] ? 1 : 0;
  return luminance <= 3.40282347e38f ? zone : 0;
}

// The zone of a working-form pixel.
__device__ __forceinline__ int pixel_zone(float4 c) {
  const int zone = false_color_zone(working::luminance(working::to_linear(c)));
  return finite3(c) ? zone : 0;
}

#if defined(MORVANTA_CUDA_CPU)
// A CPU worker runs long runs of neighbouring pixels, mostly of one zone: it keeps the last
// colour it encoded (matched bit for bit), so each run encodes its colour once. The result is
// the same encoding.
struct EncodedColour {
  unsigned in[3] = {0xffffffffu, 0xffffffffu, 0xffffffffu};  // a NaN pattern no table holds
  float3 out;
};
MORVANTA_CUDA_TLS inline thread_local EncodedColour last_encoded;
#endif

__device__ inline float4 display_colour(float r, float g, float b, float alpha) {
#if defined(MORVANTA_CUDA_CPU)
  EncodedColour& memo = last_encoded;
  const unsigned in[3] = {__float_as_uint(r), __float_as_uint(g), __float_as_uint(b)};
  if (in[0] != memo.in[0] || in[1] != memo.in[1] || in[2] != memo.in[2]) {
    memo.out = working::display_to_working(make_float3(r, g, b));
    memo.in[0] = in[0];
    memo.in[1] = in[1];
    memo.in[2] = in[2];
  }
  const float3 c = memo.out;
#else
  const float3 c = working::display_to_working(make_float3(r, g, b));
#endif
  return make_float4(c.x, c.y, c.z, alpha);
}

}  // namespace

__device__ __forceinline__ float4 false_color_pixel(float4 c, const float* colors, int count) {
  if (count <= 0) return c;
  int zone = pixel_zone(c);
  if (zone >= count) zone = count - 1;
  return display_colour(colors[3 * zone + 0], colors[3 * zone + 1], colors[3 * zone + 2], c.w);
}

// The largest Rec.709 channel of the texel's light, compared with the thresholds in light
// (bt709_threshold), as its signal would be with them; NaN for a texel that is not finite,
// which is neither over nor under. Plain compares rather than fmaxf, which would pass over a
// NaN channel.
__device__ __forceinline__ float clipping_top_of(float4 c, float3 linear) {
  const float3 l = working::ap1_to_rec709(linear);
  const float top = l.x > l.y ? l.x : l.y;
  const float t = top > l.z ? top : l.z;
  const bool finite = finite3(c) & ((t - t) == 0.0f);
  return finite ? t : __int_as_float(0x7fc00000);
}
__device__ __forceinline__ float clipping_top(float4 c) { return clipping_top_of(c, working::to_linear(c)); }

__device__ __forceinline__ float4 clipping_pixel(float4 c, float low, float high) {
  const float top = clipping_top(c);
  if (top > working::bt709_threshold(high)) return display_colour(1.0f, 0.0f, 0.0f, c.w);
  if (top < working::bt709_threshold(low)) return display_colour(0.0f, 0.0f, 1.0f, c.w);
  return c;
}

extern "C" __global__ void kernel_falseColor(texture2d source, texture2d destination,
                                             const float* colors, int count) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 c = read_texel(source, min(x, int(source.width_) - 1), min(y, int(source.height_) - 1));
  write_texel(destination, x, y, false_color_pixel(c, colors, count));
}

extern "C" __global__ void kernel_clipping_colors(texture2d source, texture2d destination,
                                                  float low, float high) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 c = read_texel(source, min(x, int(source.width_) - 1), min(y, int(source.height_) - 1));
  write_texel(destination, x, y, clipping_pixel(c, low, high));
}

#if defined(MORVANTA_CUDA_CPU)
// The zones' colours are encoded once per row rather than per texel.
static bool kernel_falseColor_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination,
                                   const float* colors, int count) {
  if (count <= 0) return false;
  const int zones = count < 16 ? count : 16;
  float red[16] = {}, green[16] = {}, blue[16] = {};  // one array per channel, picked by zone
  for (int z = 0; z < zones; ++z) {
    const float3 e = working::display_to_working(make_float3(colors[3 * z + 0], colors[3 * z + 1], colors[3 * z + 2]));
    red[z] = e.x;
    green[z] = e.y;
    blue[z] = e.z;
  }
  return morvanta::kernels::rows::map_planes(r, source, destination,
                                             [&](float* r_, float* g_, float* b_, float*, unsigned n) {
    alignas(32) int zone[morvanta::kernels::rows::chunk];
    for (unsigned i = 0; i < n; ++i) zone[i] = min(pixel_zone(make_float4(r_[i], g_[i], b_[i], 0.0f)), zones - 1);
    unsigned i = 0;
#if defined(__AVX2__)
    // The colours picked from the tables in registers, eight texels at a time (the compiler
    // makes the lookups scalar loads): the same values, selected.
    const __m256 r0 = _mm256_loadu_ps(red), r1 = _mm256_loadu_ps(red + 8);
    const __m256 g0 = _mm256_loadu_ps(green), g1 = _mm256_loadu_ps(green + 8);
    const __m256 b0 = _mm256_loadu_ps(blue), b1 = _mm256_loadu_ps(blue + 8);
    const __m256i seven = _mm256_set1_epi32(7);
    for (; i + 8 <= n; i += 8) {
      const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zone + i));
      const __m256 upper = _mm256_castsi256_ps(_mm256_cmpgt_epi32(z, seven));
      _mm256_storeu_ps(r_ + i, _mm256_blendv_ps(_mm256_permutevar8x32_ps(r0, z), _mm256_permutevar8x32_ps(r1, z), upper));
      _mm256_storeu_ps(g_ + i, _mm256_blendv_ps(_mm256_permutevar8x32_ps(g0, z), _mm256_permutevar8x32_ps(g1, z), upper));
      _mm256_storeu_ps(b_ + i, _mm256_blendv_ps(_mm256_permutevar8x32_ps(b0, z), _mm256_permutevar8x32_ps(b1, z), upper));
    }
#endif
    for (; i < n; ++i) {
      r_[i] = red[zone[i]];
      g_[i] = green[zone[i]];
      b_[i] = blue[zone[i]];
    }
  });
}
// The marks' colours are encoded once per row; the test is clipping_pixel's.
static bool kernel_clipping_colors_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                        texture2d destination, float low, float high) {
  const float3 over = working::display_to_working(make_float3(1.0f, 0.0f, 0.0f));
  const float3 under = working::display_to_working(make_float3(0.0f, 0.0f, 1.0f));
  const float high_light = working::bt709_threshold(high), low_light = working::bt709_threshold(low);
  // The marks are read whatever the texel (a read under a condition becomes a masked load,
  // which stops the loop vectorising), and chosen per channel: whole-struct selects do not
  // vectorise either.
  const auto mark = [=](float4 c, float top) {
    const float3 o = over, u = under;
    const bool above = top > high_light, below = top < low_light;
    return make_float4(above ? o.x : (below ? u.x : c.x), above ? o.y : (below ? u.y : c.y),
                       above ? o.z : (below ? u.z : c.z), c.w);
  };
#if defined(__F16C__) && defined(__AVX__)
  // From a half-float source each channel's light comes from a table of every half value.
  if (source.is_half) {
    const auto tables = morvanta::kernels::rows::half_tables(
        {4u, 0u, 0u, 0u}, [](const float* x, float* red, float* green, float* blue, unsigned n) {
          for (unsigned i = 0; i < n; ++i) red[i] = green[i] = blue[i] = working::code_to_linear(x[i]);
        });
    const float* light = tables->channel(0);
    return morvanta::kernels::rows::map_planes(r, source, destination,
                                               [&](float* r_, float* g_, float* b_, float* a_, unsigned n) {
      alignas(32) float lr[morvanta::kernels::rows::chunk], lg[morvanta::kernels::rows::chunk],
          lb[morvanta::kernels::rows::chunk];
      for (unsigned i = 0; i < n; ++i) {
        lr[i] = r_[i];
        lg[i] = g_[i];
        lb[i] = b_[i];
      }
      morvanta::kernels::rows::look_up(lr, n, light);
      morvanta::kernels::rows::look_up(lg, n, light);
      morvanta::kernels::rows::look_up(lb, n, light);
      for (unsigned i = 0; i < n; ++i) {
        const float4 c = make_float4(r_[i], g_[i], b_[i], a_[i]);
        const float4 o = mark(c, clipping_top_of(c, make_float3(lr[i], lg[i], lb[i])));
        r_[i] = o.x;
        g_[i] = o.y;
        b_[i] = o.z;
      }
    });
  }
#endif
  return morvanta::kernels::rows::map(r, source, destination,
                                      [=](float4 c, unsigned, unsigned) { return mark(c, clipping_top(c)); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_falseColor, kernel_falseColor_rows)
MORVANTA_KERNEL_ROWS(kernel_clipping_colors, kernel_clipping_colors_rows)
