// Row helpers of the optical kernels for the CPU module: the texels a row of threads reads
// through optics::at (the texel itself, or a bilinear read when the texture is another size),
// fetched a span at a time, and per-thread scratch rows. Under nvcc this header is empty.
#pragma once

#include "morvanta/kernels/optics.h"
#include "morvanta/kernels/rows.h"

#if defined(MORVANTA_CUDA_CPU)

#include <cmath>
#include <vector>

namespace morvanta::kernels::rows::optics {

using morvanta::kernels::rows::Row;
using morvanta::kernels::optics::clamp_index;
using morvanta::kernels::optics::mix;

// Scratch texels of this worker thread, one buffer per slot, kept between rows.
MORVANTA_CUDA_TLS inline thread_local std::vector<float4> scratch_buffers[8];
inline float4* scratch(unsigned slot, std::size_t n) {
  std::vector<float4>& b = scratch_buffers[slot];
  if (b.size() < n) b.resize(n);
  return b.data();
}

// The two rows of a plane that place py (texel coordinates) falls between, and the weight of
// the lower one: float rows where they lie (the source is never the texture written), others
// converted into scratch slot `slot`.
inline void rows_around(const Plane& plane, float py, unsigned slot, const float4*& top, const float4*& bottom,
                        float& ay) {
  const float fy = floorf(py);
  const int y0 = int(fy);
  ay = py - fy;
  const unsigned ya = unsigned(clamp_index(y0, int(plane.height))), yb = unsigned(clamp_index(y0 + 1, int(plane.height)));
  if (plane.format == Format::float4) {
    top = reinterpret_cast<const float4*>(plane.row(ya));
    bottom = reinterpret_cast<const float4*>(plane.row(yb));
    return;
  }
  float4* buffer = scratch(slot, std::size_t(plane.width) * 2);
  load(plane, 0, ya, plane.width, buffer);
  load(plane, 0, yb, plane.width, buffer + plane.width);
  top = buffer;
  bottom = buffer + plane.width;
}

typedef float lanes8 __attribute__((vector_size(32)));

// The taps of two texels whose places lie two texels apart, from float `at` of a row: both
// left taps in one vector and both right taps in the other.
__attribute__((always_inline)) inline void two_apart_taps(const float* row, std::size_t at, lanes8& left,
                                                          lanes8& right) {
  lanes8 p, q;
  std::memcpy(&p, row + at, sizeof p);
  std::memcpy(&q, row + at + 8, sizeof q);
  left = __builtin_shufflevector(p, q, 0, 1, 2, 3, 8, 9, 10, 11);
  right = __builtin_shufflevector(p, q, 4, 5, 6, 7, 12, 13, 14, 15);
}

// The texels at floats a and a + 4 of the top and bottom rows blended across by ax (one
// weight, or one per lane) and down by ay into out, as V of four or eight floats: the
// arithmetic of optics::mix, channel by channel.
template <class V, class W>
__attribute__((always_inline)) inline void blend_at(float4* out, const float* t, const float* b, std::size_t a,
                                                    const W& ax, float ay) {
  V ta, tb, ba, bb;
  std::memcpy(&ta, t + a, sizeof(V));
  std::memcpy(&tb, t + a + 4, sizeof(V));
  std::memcpy(&ba, b + a, sizeof(V));
  std::memcpy(&bb, b + a + 4, sizeof(V));
  const V upper = ta + (tb - ta) * ax, lower = ba + (bb - ba) * ax;
  const V v = upper + (lower - upper) * ay;
  std::memcpy(static_cast<void*>(out), &v, sizeof(V));
}

// n texels (at most a chunk) blended from those two rows at places place(i) along x, edges
// repeated, as optics::bilinear blends them: the places first (a loop that vectorises), then
// the taps.
template <class Place>
__attribute__((always_inline)) inline void blend_rows(const float4* top, const float4* bottom, int tw, float ay,
                                                      unsigned n, float4* out, Place&& place) {
  alignas(32) int a[chunk], b[chunk];
  alignas(32) float ax[chunk];
  for (unsigned i = 0; i < n; ++i) {
    const float px = place(i);
    const float fx = floorf(px);
    const int x0 = int(fx);
    ax[i] = px - fx;
    a[i] = clamp_index(x0, tw);
    b[i] = clamp_index(x0 + 1, tw);
  }
  // Where no place is at an edge, two texels blend as one vector of eight, with no gathers:
  // places one texel apart (a texture read at its own width, shifted) have each texel's two
  // taps and the next texel's as neighbours; places two texels apart (a texture twice the
  // image's width) have the two texels' four taps as four neighbours, loaded as two vectors
  // and regrouped.
  int apart = 1, two_apart = 1;
  for (unsigned i = 0; i < n; ++i) {
    const int next = b[i] == a[i] + 1;
    apart &= (a[i] == a[0] + int(i)) & next;
    two_apart &= (a[i] == a[0] + 2 * int(i)) & next;
  }
  const float* t = reinterpret_cast<const float*>(top);
  const float* bt = reinterpret_cast<const float*>(bottom);
  unsigned i = 0;
  if (apart) {
    for (; i + 2 <= n; i += 2) {
      const lanes8 w = {ax[i], ax[i], ax[i], ax[i], ax[i + 1], ax[i + 1], ax[i + 1], ax[i + 1]};
      blend_at<lanes8>(out + i, t, bt, 4 * std::size_t(a[i]), w, ay);
    }
  } else if (two_apart) {
    for (; i + 2 <= n; i += 2) {
      const std::size_t at = 4 * std::size_t(a[i]);
      lanes8 ta, tb, ba, bb;
      two_apart_taps(t, at, ta, tb);
      two_apart_taps(bt, at, ba, bb);
      const lanes8 w = {ax[i], ax[i], ax[i], ax[i], ax[i + 1], ax[i + 1], ax[i + 1], ax[i + 1]};
      const lanes8 upper = ta + (tb - ta) * w, lower = ba + (bb - ba) * w;
      const lanes8 v = upper + (lower - upper) * ay;
      std::memcpy(static_cast<void*>(out + i), &v, sizeof v);
    }
  }
  for (; i < n; ++i) out[i] = mix(mix(top[a[i]], top[b[i]], ax[i]), mix(bottom[a[i]], bottom[b[i]], ax[i]), ay);
}

// Texture t read as optics::at reads it for the texels of row y of a width x height image.
// For another size, the two source rows the row falls between are converted once.
struct At {
  Plane plane;
  bool same = true;
  int width = 0, height = 0;
  const float4* top = nullptr;
  const float4* bottom = nullptr;
  float ay = 0.0f;
  unsigned y = 0;
  bool finite = false;  // a one-texel-wide texture whose two rows hold one finite texel
  bool twice = false;   // twice as wide as the texture, all places exact (see fetch_twice)

  bool init(const texture2d& t, int w, int h, unsigned row, unsigned slot) {
    if (!plane_of(t, plane)) return false;
    width = w;
    height = h;
    y = row;
    same = int(plane.width) == w && int(plane.height) == h;
    if (same) return true;
    rows_around(plane, (float(row) + 0.5f) * float(plane.height) / float(h) - 0.5f, slot, top, bottom, ay);
    const float4 c = top[0], d = bottom[0];
    twice = plane.width >= 2 && unsigned(w) == 2 * plane.width && 2.0 * double(w) * double(plane.width) < 16777216.0;
    finite = plane.width == 1 && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) &&
             std::isfinite(c.w) && c.x == d.x && c.y == d.y && c.z == d.z && c.w == d.w;
    return true;
  }

  // Texels from x on where they lie (a float texture of the image's size), else null.
  const float4* direct(unsigned x) const {
    return same && plane.format == Format::float4 ? reinterpret_cast<const float4*>(plane.row(y)) + x : nullptr;
  }

  // Texels [x, x + n) of the row (x + n within the image's width), n at most a chunk.
  void fetch(unsigned x, unsigned n, float4* out) const {
    if (same) {
      load(plane, x, y, n, out);
      return;
    }
    const int tw = int(plane.width);
    if (tw == 1 && finite) {  // one texel (the overscan placeholder): mixes of equal texels give it
      for (unsigned i = 0; i < n; ++i) out[i] = top[0];
      return;
    }
    if (twice) {
      fetch_twice(x, n, out);
      return;
    }
    const float tw_f = float(tw), w_f = float(width);
    blend_rows(top, bottom, tw, ay, n, out,
               [&](unsigned i) __attribute__((always_inline)) { return (float(x + i) + 0.5f) * tw_f / w_f - 0.5f; });
  }

  // Twice the width: texel X's place (X + 0.5) / 2 - 0.5 is exact, between texels X / 2 - 1 and
  // X / 2 at 0.75 for even X, X / 2 and X / 2 + 1 at 0.25 for odd X; inside the edges both lie
  // in the row, so the blend reads them as neighbours, four channels at once.
  void fetch_twice(unsigned x, unsigned n, float4* out) const {
    typedef float lanes4 __attribute__((vector_size(16)));
    const float tw_f = float(plane.width), w_f = float(width);
    const float* t = reinterpret_cast<const float*>(top);
    const float* b = reinterpret_cast<const float*>(bottom);
    // An even texel and the odd one after it read neighbouring pairs that overlap: texels
    // X / 2 - 1 and X / 2 for the even, X / 2 and X / 2 + 1 for the odd, so both blend as one
    // vector of eight, each half as the four-channel blend below.
    const lanes8 ax2 = {0.75f, 0.75f, 0.75f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f};
    const unsigned wide = unsigned(width);
    // One texel: at the edges the general blend, inside the four-channel one.
    auto one = [&](unsigned i) __attribute__((always_inline)) {
      const unsigned X = x + i;
      if (X == 0 || X + 1 >= wide) {
        blend_rows(top, bottom, int(plane.width), ay, 1, out + i, [&](unsigned) __attribute__((always_inline)) {
          return (float(X) + 0.5f) * tw_f / w_f - 0.5f;
        });
        return;
      }
      const unsigned odd = X & 1u;
      blend_at<lanes4>(out + i, t, b, 4 * std::size_t((X >> 1) - 1 + odd), odd ? 0.25f : 0.75f, ay);
    };
    // Single texels up to the first pair (an even texel past the left edge with its odd one
    // inside the span and the row), then pairs while they last, then single texels again.
    unsigned i = 0;
    for (; i < n; ++i) {
      const unsigned X = x + i;
      if ((X & 1u) == 0 && X != 0 && i + 1 < n && X + 2 < wide) break;
      one(i);
    }
    for (; i + 1 < n && x + i + 2 < wide; i += 2)
      blend_at<lanes8>(out + i, t, b, 4 * std::size_t(((x + i) >> 1) - 1), ax2, ay);
    for (; i < n; ++i) one(i);
  }
};

// Texture t read bilinearly at (px + dx, py + dy), px = (x + 0.5) sx - 0.5 with sx = the
// texture's width over the image's (the same in y): the neighbourhood reads of the edge
// detectors, for the texels of row y of a width x height image.
struct Shifted {
  Plane plane;
  float sx = 1.0f, dx = 0.0f, ay = 0.0f;
  const float4* top = nullptr;
  const float4* bottom = nullptr;

  bool init(const texture2d& t, int w, int h, unsigned row, unsigned slot, float shift_x, float shift_y) {
    if (!plane_of(t, plane)) return false;
    sx = float(plane.width) / float(w);
    const float sy = float(plane.height) / float(h);
    dx = shift_x;
    const float py = (float(row) + 0.5f) * sy - 0.5f;
    rows_around(plane, py + shift_y, slot, top, bottom, ay);
    return true;
  }
  // The same rows as `other` (a read at the same height), shifted by shift_x instead.
  void init_like(const Shifted& other, float shift_x) {
    *this = other;
    dx = shift_x;
  }

  const float4* direct(unsigned) const { return nullptr; }

  void fetch(unsigned x, unsigned n, float4* out) const {
    blend_rows(top, bottom, int(plane.width), ay, n, out, [&](unsigned i) __attribute__((always_inline)) {
      const float px = (float(x + i) + 0.5f) * sx - 0.5f;
      return px + dx;
    });
  }
};

// Channel planes of a chunk of texels: the per-texel arithmetic runs on these, which the
// compiler vectorises along x.
struct Planes {
  alignas(32) float x[chunk], y[chunk], z[chunk], w[chunk];

  // As 4x4 transposes (rows::deinterleave): a loop of single texels becomes lane permutes.
  void split(const float4* in, unsigned n) { deinterleave(in, n, x, y, z, w); }
  void join(float4* out, unsigned n) const { interleave(x, y, z, w, n, out); }
  float4 operator[](unsigned i) const { return make_float4(x[i], y[i], z[i], w[i]); }
  void set(unsigned i, float4 v) {
    x[i] = v.x;
    y[i] = v.y;
    z[i] = v.z;
    w[i] = v.w;
  }
};

// The row of a kernel whose texel is fn(inputs read as optics::at reads them): `inputs` are
// the textures, read at the destination's size; fn(const Planes* in, unsigned i, unsigned x) gives the
// texel of index i of the chunk, whose x is given too. False (the threads take the row) for records the rows do
// not handle. The inputs are read before the chunk is written, so a texture read at its own
// texel may be the destination.
template <unsigned N, class Sampler, class Fn>
__attribute__((flatten)) inline void map_fetched(const Row& r, const Plane& dst, unsigned x0, unsigned x1,
                                                 const Sampler (&samplers)[N], Fn&& fn) {
  alignas(32) float4 buffer[chunk];
  Planes planes[N];
  Planes out;
  for (unsigned x = x0; x < x1; x += chunk) {
    const unsigned n = x1 - x < chunk ? x1 - x : chunk;
    for (unsigned k = 0; k < N; ++k) {
      if (const float4* d = samplers[k].direct(x)) {
        planes[k].split(d, n);
        continue;
      }
      samplers[k].fetch(x, n, buffer);
      planes[k].split(buffer, n);
    }
    for (unsigned i = 0; i < n; ++i) out.set(i, fn(planes, i, x + i));
    out.join(buffer, n);
    store(dst, x, r.y, n, buffer);
  }
}

template <unsigned N, class Fn>
inline bool map_at(const Row& r, const texture2d (&inputs)[N], const texture2d& destination, Fn&& fn) {
  static_assert(N >= 1 && N <= 5, "one to five inputs");
  Plane dst;
  if (!plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!span_of(r, dst, x0, x1)) return true;
  At at[N];
  for (unsigned k = 0; k < N; ++k)
    if (!at[k].init(inputs[k], int(dst.width), int(dst.height), r.y, k)) return false;
  map_fetched(r, dst, x0, x1, at, fn);
  return true;
}

// The row of a kernel whose texel is fn of its source read at four places around it:
// (+d, 0), (-d, 0), (0, +d), (0, -d) (planes 0 to 3). The source is not the destination.
template <class Fn>
inline bool map_cross(const Row& r, const texture2d& source, const texture2d& destination, float d, Fn&& fn) {
  Plane dst;
  if (!plane_of(destination, dst)) return false;
  if (source.surface_ == destination.surface_) return false;
  unsigned x0, x1;
  if (!span_of(r, dst, x0, x1)) return true;
  Shifted around[4];
  const float shifts[4][2] = {{d, 0.0f}, {-d, 0.0f}, {0.0f, d}, {0.0f, -d}};
  // The reads along x share their rows.
  for (unsigned k = 0; k < 4; ++k) {
    if (k == 1) {
      around[1].init_like(around[0], shifts[1][0]);
      continue;
    }
    if (!around[k].init(source, int(dst.width), int(dst.height), r.y, k, shifts[k][0], shifts[k][1])) return false;
  }
  map_fetched(r, dst, x0, x1, around, fn);
  return true;
}

}  // namespace morvanta::kernels::rows::optics

#endif
