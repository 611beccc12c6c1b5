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
#include "morvanta/kernels/rows_film.h"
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

__device__ __forceinline__ unsigned hash(unsigned x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Byte s of h as a float (through int, which converts eight at a time on the CPU).
__device__ __forceinline__ float byte_of(unsigned h, int s) { return float(int((h >> (8 * s)) & 255u)); }

// Zero-mean, unit-variance values of the four streams (common, red, green, blue) at lattice
// point (i, j) of a layer, from two hashes: one byte per stream and draw. `row` is the hash of
// the point's lattice row, hash(j * 0x85ebca77 ^ layer ^ seed).
struct Lattice4 {
  float v[4];
};

template <int Distribution>
__device__ __forceinline__ Lattice4 lattice_values(int i, unsigned row) {
  const unsigned h0 = hash(unsigned(i) * 0x9e3779b1u ^ row);
  Lattice4 out;
  if (Distribution == 0) {
#if defined(MORVANTA_CUDA_CPU)
#pragma GCC unroll 4
#endif
    for (int s = 0; s < 4; ++s) out.v[s] = ((byte_of(h0, s) + 0.5f) / 256.0f - 0.5f) * 3.4641016f;
    return out;
  }
  const unsigned h1 = hash(h0 + 0x68e31da4u);
#if defined(MORVANTA_CUDA_CPU)
#pragma GCC unroll 4
#endif
  for (int s = 0; s < 4; ++s) {
    const float a = (byte_of(h0, s) + 0.5f) / 256.0f;
    const float b = (byte_of(h1, s) + 0.5f) / 256.0f;
    out.v[s] = (a + b - 1.0f) * 2.4494897f;
  }
  return out;
}

__device__ __forceinline__ float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// floor(v) as an int, for |v| well inside the int range (lattice coordinates are).
__device__ __forceinline__ int floor_int(float v) {
  const int i = int(v);
  return float(i) > v ? i - 1 : i;
}

// One layer's rotated lattice: its direction and spacing, worked out once per launch.
struct Layer {
  float sn, cs, spacing;
  unsigned key;  // layer ^ seed
};

__device__ __forceinline__ Layer layer_of(float spacing, float angle, unsigned layer, unsigned seed) {
  Layer l;
  sincosf(angle, &l.sn, &l.cs);
  l.spacing = spacing;
  l.key = layer ^ seed;
  return l;
}

// Lattice noise of the four streams at point p on a layer's lattice.
template <int Distribution>
__device__ __forceinline__ Lattice4 lattice_noise(float px, float py, const Layer& layer) {
  const float u = (layer.cs * px - layer.sn * py) / layer.spacing, v = (layer.sn * px + layer.cs * py) / layer.spacing;
  const int i = floor_int(u), j = floor_int(v);
  const float fu = float(i), fv = float(j);
  const float a = smooth(u - fu), b = smooth(v - fv);
  const unsigned r0 = hash(unsigned(j) * 0x85ebca77u ^ layer.key);
  const unsigned r1 = hash(unsigned(j + 1) * 0x85ebca77u ^ layer.key);
  const Lattice4 n00 = lattice_values<Distribution>(i, r0);
  const Lattice4 n10 = lattice_values<Distribution>(i + 1, r0);
  const Lattice4 n01 = lattice_values<Distribution>(i, r1);
  const Lattice4 n11 = lattice_values<Distribution>(i + 1, r1);
  Lattice4 out;
#if defined(MORVANTA_CUDA_CPU)
#pragma GCC unroll 4
#endif
  for (int s = 0; s < 4; ++s) {
    const float top = n00.v[s] + (n10.v[s] - n00.v[s]) * a, bottom = n01.v[s] + (n11.v[s] - n01.v[s]) * a;
    out.v[s] = (top + (bottom - top) * b) * (1.0f / interpolation_std);
  }
  return out;
}

// Everything of a grain but the point, worked out once per launch.
struct GrainParams {
  Layer fine, clump;
  float shared, own;  // weights of the common and the own stream
};

__device__ __forceinline__ GrainParams grain_params(float size, float cluster_size, float rotation, float color,
                                                    unsigned seed) {
  GrainParams p;
  p.fine = layer_of(fmaxf(size, 0.05f), rotation, 0x1b873593u, seed);
  p.clump = layer_of(fmaxf(size * cluster_size, 0.05f), rotation * 1.7f + 0.5f, 0xcc9e2d51u, seed);
  const float c = fminf(fmaxf(color, 0.0f), 1.0f);
  p.shared = sqrtf(c);
  p.own = sqrtf(1.0f - c);
  return p;
}

// With colour 1 the own weight is 0 and the three channels are exactly the common stream.
template <int Distribution, bool Clustered>
__device__ __forceinline__ float3 colored_grain(float px, float py, const GrainParams& p) {
  Lattice4 g = lattice_noise<Distribution>(px, py, p.fine);
  if (Clustered) {
    const Lattice4 clump = lattice_noise<Distribution>(px, py, p.clump);
    const float f = sqrtf(1.0f - cluster_variance), c = sqrtf(cluster_variance);
#if defined(MORVANTA_CUDA_CPU)
#pragma GCC unroll 4
#endif
    for (int s = 0; s < 4; ++s) g.v[s] = g.v[s] * f + clump.v[s] * c;
  }
  const float common = p.shared * g.v[0];
  return make_float3(common + p.own * g.v[1], common + p.own * g.v[2], common + p.own * g.v[3]);
}

__device__ __forceinline__ float3 colored_grain(float px, float py, const GrainParams& p, bool clustered,
                                                int distribution) {
  if (distribution == 0)
    return clustered ? colored_grain<0, true>(px, py, p) : colored_grain<0, false>(px, py, p);
  return clustered ? colored_grain<1, true>(px, py, p) : colored_grain<1, false>(px, py, p);
}

__device__ __forceinline__ float tone_weight(float4 code, float shadows, float midtones, float highlights) {
  const float t = tone_position(code);
  return shadows * (1.0f - t) * (1.0f - t) + midtones * 2.0f * t * (1.0f - t) + highlights * t * t;
}

__device__ __forceinline__ float4 lay_grain(float4 in, float3 g, float strength) {
  const float k = strength * grain_code_per_unit;
  return make_float4(in.x + g.x * k, in.y + g.y * k, in.z + g.z * k, in.w);
}

__device__ __forceinline__ unsigned seed_bits(float seed) { return hash(__float_as_uint(seed) ^ 0x5bd1e995u); }

// A generated grain texel as the texture keeps it.
__device__ __forceinline__ float4 grain_code(float3 g, bool eight_bit) {
  if (eight_bit)
    return make_float4(0.5f + g.x / eight_bit_range, 0.5f + g.y / eight_bit_range, 0.5f + g.z / eight_bit_range,
                       1.0f);
  return make_float4(g.x, g.y, g.z, 1.0f);
}

__device__ inline void generate(const texture2d& grain, int clustered, float cluster_size, float scale,
                                int distribution, float color, float rotation, float seed, bool eight_bit) {
  int x, y;
  if (!texel_of(grain, x, y)) return;
  const GrainParams p = grain_params(scale, cluster_size, rotation, color, seed_bits(seed));
  const float3 g = colored_grain(float(x) + 0.5f, float(y) + 0.5f, p, clustered == 1, distribution);
  write_texel(grain, x, y, grain_code(g, eight_bit));
}

__device__ __forceinline__ int wrap(int i, int n) {
  i %= n;
  return i < 0 ? i + n : i;
}

__device__ __forceinline__ float4 grain_value(float4 v, bool eight_bit) {
  if (!eight_bit) return v;
  return make_float4((v.x - 0.5f) * eight_bit_range, (v.y - 0.5f) * eight_bit_range, (v.z - 0.5f) * eight_bit_range,
                     0.0f);
}

__device__ inline float4 grain_texel(const texture2d& grain, int x, int y, bool eight_bit) {
  return grain_value(read_texel(grain, wrap(x, int(grain.width_)), wrap(y, int(grain.height_))), eight_bit);
}

// The grain texture's footprint of an image pixel: the centre's step per pixel and the offset
// of the four taps.
struct Footprint {
  float fx, fy, ox, oy;
};

__device__ __forceinline__ Footprint footprint_of(const texture2d& image, const texture2d& grain, float scale) {
  const float s = fmaxf(scale, 1.0e-3f);
  Footprint f;
  f.fx = float(grain.width_) / float(image.width_) / s;
  f.fy = float(grain.height_) / float(image.height_) / s;
  f.ox = 0.25f * fmaxf(f.fx, 1.0f);
  f.oy = 0.25f * fmaxf(f.fy, 1.0f);
  return f;
}

// The grain laid on image texel `in` from its four taps' sum (unit variance after the halving).
__device__ __forceinline__ float4 resampled(float4 in, float3 sum, float amount, float shadows, float midtones,
                                            float highlights, float m) {
  const float3 g = make_float3(sum.x * 0.5f, sum.y * 0.5f, sum.z * 0.5f);
  return lay_grain(in, g, amount * tone_weight(in, shadows, midtones, highlights) * m);
}

// The grain under image pixel (x, y): the grain texture spans the frame, magnified by the
// grain scale; four taps a quarter footprint off the centre, summed with unit variance.
__device__ inline void resample(const texture2d& image, const texture2d& grain, float scale, float amount,
                                float shadows, float midtones, float highlights, const texture2d& mask,
                                bool eight_bit) {
  int x, y;
  if (!texel_of(image, x, y)) return;
  const float4 in = read_texel(image, x, y);
  const Footprint f = footprint_of(image, grain, scale);
  const float cx = (float(x) + 0.5f) * f.fx, cy = (float(y) + 0.5f) * f.fy;
  float3 g = make_float3(0.0f, 0.0f, 0.0f);
  for (int k = 0; k < 4; ++k) {
    const float px = cx + ((k & 1) ? f.ox : -f.ox), py = cy + ((k & 2) ? f.oy : -f.oy);
    const float4 t = grain_texel(grain, int(floorf(px)), int(floorf(py)), eight_bit);
    g = make_float3(g.x + t.x, g.y + t.y, g.z + t.z);
  }
  const float u = (float(x) + 0.5f) / float(image.width_), v = (float(y) + 0.5f) / float(image.height_);
  const float m = fminf(fmaxf(sample(mask, u, v).x, 0.0f), 1.0f);
  write_texel(image, x, y, resampled(in, g, amount, shadows, midtones, highlights, m));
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

extern "C" __global__ void kernel_film_grain_generator_8bit(texture2d, texture2d grain, int clustered,
                                                            float cluster_size, float scale, int distribution,
                                                            float color, float rotation, float seed) {
  generate(grain, clustered, cluster_size, scale, distribution, color, rotation, seed, true);
}

// Grain resampler: lays the generated grain onto the image in place (arguments 0 and 1 are
// the same texture), within the mask.
extern "C" __global__ void kernel_film_grain_resampler(texture2d, texture2d image, texture2d grain, float scale,
                                                       float amount, float shadows, float midtones, float highlights,
                                                       texture2d mask) {
  resample(image, grain, scale, amount, shadows, midtones, highlights, mask, false);
}

extern "C" __global__ void kernel_film_grain_resampler_8bit(texture2d, texture2d image, texture2d grain,
                                                            float scale, float amount, float shadows, float midtones,
                                                            float highlights, texture2d mask) {
  resample(image, grain, scale, amount, shadows, midtones, highlights, mask, true);
}

// Scan grain: the grain synthesised on the image itself in one pass, in place, at a grain
// size of `size` image pixels (always clustered).
extern "C" __global__ void kernel_scan_grain(texture2d, texture2d image, float size, float amount, float shadows,
                                             float midtones, float highlights, float cluster_size, int distribution,
                                             float color, float rotation, float seed) {
  int x, y;
  if (!texel_of(image, x, y)) return;
  const float4 in = read_texel(image, x, y);
  const GrainParams p = grain_params(size, cluster_size, rotation, color, seed_bits(seed));
  const float3 g = colored_grain(float(x) + 0.5f, float(y) + 0.5f, p, true, distribution);
  write_texel(image, x, y, lay_grain(in, g, amount * tone_weight(in, shadows, midtones, highlights)));
}

#if defined(MORVANTA_CUDA_CPU)
// Row routines: the grain of a row is computed a chunk of texels at a time in channel planes,
// so that the hashes and the interpolation vectorise along x; the launch's constants (the
// layers' directions, the footprint, a uniform mask) are worked out once per row.
namespace rows = morvanta::kernels::rows;

namespace {

using rows::chunk;

// The grain of texels [x, x + n) of row y, into channel planes.
template <int Distribution, bool Clustered>
__attribute__((flatten)) void grain_span(const GrainParams& p, unsigned x, unsigned y, unsigned n, float* red,
                                         float* green, float* blue) {
  const float py = float(int(y)) + 0.5f;
  const int x0 = int(x);
  for (unsigned i = 0; i < n; ++i) {
    const float3 g = colored_grain<Distribution, Clustered>(float(x0 + int(i)) + 0.5f, py, p);
    red[i] = g.x;
    green[i] = g.y;
    blue[i] = g.z;
  }
}

using GrainSpan = void (*)(const GrainParams&, unsigned, unsigned, unsigned, float*, float*, float*);

GrainSpan grain_span_for(bool clustered, int distribution) {
  if (distribution == 0) return clustered ? &grain_span<0, true> : &grain_span<0, false>;
  return clustered ? &grain_span<1, true> : &grain_span<1, false>;
}

// Texel coordinates stay far inside the int range: the rows' integer floors are the threads'.
bool tame(float v) { return v > -1.0e9f && v < 1.0e9f; }

bool generate_rows(const rows::Row& r, const texture2d& grain, int clustered, float cluster_size, float scale,
                   int distribution, float color, float rotation, float seed, bool eight_bit) {
  rows::Plane g;
  if (!rows::plane_of(grain, g)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, g, x0, x1)) return true;
  const GrainParams p = grain_params(scale, cluster_size, rotation, color, seed_bits(seed));
  if (!tame(float(x1) / fmaxf(fminf(p.fine.spacing, p.clump.spacing), 0.05f) + float(r.y) / 0.05f)) return false;
  const GrainSpan span = grain_span_for(clustered == 1, distribution);
  alignas(32) float red[chunk], green[chunk], blue[chunk];
  alignas(32) float4 buf[chunk];
  for (unsigned x = x0; x < x1; x += chunk) {
    const unsigned n = x1 - x < chunk ? x1 - x : chunk;
    span(p, x, r.y, n, red, green, blue);
    for (unsigned i = 0; i < n; ++i) buf[i] = grain_code(make_float3(red[i], green[i], blue[i]), eight_bit);
    rows::store(g, x, r.y, n, buf);
  }
  return true;
}

// Texels [x, x + n) of row y as channel planes.
__attribute__((always_inline)) inline void load_planes(const rows::Plane& p, unsigned x, unsigned y, unsigned n,
                                                       float4* buf, float* red, float* green, float* blue,
                                                       float* alpha) {
  rows::load(p, x, y, n, buf);
  for (unsigned i = 0; i < n; ++i) {
    red[i] = buf[i].x;
    green[i] = buf[i].y;
    blue[i] = buf[i].z;
    alpha[i] = buf[i].w;
  }
}

// Texels [x, x + n) of row y written from channel planes.
__attribute__((always_inline)) inline void store_planes(const rows::Plane& p, unsigned x, unsigned y, unsigned n,
                                                        float4* buf, const float* red, const float* green,
                                                        const float* blue, const float* alpha) {
  for (unsigned i = 0; i < n; ++i) buf[i] = make_float4(red[i], green[i], blue[i], alpha[i]);
  rows::store(p, x, y, n, buf);
}

// The mask of texels [x, x + n) of row y of a frame of the given size.
void mask_span(const texture2d& mask, bool uniform, float value, unsigned x, unsigned y, unsigned n, float width,
               float height, float* out) {
  if (uniform) {
    for (unsigned i = 0; i < n; ++i) out[i] = value;
    return;
  }
  const float v = (float(y) + 0.5f) / height;
  for (unsigned i = 0; i < n; ++i)
    out[i] = fminf(fmaxf(sample(mask, (float(x + i) + 0.5f) / width, v).x, 0.0f), 1.0f);
}

// The grain rows a row of the image reads, as channel planes over the texels [lo, lo + count).
struct GrainRows {
  std::vector<float> planes;
  float* at(int row, int channel, unsigned count) { return planes.data() + std::size_t(row * 3 + channel) * count; }
};
MORVANTA_CUDA_TLS inline thread_local GrainRows grain_rows;

bool resample_rows(const rows::Row& r, const texture2d& image, const texture2d& grain, float scale, float amount,
                   float shadows, float midtones, float highlights, const texture2d& mask, bool eight_bit) {
  rows::Plane img, gp;
  if (!rows::plane_of(image, img) || !rows::plane_of(grain, gp)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, img, x0, x1)) return true;
  const Footprint f = footprint_of(image, grain, scale);
  const float cy = (float(r.y) + 0.5f) * f.fy;
  const float py0 = cy + -f.oy, py1 = cy + f.oy;
  const float first = (float(x0) + 0.5f) * f.fx + -f.ox, last = (float(x1 - 1) + 0.5f) * f.fx + f.ox;
  if (!tame(py0) || !tame(py1) || !tame(first) || !tame(last)) return false;
  const int gw = int(gp.width), gh = int(gp.height);
  const int rows_at[2] = {wrap(floor_int(py0), gh), wrap(floor_int(py1), gh)};
  // The taps rise with x: when the first and the last lie inside the grain, all do.
  int lo = floor_int(first);
  const int hi = floor_int(last);
  const bool inside = lo >= 0 && hi < gw;
  if (!inside) lo = 0;
  const unsigned count = inside ? unsigned(hi - lo + 1) : unsigned(gw);
  GrainRows& gr = grain_rows;
  if (gr.planes.size() < 6 * std::size_t(count)) gr.planes.resize(6 * std::size_t(count));
  alignas(32) float4 buf[chunk];
  for (int k = 0; k < 2; ++k) {
    float* red = gr.at(k, 0, count);
    float* green = gr.at(k, 1, count);
    float* blue = gr.at(k, 2, count);
    for (unsigned x = 0; x < count; x += chunk) {
      const unsigned n = count - x < chunk ? count - x : chunk;
      rows::load(gp, unsigned(lo) + x, unsigned(rows_at[k]), n, buf);
      for (unsigned i = 0; i < n; ++i) {
        const float4 t = grain_value(buf[i], eight_bit);
        red[x + i] = t.x;
        green[x + i] = t.y;
        blue[x + i] = t.z;
      }
    }
  }
  const float* r0 = gr.at(0, 0, count);
  const float* g0 = gr.at(0, 1, count);
  const float* b0 = gr.at(0, 2, count);
  const float* r1 = gr.at(1, 0, count);
  const float* g1 = gr.at(1, 1, count);
  const float* b1 = gr.at(1, 2, count);

  float m_value = 1.0f;
  const bool uniform = rows::uniform_mask(mask, m_value);
  const float width = float(image.width_), height = float(image.height_);
  alignas(32) float red[chunk], green[chunk], blue[chunk], alpha[chunk];
  alignas(32) float sr[chunk], sg[chunk], sb[chunk], m[chunk];
  alignas(32) int left[chunk], right[chunk];
  for (unsigned x = x0; x < x1; x += chunk) {
    const unsigned n = x1 - x < chunk ? x1 - x : chunk;
    load_planes(img, x, r.y, n, buf, red, green, blue, alpha);
    for (unsigned i = 0; i < n; ++i) {
      const float cx = (float(int(x) + int(i)) + 0.5f) * f.fx;
      left[i] = floor_int(cx + -f.ox) - lo;
      right[i] = floor_int(cx + f.ox) - lo;
    }
    if (!inside) {
      for (unsigned i = 0; i < n; ++i) {
        left[i] = wrap(left[i], gw);
        right[i] = wrap(right[i], gw);
      }
    }
    for (unsigned i = 0; i < n; ++i) {  // the taps in the threads' order
      const int a = left[i], b = right[i];
      sr[i] = r0[a] + r0[b] + r1[a] + r1[b];
      sg[i] = g0[a] + g0[b] + g1[a] + g1[b];
      sb[i] = b0[a] + b0[b] + b1[a] + b1[b];
    }
    mask_span(mask, uniform, m_value, x, r.y, n, width, height, m);
    for (unsigned i = 0; i < n; ++i) {
      const float4 o = resampled(make_float4(red[i], green[i], blue[i], alpha[i]), make_float3(sr[i], sg[i], sb[i]),
                                 amount, shadows, midtones, highlights, m[i]);
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
    }
    store_planes(img, x, r.y, n, buf, red, green, blue, alpha);
  }
  return true;
}

}  // namespace

// The rows of both variants of each kernel (the 8-bit ones keep the grain offset and scaled).
template <bool EightBit>
static bool generator_rows(const rows::Row& r, texture2d, texture2d grain, int clustered, float cluster_size,
                           float scale, int distribution, float color, float rotation, float seed) {
  return generate_rows(r, grain, clustered, cluster_size, scale, distribution, color, rotation, seed, EightBit);
}
template <bool EightBit>
static bool resampler_rows(const rows::Row& r, texture2d, texture2d image, texture2d grain, float scale,
                           float amount, float shadows, float midtones, float highlights, texture2d mask) {
  return resample_rows(r, image, grain, scale, amount, shadows, midtones, highlights, mask, EightBit);
}

static bool kernel_scan_grain_rows(const rows::Row& r, texture2d, texture2d image, float size, float amount,
                                   float shadows, float midtones, float highlights, float cluster_size,
                                   int distribution, float color, float rotation, float seed) {
  rows::Plane img;
  if (!rows::plane_of(image, img)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, img, x0, x1)) return true;
  const GrainParams p = grain_params(size, cluster_size, rotation, color, seed_bits(seed));
  if (!tame(float(x1) / fmaxf(fminf(p.fine.spacing, p.clump.spacing), 0.05f) + float(r.y) / 0.05f)) return false;
  const GrainSpan span = grain_span_for(true, distribution);
  alignas(32) float4 buf[chunk];
  alignas(32) float red[chunk], green[chunk], blue[chunk], alpha[chunk];
  alignas(32) float gr[chunk], gg[chunk], gb[chunk];
  for (unsigned x = x0; x < x1; x += chunk) {
    const unsigned n = x1 - x < chunk ? x1 - x : chunk;
    load_planes(img, x, r.y, n, buf, red, green, blue, alpha);
    span(p, x, r.y, n, gr, gg, gb);
    for (unsigned i = 0; i < n; ++i) {
      const float4 in = make_float4(red[i], green[i], blue[i], alpha[i]);
      const float4 o =
          lay_grain(in, make_float3(gr[i], gg[i], gb[i]), amount * tone_weight(in, shadows, midtones, highlights));
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
    }
    store_planes(img, x, r.y, n, buf, red, green, blue, alpha);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_film_grain_generator, generator_rows<false>)
MORVANTA_KERNEL_ROWS(kernel_film_grain_generator_8bit, generator_rows<true>)
MORVANTA_KERNEL_ROWS(kernel_film_grain_resampler, resampler_rows<false>)
MORVANTA_KERNEL_ROWS(kernel_film_grain_resampler_8bit, resampler_rows<true>)
MORVANTA_KERNEL_ROWS(kernel_scan_grain, kernel_scan_grain_rows)
