// Resampling of a texture to the destination's size with one of four filters, and the blend
// of an overlay (sampled with the same filters) over the source.
//
// Coordinates: destination texel x covers [x, x + 1) and maps to source texel coordinates
// through its centre, px = (x + 0.5) * source_width / destination_width - 0.5. Taps outside
// the source repeat its edge texels.
//   kernel_bilinear        linear in x and y (2 x 2 taps)
//   kernel_bicubic         Catmull-Rom cubic (a = -0.5; 4 x 4 taps, interpolating, may overshoot)
//   kernel_smooth_bicubic  uniform cubic B-spline (4 x 4 taps, smooth, never overshoots)
//   kernel_box_average     area average: every source texel weighted by how much of it the
//                          destination texel's footprint covers (at least one source texel)
// All four reproduce a linear ramp exactly away from the edges.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows_optics.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;

namespace {

__device__ __forceinline__ int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

__device__ __forceinline__ float4 madd(float4 acc, float4 v, float w) {
  return make_float4(acc.x + v.x * w, acc.y + v.y * w, acc.z + v.z * w, acc.w + v.w * w);
}

// Texel coordinate of destination texel i's centre at scale s (source over destination size).
// Fused where the CPU has it, so that the threads and the row routines, whose loops the compiler
// contracts differently, place their taps alike.
__device__ __forceinline__ float place_of(int i, float s) {
#if defined(MORVANTA_CUDA_CPU) && defined(__FMA__)
  return __builtin_fmaf(float(i) + 0.5f, s, -0.5f);
#else
  return (float(i) + 0.5f) * s - 0.5f;
#endif
}

__device__ __forceinline__ float4 texel(const texture2d& t, int x, int y) {
  return read_texel(t, clamp_index(x, int(t.width_)), clamp_index(y, int(t.height_)));
}

__device__ float4 sample_bilinear(const texture2d& t, float px, float py) {
  const float fx = floorf(px), fy = floorf(py);
  const int x0 = int(fx), y0 = int(fy);
  const float ax = px - fx, ay = py - fy;
  float4 r = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  r = madd(r, texel(t, x0, y0), (1.0f - ax) * (1.0f - ay));
  r = madd(r, texel(t, x0 + 1, y0), ax * (1.0f - ay));
  r = madd(r, texel(t, x0, y0 + 1), (1.0f - ax) * ay);
  r = madd(r, texel(t, x0 + 1, y0 + 1), ax * ay);
  return r;
}

__device__ __forceinline__ void catmull_rom(float t, float w[4]) {
  w[0] = ((-0.5f * t + 1.0f) * t - 0.5f) * t;
  w[1] = (1.5f * t - 2.5f) * t * t + 1.0f;
  w[2] = ((-1.5f * t + 2.0f) * t + 0.5f) * t;
  w[3] = (0.5f * t - 0.5f) * t * t;
}

__device__ __forceinline__ void b_spline(float t, float w[4]) {
  const float s = 1.0f - t;
  w[0] = s * s * s / 6.0f;
  w[1] = (3.0f * t * t * t - 6.0f * t * t + 4.0f) / 6.0f;
  w[2] = (-3.0f * t * t * t + 3.0f * t * t + 3.0f * t + 1.0f) / 6.0f;
  w[3] = t * t * t / 6.0f;
}

__device__ float4 sample_cubic(const texture2d& t, float px, float py, bool smooth) {
  const float fx = floorf(px), fy = floorf(py);
  const int x0 = int(fx), y0 = int(fy);
  float wx[4], wy[4];
  if (smooth) {
    b_spline(px - fx, wx);
    b_spline(py - fy, wy);
  } else {
    catmull_rom(px - fx, wx);
    catmull_rom(py - fy, wy);
  }
  float4 r = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int j = 0; j < 4; ++j) {
    float4 row = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i) row = madd(row, texel(t, x0 - 1 + i, y0 - 1 + j), wx[i]);
    r = madd(r, row, wy[j]);
  }
  return r;
}

// The footprint [x0, x1) x [y0, y1) in source texels, area weighted; fetch(i, j) gives the
// texel, its edges repeated.
template <class Fetch>
__device__ __forceinline__ float4 sample_box(const Fetch& fetch, float x0, float x1, float y0, float y1) {
  float4 r = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  float area = 0.0f;
  for (int j = int(floorf(y0)); float(j) < y1; ++j) {
    const float wy = fminf(y1, float(j + 1)) - fmaxf(y0, float(j));
    if (wy <= 0.0f) continue;
    for (int i = int(floorf(x0)); float(i) < x1; ++i) {
      const float wx = fminf(x1, float(i + 1)) - fmaxf(x0, float(i));
      if (wx <= 0.0f) continue;
      r = madd(r, fetch(i, j), wx * wy);
      area += wx * wy;
    }
  }
  if (area <= 0.0f) return fetch(int(floorf(x0)), int(floorf(y0)));
  const float inv = 1.0f / area;
  return make_float4(r.x * inv, r.y * inv, r.z * inv, r.w * inv);
}

// The box average's footprint of destination texel i along an axis at scale s: at least one
// source texel wide, so that enlarging interpolates (a one-texel box sliding over the source
// is the linear tent) instead of repeating texels.
__device__ __forceinline__ void box_span(int i, float s, float& lo, float& hi) {
  const float c = (float(i) + 0.5f) * s;
  const float h = 0.5f * fmaxf(s, 1.0f);
  lo = c - h;
  hi = c + h;
}

// Out of line on the CPU, so that the threads and the row routine, whatever surrounds them,
// contract its arithmetic alike.
#if defined(MORVANTA_CUDA_CPU)
#define MORVANTA_BOX_INLINE __attribute__((noinline))
#else
#define MORVANTA_BOX_INLINE __forceinline__
#endif
template <class Fetch>
__device__ MORVANTA_BOX_INLINE float4 box_average(const Fetch& fetch, int x, int y, float sx, float sy) {
  float x0, x1, y0, y1;
  box_span(x, sx, x0, x1);
  box_span(y, sy, y0, y1);
  return sample_box(fetch, x0, x1, y0, y1);
}

// Destination texel (x, y) of a width x height image, sampled from t with a filter mode
// (0 bilinear, 1 bicubic, 2 smooth bicubic, 3 box average; others bilinear).
__device__ float4 resample(const texture2d& t, int mode, int x, int y, float width, float height) {
  const float sx = float(t.width_) / width, sy = float(t.height_) / height;
  if (mode == 3) return box_average([&](int i, int j) { return texel(t, i, j); }, x, y, sx, sy);
  const float px = place_of(x, sx), py = place_of(y, sy);
  if (mode == 1 || mode == 2) return sample_cubic(t, px, py, mode == 2);
  return sample_bilinear(t, px, py);
}

__device__ __forceinline__ void run_resample(const texture2d& source, const texture2d& destination,
                                             int mode) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  write_texel(destination, x, y,
              resample(source, mode, x, y, float(destination.width_), float(destination.height_)));
}

}  // namespace

extern "C" __global__ void kernel_bilinear(texture2d source, texture2d destination) {
  run_resample(source, destination, 0);
}

#if defined(MORVANTA_CUDA_CPU)
namespace {
enum class Resampling { threads, nothing, rows };

// What a resampling row routine starts from: the planes, the row's span, and the scales. In
// place goes to the threads, whose order decides; a row beyond the destination has nothing.
Resampling resampling_row(const morvanta::kernels::rows::Row& r, const texture2d& source,
                          const texture2d& destination, morvanta::kernels::rows::Plane& src,
                          morvanta::kernels::rows::Plane& dst, unsigned& x0, unsigned& x1, float& sx, float& sy) {
  namespace rows = morvanta::kernels::rows;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return Resampling::threads;
  if (source.surface_ == destination.surface_) return Resampling::threads;
  if (!rows::span_of(r, dst, x0, x1)) return Resampling::nothing;
  sx = float(src.width) / float(dst.width);
  sy = float(src.height) / float(dst.height);
  return Resampling::rows;
}
}  // namespace

// The bilinear resampling a row at a time (the blur's reduction and enlargement): the two
// source rows of the destination row are read once (float rows where they lie, others
// converted), each texel then blends its four taps as sample_bilinear does.
static bool kernel_bilinear_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, dst;
  unsigned x0 = 0, x1 = 0;
  float sx = 1.0f, sy = 1.0f;
  const Resampling to = resampling_row(r, source, destination, src, dst, x0, x1, sx, sy);
  if (to != Resampling::rows) return to == Resampling::nothing;
  const int tw = int(src.width), th = int(src.height);
  const float py = place_of(int(r.y), sy);
  const float fy = floorf(py);
  const int y0 = int(fy);
  const float ay = py - fy;
  const unsigned ya = unsigned(clamp_index(y0, th)), yb = unsigned(clamp_index(y0 + 1, th));
  const float4 *top, *bottom;
  if (src.format == rows::Format::float4) {
    top = reinterpret_cast<const float4*>(src.row(ya));
    bottom = reinterpret_cast<const float4*>(src.row(yb));
  } else {
    float4* buffer = rows::optics::scratch(2, std::size_t(tw) * 2);
    rows::load(src, 0, ya, src.width, buffer);
    rows::load(src, 0, yb, src.width, buffer + tw);
    top = buffer;
    bottom = buffer + tw;
  }
  alignas(32) float4 out[rows::chunk];
  alignas(32) int ia[rows::chunk], ib[rows::chunk];
  alignas(32) float wx[rows::chunk];
  using rows::optics::lanes8;
  const float* t = reinterpret_cast<const float*>(top);
  const float* b = reinterpret_cast<const float*>(bottom);
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    // The places first, in a loop that vectorises; then the taps.
    for (unsigned i = 0; i < n; ++i) {
      const float px = place_of(int(x + i), sx);
      const float fx = floorf(px);
      const int xi = int(fx);
      wx[i] = px - fx;
      ia[i] = clamp_index(xi, tw);
      ib[i] = clamp_index(xi + 1, tw);
    }
    // Halving away from the edges: two texels' four taps are neighbours, read as two vectors of
    // eight per row and regrouped, and the two texels blend as one vector, lane by lane as below.
    int two_apart = 1;
    for (unsigned i = 0; i < n; ++i) two_apart &= (ia[i] == ia[0] + 2 * int(i)) & (ib[i] == ia[i] + 1);
    unsigned i = 0;
    if (two_apart) {
      for (; i + 2 <= n; i += 2) {
        const std::size_t at = 4 * std::size_t(ia[i]);
        lanes8 tl, tr, bl, br;
        rows::optics::two_apart_taps(t, at, tl, tr);
        rows::optics::two_apart_taps(b, at, bl, br);
        const float p = wx[i], q = wx[i + 1];
        const lanes8 ax = {p, p, p, p, q, q, q, q};
        lanes8 v = lanes8{};
        v = v + tl * ((1.0f - ax) * (1.0f - ay));
        v = v + tr * (ax * (1.0f - ay));
        v = v + bl * ((1.0f - ax) * ay);
        v = v + br * (ax * ay);
        std::memcpy(static_cast<void*>(out + i), &v, sizeof v);
      }
    }
    for (; i < n; ++i) {
      const float ax = wx[i];
      const int a = ia[i], c = ib[i];
      float4 v = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
      v = madd(v, top[a], (1.0f - ax) * (1.0f - ay));
      v = madd(v, top[c], ax * (1.0f - ay));
      v = madd(v, bottom[a], (1.0f - ax) * ay);
      v = madd(v, bottom[c], ax * ay);
      out[i] = v;
    }
    rows::store(dst, x, r.y, n, out);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_bilinear, kernel_bilinear_rows)

extern "C" __global__ void kernel_bicubic(texture2d source, texture2d destination) {
  run_resample(source, destination, 1);
}
MORVANTA_KERNEL(kernel_bicubic)

extern "C" __global__ void kernel_smooth_bicubic(texture2d source, texture2d destination) {
  run_resample(source, destination, 2);
}
MORVANTA_KERNEL(kernel_smooth_bicubic)

extern "C" __global__ void kernel_box_average(texture2d source, texture2d destination) {
  run_resample(source, destination, 3);
}
#if defined(MORVANTA_CUDA_CPU)
// The box average a row at a time: the source rows the row's footprint covers are found (and
// converted) once, then each texel sums them as the threads do, in their order.
static bool kernel_box_average_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, dst;
  unsigned x0 = 0, x1 = 0;
  float sx = 1.0f, sy = 1.0f;
  const Resampling to = resampling_row(r, source, destination, src, dst, x0, x1, sx, sy);
  if (to != Resampling::rows) return to == Resampling::nothing;
  const int tw = int(src.width), th = int(src.height);
  float lo, hi;
  box_span(int(r.y), sy, lo, hi);
  // A row of margin on each side: the texels' own footprints are worked out again inside.
  const int first = int(floorf(lo)) - 1, last = int(ceilf(hi)) + 1;
  constexpr int most = 64;
  if (!(last - first < most)) return false;
  const float4* line[most];
  const bool direct = src.format == rows::Format::float4;
  float4* buffer = direct ? nullptr : rows::optics::scratch(0, std::size_t(last - first + 1) * src.width);
  for (int j = first; j <= last; ++j) {
    const unsigned y = unsigned(clamp_index(j, th));
    if (direct) {
      line[j - first] = reinterpret_cast<const float4*>(src.row(y));
    } else {
      float4* to = buffer + std::size_t(j - first) * src.width;
      rows::load(src, 0, y, src.width, to);
      line[j - first] = to;
    }
  }
  const auto fetch = [&](int i, int j) {
    return line[(j < first ? first : (j > last ? last : j)) - first][clamp_index(i, tw)];
  };
  alignas(32) float4 out[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    for (unsigned i = 0; i < n; ++i) out[i] = box_average(fetch, int(x + i), int(r.y), sx, sy);
    rows::store(dst, x, r.y, n, out);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_box_average, kernel_box_average_rows)

namespace {
__device__ __forceinline__ float4 blend_pixel(float4 s, float4 o, float weight) {
  return make_float4(s.x + (o.x - s.x) * weight, s.y + (o.y - s.y) * weight, s.z + (o.z - s.z) * weight, s.w);
}
}  // namespace

// Blend of the overlay over the source. The overlay is stretched over the whole image and
// sampled with the interpolation filter; the mask (red channel, bilinear) scales the
// opacity. Mode 0 ("normal", the only mode) mixes the colour channels:
//   out.rgb = source.rgb + (overlay.rgb - source.rgb) x opacity x mask.r,  out.a = source.a.
// Reads only its own texel of the source, so it may run with the source as destination.
extern "C" __global__ void kernel_blend(texture2d source, texture2d destination, texture2d overlay,
                                        bool has_mask, float opacity, int mode, int interpolation,
                                        texture2d mask) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float w = float(destination.width_), h = float(destination.height_);
  const float4 s = read_texel(source, clamp_index(x, int(source.width_)), clamp_index(y, int(source.height_)));
  const float4 o = resample(overlay, interpolation, x, y, w, h);
  float weight = opacity;
  if (has_mask) weight *= resample(mask, 0, x, y, w, h).x;
  (void)mode;
  write_texel(destination, x, y, blend_pixel(s, o, weight));
}

#if defined(MORVANTA_CUDA_CPU)
namespace {

namespace rows = morvanta::kernels::rows;
typedef float v4 __attribute__((vector_size(16)));

__attribute__((always_inline)) inline v4 as_v4(const float4& t) {
  v4 v;
  std::memcpy(&v, &t, 16);
  return v;
}

// Row r.y of a plane converted to floats (float rows are read where they lie), in scratch slot
// `slot` at texel offset `at`.
inline const float4* float_row(const rows::Plane& p, unsigned y, unsigned slot, std::size_t at, std::size_t total) {
  if (p.format == rows::Format::float4) return reinterpret_cast<const float4*>(p.row(y));
  float4* buffer = rows::optics::scratch(slot, total) + at;
  rows::load(p, 0, y, p.width, buffer);
  return buffer;
}

// A texture sampled as sample_cubic or sample_bilinear samples it, for the texels of row y of a
// width x height image: the source rows of the row are found (and converted) once; the places
// and weights along x are worked out for a chunk in a loop that vectorises, then the taps are
// summed in the threads' order, four channels per instruction.
struct Sampled {
  const float4* rows_of[4];
  float wy[4];
  int tw = 0, taps = 2;
  float sx = 1.0f;
  bool cubic = false, smooth = false;

  bool init(const texture2d& t, int mode, float width, float height, unsigned y, unsigned slot) {
    rows::Plane p;
    if (!rows::plane_of(t, p)) return false;
    tw = int(p.width);
    const int th = int(p.height);
    sx = float(t.width_) / width;
    const float sy = float(t.height_) / height;
    const float py = place_of(int(y), sy);
    const float fy = floorf(py);
    const int y0 = int(fy);
    cubic = mode == 1 || mode == 2;
    smooth = mode == 2;
    taps = cubic ? 4 : 2;
    const int first = cubic ? y0 - 1 : y0;
    for (int j = 0; j < taps; ++j)
      rows_of[j] = float_row(p, unsigned(clamp_index(first + j, th)), slot, std::size_t(j) * p.width,
                             std::size_t(taps) * p.width);
    if (cubic) {
      if (smooth)
        b_spline(py - fy, wy);
      else
        catmull_rom(py - fy, wy);
    } else {
      wy[0] = py - fy;  // ay
    }
    return true;
  }

  // Texels [x, x + n) of the row, n at most a chunk.
  void fetch(unsigned x, unsigned n, float4* out) const {
    if (!cubic || sx != 1.0f || tw < 4) {
      gather(x, n, out);
      return;
    }
    // The same width: every texel's place is whole, so the weights along x are those of 0 for
    // all; away from the edges the taps are neighbours, summed as planar floats.
    const unsigned end = x + n;
    const unsigned lo = x > 1u ? x : (end < 1u ? end : 1u);
    const unsigned hi = end < unsigned(tw - 2) ? end : (unsigned(tw - 2) > lo ? unsigned(tw - 2) : lo);
    if (lo > x) gather(x, lo - x, out);
    if (hi > lo) {
      float w[4];
      if (smooth)
        b_spline(0.0f, w);
      else
        catmull_rom(0.0f, w);
      float* o = reinterpret_cast<float*>(out + (lo - x));
      const float* t[4];
      for (int j = 0; j < 4; ++j) t[j] = reinterpret_cast<const float*>(rows_of[j] + lo);
      const unsigned floats = 4 * (hi - lo);
      for (unsigned e = 0; e < floats; ++e) {
        float r = 0.0f;
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const float* row = t[j] + e;
          float h = 0.0f;
          h = h + row[-4] * w[0];
          h = h + row[0] * w[1];
          h = h + row[4] * w[2];
          h = h + row[8] * w[3];
          r = r + h * wy[j];
        }
        o[e] = r;
      }
    }
    if (end > hi) gather(hi, end - hi, out + (hi - x));
  }

  // The red channel alone of the bilinear sample (all a mask gives) for texels [x, x + n), into
  // out[i].x, in the arithmetic of gather's: the channels are independent, so the red lane is
  // what it gives.
  void fetch_red(unsigned x, unsigned n, float4* out) const {
    const float ay = wy[0];
    const float* t = reinterpret_cast<const float*>(rows_of[0]);
    const float* b = reinterpret_cast<const float*>(rows_of[1]);
    if (tw == 1) {  // the default mask: every tap the one texel
      const float t0 = t[0], b0 = b[0];
      for (unsigned i = 0; i < n; ++i) {
        const float px = place_of(int(x + i), sx);
        const float ax = px - floorf(px);
        float r = 0.0f;
        r = r + t0 * ((1.0f - ax) * (1.0f - ay));
        r = r + t0 * (ax * (1.0f - ay));
        r = r + b0 * ((1.0f - ax) * ay);
        r = r + b0 * (ax * ay);
        out[i].x = r;
      }
      return;
    }
    for (unsigned i = 0; i < n; ++i) {
      const float px = place_of(int(x + i), sx);
      const float fx = floorf(px);
      const int x0 = int(fx);
      const float ax = px - fx;
      const std::size_t a = 4 * std::size_t(clamp_index(x0, tw)), c = 4 * std::size_t(clamp_index(x0 + 1, tw));
      float r = 0.0f;
      r = r + t[a] * ((1.0f - ax) * (1.0f - ay));
      r = r + t[c] * (ax * (1.0f - ay));
      r = r + b[a] * ((1.0f - ax) * ay);
      r = r + b[c] * (ax * ay);
      out[i].x = r;
    }
  }

  // The same, each texel's taps found from its place.
  void gather(unsigned x, unsigned n, float4* out) const {
    alignas(32) int index[4][rows::chunk];
    alignas(32) float weight[4][rows::chunk];
    for (unsigned i = 0; i < n; ++i) {
      const float px = place_of(int(x + i), sx);
      const float fx = floorf(px);
      const int x0 = int(fx);
      const float f = px - fx;
      float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      if (cubic) {
        if (smooth)
          b_spline(f, w);
        else
          catmull_rom(f, w);
      } else {
        w[0] = 1.0f - f;
        w[1] = f;
      }
      const int first = cubic ? x0 - 1 : x0;
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        index[k][i] = clamp_index(first + k, tw);
        weight[k][i] = w[k];
      }
    }
    if (cubic) {
      for (unsigned i = 0; i < n; ++i) {
        float4 r = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const float4* row = rows_of[j];
          float4 h = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
#pragma GCC unroll 4
          for (int k = 0; k < 4; ++k) h = madd(h, row[index[k][i]], weight[k][i]);
          r = madd(r, h, wy[j]);
        }
        out[i] = r;
      }
      return;
    }
    const float ay = wy[0];
    for (unsigned i = 0; i < n; ++i) {
      const float ax = weight[1][i];
      const int a = index[0][i], b = index[1][i];
      v4 r = v4{};
      r = r + as_v4(rows_of[0][a]) * ((1.0f - ax) * (1.0f - ay));
      r = r + as_v4(rows_of[0][b]) * (ax * (1.0f - ay));
      r = r + as_v4(rows_of[1][a]) * ((1.0f - ax) * ay);
      r = r + as_v4(rows_of[1][b]) * (ax * ay);
      std::memcpy(static_cast<void*>(out + i), &r, 16);
    }
  }
};

}  // namespace

// The blend a row at a time for the interpolating filters (the box average goes to the
// threads). The overlay and the mask must not be the texture written: their texels are read
// around the one written.
static bool kernel_blend_rows(const rows::Row& r, texture2d source, texture2d destination, texture2d overlay,
                              bool has_mask, float opacity, int mode, int interpolation, texture2d mask) {
  (void)mode;
  rows::Plane src, dst;
  if (interpolation == 3 || !rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  if (overlay.surface_ == destination.surface_ || (has_mask && mask.surface_ == destination.surface_)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const float w = float(dst.width), h = float(dst.height);
  Sampled over, masked;
  if (!over.init(overlay, interpolation, w, h, r.y, 2)) return false;
  if (has_mask && !masked.init(mask, 0, w, h, r.y, 3)) return false;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  alignas(32) float4 s[rows::chunk], o[rows::chunk], m[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load_clamped(src, x, sy, n, s);
    over.fetch(x, n, o);
    if (has_mask) masked.fetch_red(x, n, m);
    for (unsigned i = 0; i < n; ++i) s[i] = blend_pixel(s[i], o[i], has_mask ? opacity * m[i].x : opacity);
    rows::store(dst, x, r.y, n, s);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_blend, kernel_blend_rows)
