// The overscan tool's kernels: the picture's shift and zoom inside the frame, the assembly of
// a film gate from its cut parts and perforation strips, and the two overlays that lay the
// gate over the picture and paste a picture into a larger frame.
//
// Signals: the picture textures hold the working form. Gate and perforation images hold
// display colours (BT.709 signal) with straight alpha; the assembly encodes them into the
// working form, so the gate layer it writes is a working-form picture with coverage in alpha.
// Masks hold 1 where the picture shows and 0 on the gate, in every channel.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows_damage.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
namespace working = morvanta::kernels::working;

namespace {

#if defined(MORVANTA_CUDA_CPU)
#define MORVANTA_ONE_BODY __noinline__
#else
#define MORVANTA_ONE_BODY __forceinline__
#endif

__device__ __forceinline__ int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

__device__ __forceinline__ float4 mix4(float4 p, float4 q, float s) {
  return make_float4(p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s, p.z + (q.z - p.z) * s, p.w + (q.w - p.w) * s);
}

// The four taps of a bilinear filter, a b on the lower row, c d above.
__device__ __forceinline__ float4 blend(float4 a, float4 b, float4 c, float4 d, float ax, float ay) {
  return mix4(mix4(a, b, ax), mix4(c, d, ax), ay);
}

// The taps of a bilinear filter at (px, py) pixels of a w x h texture, clamped into it.
struct Taps {
  int x0, x1, y0, y1;
  float ax, ay;
};
__device__ __forceinline__ Taps bilinear_taps(float px, float py, int w, int h) {
  const float fx = px - 0.5f, fy = py - 0.5f;
  const int x0 = int(floorf(fx)), y0 = int(floorf(fy));
  return Taps{clamp_index(x0, w), clamp_index(x0 + 1, w), clamp_index(y0, h), clamp_index(y0 + 1, h),
              fx - float(x0), fy - float(y0)};
}

// Bilinear filtering through texel reads, so half and integer records filter as float ones do.
__device__ __forceinline__ float4 bilinear(const texture2d& t, float px, float py) {
  const Taps k = bilinear_taps(px, py, int(t.width_), int(t.height_));
  return blend(read_texel(t, k.x0, k.y0), read_texel(t, k.x1, k.y0), read_texel(t, k.x0, k.y1),
               read_texel(t, k.x1, k.y1), k.ax, k.ay);
}

// Straight-alpha "over": colour c with cover a laid over g.
// Written with selects, so that a row of them vectorises on the CPU.
__device__ __forceinline__ float4 over(float4 g, float3 c, float a) {
  const float out_a = a + g.w * (1.0f - a);
  const bool clear = out_a <= 0.0f;
  const float k = g.w * (1.0f - a);
  return make_float4(clear ? 0.0f : (c.x * a + g.x * k) / out_a, clear ? 0.0f : (c.y * a + g.y * k) / out_a,
                     clear ? 0.0f : (c.z * a + g.z * k) / out_a, clear ? 0.0f : out_a);
}

// A gate layer texel from a display colour s (0..1 per channel), its alpha and the light gain.
__device__ __forceinline__ float4 gate_code(float3 s, float alpha, float gain) {
  const float3 light = working::rec709_to_ap1(make_float3(working::bt709_inverse_oetf(s.x) * gain,
                                                          working::bt709_inverse_oetf(s.y) * gain,
                                                          working::bt709_inverse_oetf(s.z) * gain));
  return working::to_code(light, alpha);
}

// The same from the assembled colour g (straight alpha), clamped to 0..1.
__device__ __forceinline__ float4 gate_texel(float4 g, float gain) {
  return gate_code(make_float3(__saturatef(g.x), __saturatef(g.y), __saturatef(g.z)), __saturatef(g.w), gain);
}

}  // namespace

// What a row of kernel_transformation shares.
struct TransformRow {
  float w, h, dy, ca, sa, sx, sy;
};
__device__ __forceinline__ TransformRow transform_row(const texture2d& destination, int y, float scale_x,
                                                      float scale_y, float translate_y, float angle) {
  const float w = float(destination.width_), h = float(destination.height_);
  return TransformRow{w,
                      h,
                      ((float(y) + 0.5f) / h - 0.5f + translate_y) * h,
                      cosf(angle),
                      sinf(angle),
                      fabsf(scale_x) > 1e-6f ? scale_x : 1e-6f,
                      fabsf(scale_y) > 1e-6f ? scale_y : 1e-6f};
}
// Where texels x .. x + n - 1 of the row sample a source of fw x fh pixels (u, v scaled to
// pixels); inside is 0 where a texel lies outside the source. One body on the CPU for the
// threads (n = 1) and the rows, so that both contract the same products into the same fused
// multiply-adds.
__device__ MORVANTA_ONE_BODY void transform_at(const TransformRow& t, int x, unsigned n, float translate_x,
                                               float fw, float fh, float* __restrict px, float* __restrict py,
                                               int* __restrict inside) {
  for (unsigned i = 0; i < n; ++i) {
    const float dx = ((float(x + int(i)) + 0.5f) / t.w - 0.5f + translate_x) * t.w;
    const float rx = t.ca * dx + t.sa * t.dy, ry = -t.sa * dx + t.ca * t.dy;
    const float u = (rx / t.w) / t.sx + 0.5f, v = (ry / t.h) / t.sy + 0.5f;
    px[i] = u * fw;
    py[i] = v * fh;
    inside[i] = ((u < 0.0f) | (u > 1.0f) | (v < 0.0f) | (v > 1.0f)) ? 0 : 1;
  }
}

// kernel_transformation: destination texel q (normalised, centre 0.5) shows the source at
// R(-angle) (q - 0.5 + translate) / scale + 0.5, turned in pixel units about the centre; so
// a translate of -t moves the picture by +t of the frame and a scale below 1 shrinks it.
// Outside the source: black (scene-linear 0) with alpha 1. Reads neighbouring texels of the
// source, so it must not run in place (the host renders into a temporary).
extern "C" __global__ void kernel_transformation(texture2d source, texture2d destination, float scale_x,
                                                 float scale_y, float translate_x, float translate_y, float angle) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const TransformRow t = transform_row(destination, y, scale_x, scale_y, translate_y, angle);
  float px, py;
  int inside;
  transform_at(t, x, 1, translate_x, float(source.width_), float(source.height_), &px, &py, &inside);
  float4 c;
  if (!inside) {
    const float black = working::linear_to_code(0.0f);
    c = make_float4(black, black, black, 1.0f);
  } else {
    c = bilinear(source, px, py);
  }
  write_texel(destination, x, y, c);
}
#if defined(MORVANTA_CUDA_CPU)
// The row's constants once; each texel's taps read straight from the source's memory.
static bool kernel_transformation_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination,
                                       float scale_x, float scale_y, float translate_x, float translate_y,
                                       float angle) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const TransformRow t = transform_row(destination, int(r.y), scale_x, scale_y, translate_y, angle);
  const float black = working::linear_to_code(0.0f);
  const float4 outside = make_float4(black, black, black, 1.0f);
  const float fw = float(source.width_), fh = float(source.height_);
  const int sw = int(source.width_), sh = int(source.height_);
  alignas(32) float4 buf[rows::chunk];
  alignas(32) float px[rows::chunk], py[rows::chunk];
  alignas(32) int inside[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    transform_at(t, int(x), n, translate_x, fw, fh, px, py, inside);
    for (unsigned i = 0; i < n; ++i) {
      if (!inside[i]) {
        buf[i] = outside;
        continue;
      }
      const Taps k = bilinear_taps(px[i], py[i], sw, sh);
      buf[i] = blend(rows::texel(src, unsigned(k.x0), unsigned(k.y0)), rows::texel(src, unsigned(k.x1), unsigned(k.y0)),
                     rows::texel(src, unsigned(k.x0), unsigned(k.y1)), rows::texel(src, unsigned(k.x1), unsigned(k.y1)),
                     k.ax, k.ay);
    }
    rows::store(dst, x, r.y, n, buf);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_transformation, kernel_transformation_rows)

// kernel_morvanta_overscan: assembles the gate layer into the destination (the gate's size)
// and its mask into `mask`. The four parts sit at the destination's edges: the left strip
// from column 0, the right strip against the right edge, the bottom band from row 0 and the
// top band against the top, both bands beside the left strip; anywhere else the layer is
// clear. Perforation strip A lies from column 0, strip B from column
// options[10] x width (perforation_b_x), each weighted by options[12] and options[13]
// (0 switches a strip off). The light of the result is the images' light times
// 2^options[14] (exposure, with the format's bias). Every texel of both outputs is written.
// The source is not read.
extern "C" __global__ void kernel_morvanta_overscan(texture2d source, texture2d destination, texture2d gate_left,
                                                    texture2d gate_right, texture2d gate_top, texture2d gate_bottom,
                                                    texture2d perforation_a, texture2d perforation_b, texture2d mask,
                                                    const float* options) {
  (void)source;
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const int lw = int(gate_left.width_), rw = int(gate_right.width_);
  const int th = int(gate_top.height_), bh = int(gate_bottom.height_);
  float4 g = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (x < lw) {
    g = read_texel(gate_left, x, clamp_index(y, int(gate_left.height_)));
  } else if (x >= w - rw) {
    g = read_texel(gate_right, clamp_index(x - (w - rw), rw), clamp_index(y, int(gate_right.height_)));
  } else if (y < bh) {
    g = read_texel(gate_bottom, clamp_index(x - lw, int(gate_bottom.width_)), y);
  } else if (y >= h - th) {
    g = read_texel(gate_top, clamp_index(x - lw, int(gate_top.width_)), clamp_index(y - (h - th), th));
  }
  const float weight_a = options[12], weight_b = options[13];
  if (weight_a > 0.0f && x < int(perforation_a.width_)) {
    const float4 p = read_texel(perforation_a, x, clamp_index(y, int(perforation_a.height_)));
    g = over(g, make_float3(p.x, p.y, p.z), __saturatef(p.w * weight_a));
  }
  const int bx = int(floorf(options[10] * float(w)));
  if (weight_b > 0.0f && x >= bx && x - bx < int(perforation_b.width_)) {
    const float4 p = read_texel(perforation_b, x - bx, clamp_index(y, int(perforation_b.height_)));
    g = over(g, make_float3(p.x, p.y, p.z), __saturatef(p.w * weight_b));
  }
  const float a = __saturatef(g.w);
  write_texel(destination, x, y, gate_texel(g, exp2f(options[14])));
  if (x < int(mask.width_) && y < int(mask.height_))
    write_texel(mask, x, y, make_float4(1.0f - a, 1.0f - a, 1.0f - a, 1.0f));
}
#if defined(MORVANTA_CUDA_CPU)
namespace {

// Channel planes of one chunk of a row.
struct Planes {
  alignas(32) float red[morvanta::kernels::rows::chunk];
  alignas(32) float green[morvanta::kernels::rows::chunk];
  alignas(32) float blue[morvanta::kernels::rows::chunk];
  alignas(32) float alpha[morvanta::kernels::rows::chunk];
};

// gate_texel over the planes of g (clamped in place) into out. Gates are mostly even: a chunk
// of equal texels is converted once (the same conversion, so the same result). Clamped in a
// loop of its own: where the compiler sees the clamp and the curve together it forms selects
// of flags that it cannot vectorise.
inline void gate_texels(Planes& g, unsigned n, float gain, Planes& out) {
  const unsigned r0 = __float_as_uint(g.red[0]), g0 = __float_as_uint(g.green[0]), b0 = __float_as_uint(g.blue[0]),
                 a0 = __float_as_uint(g.alpha[0]);
  unsigned differ = 0;
  for (unsigned i = 0; i < n; ++i)
    differ |= (__float_as_uint(g.red[i]) ^ r0) | (__float_as_uint(g.green[i]) ^ g0) |
              (__float_as_uint(g.blue[i]) ^ b0) | (__float_as_uint(g.alpha[i]) ^ a0);
  if (differ == 0) {
    const float4 o = gate_texel(make_float4(g.red[0], g.green[0], g.blue[0], g.alpha[0]), gain);
    for (unsigned i = 0; i < n; ++i) {
      out.red[i] = o.x;
      out.green[i] = o.y;
      out.blue[i] = o.z;
      out.alpha[i] = o.w;
    }
    return;
  }
  for (unsigned i = 0; i < n; ++i) {
    g.red[i] = __saturatef(g.red[i]);
    g.green[i] = __saturatef(g.green[i]);
    g.blue[i] = __saturatef(g.blue[i]);
    g.alpha[i] = __saturatef(g.alpha[i]);
  }
  for (unsigned i = 0; i < n; ++i) {
    const float4 o = gate_code(make_float3(g.red[i], g.green[i], g.blue[i]), g.alpha[i], gain);
    out.red[i] = o.x;
    out.green[i] = o.y;
    out.blue[i] = o.z;
    out.alpha[i] = o.w;
  }
}

// The mask's texels (1 - alpha, grey, opaque) from the layer's alpha plane.
inline void mask_texels(const float* __restrict alpha, unsigned n, float4* __restrict out) {
  for (unsigned i = 0; i < n; ++i) {
    const float m = 1.0f - alpha[i];
    out[i] = make_float4(m, m, m, 1.0f);
  }
}

// A perforation strip's planes p over g's, texels [from, to) of the chunk.
inline void perforate(Planes& g, const Planes& p, unsigned from, unsigned to, float weight) {
  for (unsigned i = from; i < to; ++i) {
    const float4 o = over(make_float4(g.red[i], g.green[i], g.blue[i], g.alpha[i]),
                          make_float3(p.red[i], p.green[i], p.blue[i]), __saturatef(p.alpha[i] * weight));
    g.red[i] = o.x;
    g.green[i] = o.y;
    g.blue[i] = o.z;
    g.alpha[i] = o.w;
  }
}

}  // namespace

// A row is spans: the left and right strips, the band between them (bottom, top or clear) and
// the two perforation strips, each read straight from its image's row; the perforations are
// laid over the span they cover and the colours converted a chunk at a time on channel planes.
// Chunks inside the clear band are one constant.
static __attribute__((flatten)) bool kernel_morvanta_overscan_rows(
    const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination, texture2d gate_left,
    texture2d gate_right, texture2d gate_top, texture2d gate_bottom, texture2d perforation_a, texture2d perforation_b,
    texture2d mask, const float* options) {
  namespace rows = morvanta::kernels::rows;
  (void)source;
  rows::Plane dst, left, right, top, bottom, pa, pb, mk;
  if (!rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const int w = int(destination.width_), h = int(destination.height_);
  const int lw = int(gate_left.width_), rw = int(gate_right.width_);
  const int th = int(gate_top.height_), bh = int(gate_bottom.height_);
  const int y = int(r.y);
  const float weight_a = options[12], weight_b = options[13];
  const int bx = int(floorf(options[10] * float(w)));
  const float gain = exp2f(options[14]);
  const bool band_bottom = y < bh, band_top = !band_bottom && y >= h - th;
  const bool use_a = weight_a > 0.0f && perforation_a.width_ > 0, use_b = weight_b > 0.0f && perforation_b.width_ > 0;
  const bool masked = y < int(mask.height_) && mask.width_ > 0;
  // Only the parts this row reads must be plain memory; anything else goes to the threads.
  if ((lw > 0 && !rows::plane_of(gate_left, left)) || (rw > 0 && !rows::plane_of(gate_right, right)) ||
      (band_bottom && !rows::plane_of(gate_bottom, bottom)) || (band_top && !rows::plane_of(gate_top, top)) ||
      (use_a && !rows::plane_of(perforation_a, pa)) || (use_b && !rows::plane_of(perforation_b, pb)) ||
      (masked && !rows::plane_of(mask, mk)))
    return false;
  const unsigned mask_end = masked ? (x1 < mk.width ? x1 : mk.width) : 0;
  // [0, lw) left, [band_end, w) right, [lw, band_end) the band; perforations [0, a_end) and
  // [bx, b_end).
  const long band_end = long(w) - rw > lw ? long(w) - rw : lw;
  const long a_end = use_a ? long(perforation_a.width_) : 0;
  const long b_end = use_b ? long(bx) + long(perforation_b.width_) : long(bx);
  const unsigned left_y = unsigned(clamp_index(y, int(gate_left.height_)));
  const unsigned right_y = unsigned(clamp_index(y, int(gate_right.height_)));
  const unsigned top_y = unsigned(clamp_index(y - (h - th), th));
  const unsigned a_y = unsigned(clamp_index(y, int(perforation_a.height_)));
  const unsigned b_y = unsigned(clamp_index(y, int(perforation_b.height_)));
  // The clear band's texels and mask, ready to store.
  alignas(32) float4 clear_buf[rows::chunk], ones_buf[rows::chunk];
  const float4 clear_texel = gate_texel(make_float4(0.0f, 0.0f, 0.0f, 0.0f), gain);
  for (unsigned i = 0; i < rows::chunk; ++i) {
    clear_buf[i] = clear_texel;
    ones_buf[i] = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
  }
  alignas(32) float4 buf[rows::chunk];
  Planes g, out;
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    const unsigned mask_n = x < mask_end ? (mask_end - x < n ? mask_end - x : n) : 0;
    const long c0 = long(x), c1 = long(x) + long(n);
    // Texels [from, to) of the chunk from p's row py at x - shift, clamped to p's width.
    auto read = [&](const rows::Plane& p, long from, long to, long shift, unsigned py) {
      if (from < to) rows::load_clamped(p, unsigned(from - shift), py, unsigned(to - from), buf + (from - c0));
    };
    const long band_lo = c0 > lw ? c0 : long(lw), band_hi = c1 < band_end ? c1 : band_end;
    const bool perforated = (a_end > c0) | ((b_end > c0) & (long(bx) < c1) & (long(bx) < b_end));
    if (!band_bottom && !band_top && band_lo == c0 && band_hi == c1 && !perforated) {
      rows::store(dst, x, r.y, n, clear_buf);
      if (mask_n > 0) rows::store(mk, x, r.y, mask_n, ones_buf);
      continue;
    }
    read(left, c0, c1 < lw ? c1 : long(lw), 0, left_y);
    read(right, c0 > band_end ? c0 : band_end, c1, long(w) - rw, right_y);
    if (band_bottom)
      read(bottom, band_lo, band_hi, lw, r.y);
    else if (band_top)
      read(top, band_lo, band_hi, lw, top_y);
    else
      for (long i = band_lo; i < band_hi; ++i) buf[i - c0] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    rows::deinterleave(buf, n, g.red, g.green, g.blue, g.alpha);
    // The perforation strips over the gate, A then B.
    auto strip = [&](const rows::Plane& p, long from, long to, long shift, unsigned py, float weight) {
      if (from >= to) return;
      read(p, from, to, shift, py);
      rows::deinterleave(buf, n, out.red, out.green, out.blue, out.alpha);
      perforate(g, out, unsigned(from - c0), unsigned(to - c0), weight);
    };
    if (use_a) strip(pa, c0, c1 < a_end ? c1 : a_end, 0, a_y, weight_a);
    if (use_b) strip(pb, c0 > bx ? c0 : long(bx), c1 < b_end ? c1 : b_end, bx, b_y, weight_b);
    gate_texels(g, n, gain, out);
    rows::interleave(out.red, out.green, out.blue, out.alpha, n, buf);
    rows::store(dst, x, r.y, n, buf);
    if (mask_n == 0) continue;
    mask_texels(out.alpha, mask_n, buf);
    rows::store(mk, x, r.y, mask_n, buf);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_overscan, kernel_morvanta_overscan_rows)

// kernel_morvanta_overscan_overlay: the overlay, texel for texel, with its corner at `offset`
// destination pixels (negative when it is larger than the destination), mixed over the
// source by its alpha x level; the source's alpha is kept; outside the overlay the source is
// copied. Reads only its own texel of the source, so source and destination may be one
// texture. option_a and option_b are not used.
extern "C" __global__ void kernel_morvanta_overscan_overlay(texture2d source, texture2d destination,
                                                            texture2d overlay, float level, bool option_a,
                                                            bool option_b, float2 offset) {
  (void)option_a;
  (void)option_b;
  int x, y;
  if (!texel_of(destination, x, y)) return;
  float4 c = read_texel(source, clamp_index(x, int(source.width_)), clamp_index(y, int(source.height_)));
  const int ox = int(floorf(float(x) + 0.5f - offset.x)), oy = int(floorf(float(y) + 0.5f - offset.y));
  if (ox >= 0 && ox < int(overlay.width_) && oy >= 0 && oy < int(overlay.height_)) {
    const float4 o = read_texel(overlay, ox, oy);
    const float a = __saturatef(o.w * level);
    c = make_float4(c.x + (o.x - c.x) * a, c.y + (o.y - c.y) * a, c.z + (o.z - c.z) * a, c.w);
  }
  write_texel(destination, x, y, c);
}
#if defined(MORVANTA_CUDA_CPU)
// The overlay row is fixed for the whole row; the texels it covers are mixed in, the rest of
// the source row is copied.
static __attribute__((flatten)) bool kernel_morvanta_overscan_overlay_rows(const morvanta::kernels::rows::Row& r,
                                                                           texture2d source, texture2d destination,
                                                                           texture2d overlay, float level,
                                                                           bool option_a, bool option_b,
                                                                           float2 offset) {
  namespace rows = morvanta::kernels::rows;
  (void)option_a;
  (void)option_b;
  rows::Plane src, dst, top;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  const int oy = int(floorf(float(r.y) + 0.5f - offset.y));
  const bool covered = oy >= 0 && oy < int(overlay.height_) && overlay.width_ > 0;
  if (covered && !rows::plane_of(overlay, top)) return false;
  const int ow = int(overlay.width_);
  alignas(32) float4 buf[rows::chunk], over_buf[rows::chunk];
  alignas(32) int ox[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load_clamped(src, x, sy, n, buf);
    if (covered) {
      for (unsigned i = 0; i < n; ++i) ox[i] = int(floorf(float(x + i) + 0.5f - offset.x));
      // The usual case: the chunk lies inside the overlay, on consecutive overlay texels.
      int steps = 0;
      for (unsigned i = 0; i < n; ++i) steps |= ox[i] ^ (ox[0] + int(i));
      if (steps == 0 && ox[0] >= 0 && ox[0] + int(n) <= ow) {
        rows::load(top, unsigned(ox[0]), unsigned(oy), n, over_buf);
      } else {
        for (unsigned i = 0; i < n; ++i)
          // Outside the overlay: a texel that leaves the source's as it is.
          over_buf[i] = ((ox[i] >= 0) & (ox[i] < ow)) ? rows::texel(top, unsigned(ox[i]), unsigned(oy))
                                                   : make_float4(0.0f, 0.0f, 0.0f, 0.0f);
      }
      for (unsigned i = 0; i < n; ++i) {
        const float4 o = over_buf[i], c = buf[i];
        const bool inside = (ox[i] >= 0) & (ox[i] < ow);
        const float a = __saturatef(o.w * level);
        buf[i] = make_float4(inside ? c.x + (o.x - c.x) * a : c.x, inside ? c.y + (o.y - c.y) * a : c.y,
                             inside ? c.z + (o.z - c.z) * a : c.z, c.w);
      }
    }
    rows::store(dst, x, r.y, n, buf);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_overscan_overlay, kernel_morvanta_overscan_overlay_rows)

// kernel_morvanta_viewport_overlay: the overlay pasted as it is with its corner at `origin`
// destination pixels; elsewhere the source (clamped to its size). Reads only its own texel of
// the source.
extern "C" __global__ void kernel_morvanta_viewport_overlay(texture2d source, texture2d destination,
                                                            texture2d overlay, float2 origin) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int ox = x - int(floorf(origin.x + 0.5f)), oy = y - int(floorf(origin.y + 0.5f));
  float4 c;
  if (ox >= 0 && ox < int(overlay.width_) && oy >= 0 && oy < int(overlay.height_))
    c = read_texel(overlay, ox, oy);
  else
    c = read_texel(source, clamp_index(x, int(source.width_)), clamp_index(y, int(source.height_)));
  write_texel(destination, x, y, c);
}
#if defined(MORVANTA_CUDA_CPU)
// The source row copied, the overlay's row pasted over the span it covers.
static __attribute__((flatten)) bool kernel_morvanta_viewport_overlay_rows(const morvanta::kernels::rows::Row& r,
                                                                           texture2d source, texture2d destination,
                                                                           texture2d overlay, float2 origin) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, dst, top;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  const long left = long(int(floorf(origin.x + 0.5f)));
  const int oy = int(r.y) - int(floorf(origin.y + 0.5f));
  const bool covered = oy >= 0 && oy < int(overlay.height_) && overlay.width_ > 0;
  if (covered && !rows::plane_of(overlay, top)) return false;
  // Destination texels [left, left + width) show the overlay.
  const long first = left, last = left + long(overlay.width_);
  alignas(32) float4 buf[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    const long c0 = long(x), c1 = long(x) + long(n);
    const long lo = covered ? (c0 > first ? c0 : first) : c1, hi = covered ? (c1 < last ? c1 : last) : c1;
    if (lo < hi) {
      if (lo > c0) rows::load_clamped(src, x, sy, unsigned(lo - c0), buf);
      rows::load(top, unsigned(lo - left), unsigned(oy), unsigned(hi - lo), buf + (lo - c0));
      if (hi < c1) rows::load_clamped(src, unsigned(hi), sy, unsigned(c1 - hi), buf + (hi - c0));
    } else {
      rows::load_clamped(src, x, sy, n, buf);
    }
    rows::store(dst, x, r.y, n, buf);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_viewport_overlay, kernel_morvanta_viewport_overlay_rows)

// kernel_morvanta_fill: every texel of the destination set to `value` (textures are cleared
// before the overscan draws into them).
extern "C" __global__ void kernel_morvanta_fill(texture2d destination, float4 value) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  write_texel(destination, x, y, value);
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_morvanta_fill_rows(const morvanta::kernels::rows::Row& r, texture2d destination, float4 value) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane dst;
  if (!rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (rows::span_of(r, dst, x0, x1)) rows::store_value(dst, x0, r.y, x1 - x0, value);
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_fill, kernel_morvanta_fill_rows)
