// Film grain and scan grain.
//
// The noise: lattice noise, one value per lattice point and stream from an integer hash of
// (point, layer, seed), interpolated with smoothstep weights and divided by the
// interpolation's standard deviation (0.7429, the square root of E[s^2 + (1 - s)^2] per axis)
// so that it has zero mean and unit variance. Lattice coordinates are rotated by the grain's
// rotation (radians) so the lattice shows no axis. Two layers make a grain: fine grain at the
// grain size and, when clustered, clumps at cluster_size times that, mixed with variances
// 0.65 and 0.35. The colour value c (0..1) correlates the channels: each channel is
// sqrt(c) common + sqrt(1 - c) own noise, so c = 1 gives three equal channels. The
// distribution flag picks triangular lattice values (1, the sum of two uniform draws) or
// uniform ones (0), each scaled to unit variance; the interpolation and the two layers
// bring the grain itself close to normal.
//
// The grain lies on the working form (KVX code values over AP1, working_space.h), which the
// resampler and the scan grain read and write: film grain is a fluctuation of density, an
// offset of the log exposure, added to each channel's code as
//     noise x amount x tone weight x 0.02     (0.02 code = 0.36 stops of light)
// where the tone weight mixes the shadows, midtones and highlights values by the degree-2
// Bernstein weights (1 - t)^2, 2t(1 - t), t^2 of the pixel's tone t (tone_position in
// film_tones.h: 0 five stops below grey, 0.5 at grey, 1 five stops above). Zero-mean
// noise leaves the mean code where it was.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/film_tones.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::sample;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
namespace working = morvanta::kernels::working;
using morvanta::kernels::tones::tone_position;

namespace {

constexpr float interpolation_std = 0.742857f;
constexpr float cluster_variance = 0.35f;
constexpr float grain_code_per_unit = 0.02f;
// The 8-bit grain texture keeps noise / 8 + 0.5 (four standard deviations each way).
constexpr float eight_bit_range = 8.0f;

__device__ inline unsigned hash(unsigned x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Zero-mean, unit-variance values of the four streams (common, red, green, blue) at lattice
// point (i, j) of a layer, from two hashes: one byte per stream and draw.
struct Lattice4 {
  float v[4];
};

__device__ inline Lattice4 lattice_values(int i, int j, unsigned layer, unsigned seed, int distribution) {
  const unsigned h0 = hash(unsigned(i) * 0x9e3779b1u ^ hash(unsigned(j) * 0x85ebca77u ^ layer ^ seed));
  Lattice4 out;
  if (distribution == 0) {
    for (int s = 0; s < 4; ++s) out.v[s] = ((float((h0 >> (8 * s)) & 255u) + 0.5f) / 256.0f - 0.5f) * 3.4641016f;
    return out;
  }
  const unsigned h1 = hash(h0 + 0x68e31da4u);
  for (int s = 0; s < 4; ++s) {
    const float a = (float((h0 >> (8 * s)) & 255u) + 0.5f) / 256.0f;
    const float b = (float((h1 >> (8 * s)) & 255u) + 0.5f) / 256.0f;
    out.v[s] = (a + b - 1.0f) * 2.4494897f;
  }
  return out;
}

__device__ inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Lattice noise of the four streams at point p, on a rotated lattice of the given spacing.
__device__ inline Lattice4 lattice_noise(float px, float py, float spacing, float angle, unsigned layer,
                                         unsigned seed, int distribution) {
  float sn, cs;
  sincosf(angle, &sn, &cs);
  const float u = (cs * px - sn * py) / spacing, v = (sn * px + cs * py) / spacing;
  const float fu = floorf(u), fv = floorf(v);
  const int i = int(fu), j = int(fv);
  const float a = smooth(u - fu), b = smooth(v - fv);
  const Lattice4 n00 = lattice_values(i, j, layer, seed, distribution);
  const Lattice4 n10 = lattice_values(i + 1, j, layer, seed, distribution);
  const Lattice4 n01 = lattice_values(i, j + 1, layer, seed, distribution);
  const Lattice4 n11 = lattice_values(i + 1, j + 1, layer, seed, distribution);
  Lattice4 out;
  for (int s = 0; s < 4; ++s) {
    const float top = n00.v[s] + (n10.v[s] - n00.v[s]) * a, bottom = n01.v[s] + (n11.v[s] - n01.v[s]) * a;
    out.v[s] = (top + (bottom - top) * b) * (1.0f / interpolation_std);
  }
  return out;
}

__device__ inline float3 colored_grain(float px, float py, float size, float cluster_size, bool clustered,
                                       float rotation, float color, unsigned seed, int distribution) {
  Lattice4 g = lattice_noise(px, py, fmaxf(size, 0.05f), rotation, 0x1b873593u, seed, distribution);
  if (clustered) {
    const Lattice4 clump = lattice_noise(px, py, fmaxf(size * cluster_size, 0.05f), rotation * 1.7f + 0.5f,
                                         0xcc9e2d51u, seed, distribution);
    const float f = sqrtf(1.0f - cluster_variance), c = sqrtf(cluster_variance);
    for (int s = 0; s < 4; ++s) g.v[s] = g.v[s] * f + clump.v[s] * c;
  }
  const float c = fminf(fmaxf(color, 0.0f), 1.0f);
  const float shared = sqrtf(c), own = sqrtf(1.0f - c);
  if (own == 0.0f) return make_float3(g.v[0], g.v[0], g.v[0]);
  return make_float3(shared * g.v[0] + own * g.v[1], shared * g.v[0] + own * g.v[2], shared * g.v[0] + own * g.v[3]);
}

__device__ inline float tone_weight(float4 code, float shadows, float midtones, float highlights) {
  const float t = tone_position(code);
  return shadows * (1.0f - t) * (1.0f - t) + midtones * 2.0f * t * (1.0f - t) + highlights * t * t;
}

__device__ inline float4 lay_grain(float4 in, float3 g, float strength) {
  const float k = strength * grain_code_per_unit;
  return make_float4(in.x + g.x * k, in.y + g.y * k, in.z + g.z * k, in.w);
}

__device__ inline unsigned seed_bits(float seed) { return hash(__float_as_uint(seed) ^ 0x5bd1e995u); }

__device__ inline void generate(const texture2d& grain, int clustered, float cluster_size, float scale,
                                int distribution, float color, float rotation, float seed, bool eight_bit) {
  int x, y;
  if (!texel_of(grain, x, y)) return;
  const float3 g = colored_grain(float(x) + 0.5f, float(y) + 0.5f, scale, cluster_size, clustered == 1, rotation,
                                 color, seed_bits(seed), distribution);
  if (eight_bit)
    write_texel(grain, x, y,
                make_float4(0.5f + g.x / eight_bit_range, 0.5f + g.y / eight_bit_range, 0.5f + g.z / eight_bit_range,
                            1.0f));
  else
    write_texel(grain, x, y, make_float4(g.x, g.y, g.z, 1.0f));
}

__device__ inline float4 grain_texel(const texture2d& grain, int x, int y, bool eight_bit) {
  const int w = int(grain.width_), h = int(grain.height_);
  x %= w;
  y %= h;
  if (x < 0) x += w;
  if (y < 0) y += h;
  const float4 v = read_texel(grain, x, y);
  if (!eight_bit) return v;
  return make_float4((v.x - 0.5f) * eight_bit_range, (v.y - 0.5f) * eight_bit_range, (v.z - 0.5f) * eight_bit_range,
                     0.0f);
}

// The grain under image pixel (x, y): the grain texture spans the frame, magnified by the
// grain scale; four taps a quarter footprint off the centre, summed with unit variance.
__device__ inline void resample(const texture2d& image, const texture2d& grain, float scale, float amount,
                                float shadows, float midtones, float highlights, const texture2d& mask,
                                bool eight_bit) {
  int x, y;
  if (!texel_of(image, x, y)) return;
  const float4 in = read_texel(image, x, y);
  const float s = fmaxf(scale, 1.0e-3f);
  const float fx = float(grain.width_) / float(image.width_) / s;
  const float fy = float(grain.height_) / float(image.height_) / s;
  const float cx = (float(x) + 0.5f) * fx, cy = (float(y) + 0.5f) * fy;
  const float ox = 0.25f * fmaxf(fx, 1.0f), oy = 0.25f * fmaxf(fy, 1.0f);
  float3 g = make_float3(0.0f, 0.0f, 0.0f);
  for (int k = 0; k < 4; ++k) {
    const float px = cx + ((k & 1) ? ox : -ox), py = cy + ((k & 2) ? oy : -oy);
    const float4 t = grain_texel(grain, int(floorf(px)), int(floorf(py)), eight_bit);
    g = make_float3(g.x + t.x, g.y + t.y, g.z + t.z);
  }
  g = make_float3(g.x * 0.5f, g.y * 0.5f, g.z * 0.5f);
  const float u = (float(x) + 0.5f) / float(image.width_), v = (float(y) + 0.5f) / float(image.height_);
  const float m = fminf(fmaxf(sample(mask, u, v).x, 0.0f), 1.0f);
  write_texel(image, x, y, lay_grain(in, g, amount * tone_weight(in, shadows, midtones, highlights) * m));
}

}  // namespace

// Grain generator: fills the grain texture (argument 1) at the film canvas's resolution; the
// image at argument 0 is not read. clustered 1 adds the clumps; scale is the grain size in
// canvas pixels.
extern "C" __global__ void kernel_film_grain_generator(texture2d, texture2d grain, int clustered, float cluster_size,
                                                       float scale, int distribution, float color, float rotation,
                                                       float seed) {
  generate(grain, clustered, cluster_size, scale, distribution, color, rotation, seed, false);
}
MORVANTA_KERNEL(kernel_film_grain_generator)

extern "C" __global__ void kernel_film_grain_generator_8bit(texture2d, texture2d grain, int clustered,
                                                            float cluster_size, float scale, int distribution,
                                                            float color, float rotation, float seed) {
  generate(grain, clustered, cluster_size, scale, distribution, color, rotation, seed, true);
}
MORVANTA_KERNEL(kernel_film_grain_generator_8bit)

// Grain resampler: lays the generated grain onto the image in place (arguments 0 and 1 are
// the same texture), within the mask.
extern "C" __global__ void kernel_film_grain_resampler(texture2d, texture2d image, texture2d grain, float scale,
                                                       float amount, float shadows, float midtones, float highlights,
                                                       texture2d mask) {
  resample(image, grain, scale, amount, shadows, midtones, highlights, mask, false);
}
MORVANTA_KERNEL(kernel_film_grain_resampler)

extern "C" __global__ void kernel_film_grain_resampler_8bit(texture2d, texture2d image, texture2d grain,
                                                            float scale, float amount, float shadows, float midtones,
                                                            float highlights, texture2d mask) {
  resample(image, grain, scale, amount, shadows, midtones, highlights, mask, true);
}
MORVANTA_KERNEL(kernel_film_grain_resampler_8bit)

// Scan grain: the grain synthesised on the image itself in one pass, in place, at a grain
// size of `size` image pixels (always clustered).
extern "C" __global__ void kernel_scan_grain(texture2d, texture2d image, float size, float amount, float shadows,
                                             float midtones, float highlights, float cluster_size, int distribution,
                                             float color, float rotation, float seed) {
  int x, y;
  if (!texel_of(image, x, y)) return;
  const float4 in = read_texel(image, x, y);
  const float3 g = colored_grain(float(x) + 0.5f, float(y) + 0.5f, size, cluster_size, true, rotation, color,
                                 seed_bits(seed), distribution);
  write_texel(image, x, y, lay_grain(in, g, amount * tone_weight(in, shadows, midtones, highlights)));
}
MORVANTA_KERNEL(kernel_scan_grain)
