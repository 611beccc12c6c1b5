// kernel_convolve2_line: one pass of the fast blur along `direction` ((1, 0) horizontal,
// (0, 1) vertical), on whatever signal the texture holds (the blur is linear in its input;
// callers blur working-form code values or light as they need).
//
// The host folds a symmetric kernel of n taps into `count` pairs: pair j has weight[j] and
// an offset[j] between texels 2j and 2j + 1 from the centre, so that
//     out(p) = sum_j weight[j] x (in(p + offset[j] d) + in(p - offset[j] d))
// where in() interpolates linearly between the two texels it falls between. The
// interpolation is done here from two texel reads (not by the texture unit), so float and
// half textures blur alike. The first pair carries half the centre weight on each side.
// Taps beyond the image repeat its edge texels. When the output is another size than the
// input, each output texel reads the input at its own place in the picture.
// The pass never reads the texture it writes (the host runs the two passes through a work
// texture), so the blur may be asked to work in place.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/optics.h"
#include "morvanta/kernels/rows_optics.h"

using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using namespace morvanta::kernels::optics;

extern "C" __global__ void kernel_convolve2_line(texture2d input, texture2d output, const float* weights,
                                                 const float* offsets, int count, float2 direction) {
  int x, y;
  if (!texel_of(output, x, y)) return;
  const bool same = input.width_ == output.width_ && input.height_ == output.height_;
  const float px = same ? float(x) : (float(x) + 0.5f) * float(input.width_) / float(output.width_) - 0.5f;
  const float py = same ? float(y) : (float(y) + 0.5f) * float(input.height_) / float(output.height_) - 0.5f;
  const bool horizontal = direction.x != 0.0f;
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (same) {
    // Integer centre: each tap lies between texels centre +- 2j and centre +- (2j + 1).
    for (int j = 0; j < count; ++j) {
      const float o = offsets[j];
      const int k = int(floorf(o));
      const float f = o - float(k);
      float4 plus, minus;
      if (horizontal) {
        plus = mix(texel(input, x + k, y), texel(input, x + k + 1, y), f);
        minus = mix(texel(input, x - k, y), texel(input, x - k - 1, y), f);
      } else {
        plus = mix(texel(input, x, y + k), texel(input, x, y + k + 1), f);
        minus = mix(texel(input, x, y - k), texel(input, x, y - k - 1), f);
      }
      sum = add(sum, scale(add(plus, minus), weights[j]));
    }
  } else {
    for (int j = 0; j < count; ++j) {
      const float o = offsets[j];
      float4 plus, minus;
      if (horizontal) {
        plus = bilinear(input, px + o, py);
        minus = bilinear(input, px - o, py);
      } else {
        plus = bilinear(input, px, py + o);
        minus = bilinear(input, px, py - o);
      }
      sum = add(sum, scale(add(plus, minus), weights[j]));
    }
  }
  write_texel(output, x, y, sum);
}

#if defined(MORVANTA_CUDA_CPU)
// The vector helpers below are inlined; the baseline build warns about their AVX-sized values.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace {

namespace rows = morvanta::kernels::rows;

// The pairs as the threads take them: texels k and k + 1 from the centre, mixed by f.
struct Pairs {
  static constexpr int most = 64;
  int k[most];
  float f[most], w[most];
  int count = 0;
  int reach = 0;         // the farthest texel a pair reads from the centre
  bool regular = false;  // pair j reads texels 2j and 2j + 1 from the centre (the host's folding)

  bool init(const float* weights, const float* offsets, int n) {
    if (n > most) return false;
    count = n < 0 ? 0 : n;
    for (int j = 0; j < count; ++j) {
      const float o = offsets[j];
      if (!(o >= -4096.0f && o <= 4096.0f)) return false;
      k[j] = int(floorf(o));
      f[j] = o - float(k[j]);
      w[j] = weights[j];
      const int a = k[j] < 0 ? -k[j] : k[j], b = k[j] + 1 < 0 ? -k[j] - 1 : k[j] + 1;
      reach = max(reach, max(a, b));
    }
    regular = count > 0;
    for (int j = 0; j < count; ++j) regular = regular && k[j] == 2 * j;
    return true;
  }
};

typedef float v8 __attribute__((vector_size(32)));
typedef float v8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef float v4 __attribute__((vector_size(16)));
typedef float v4u __attribute__((vector_size(16), aligned(4), may_alias));

template <class V>
__attribute__((always_inline)) inline V load_floats(const float* p) {
  if constexpr (sizeof(V) == 32)
    return *reinterpret_cast<const v8u*>(p);
  else
    return *reinterpret_cast<const v4u*>(p);
}

// Float i of the output, summed over the pairs in the threads' order:
//   sum += w x (mix(p, q, f) + mix(m, l, f)), mix(a, b, f) = a + (b - a) f.
// `at(t, j, i)` loads the floats of stream t (p, q, m, l) of pair j. Four vectors at once,
// so that the additions of one do not wait for the previous.
template <class V, int Lanes, class At>
__attribute__((always_inline)) inline void sum_pairs(float* out, unsigned i, const Pairs& pairs, At&& at) {
  V acc[Lanes];
  for (int v = 0; v < Lanes; ++v) acc[v] = V{} ;
  constexpr unsigned step = sizeof(V) / 4;
  for (int j = 0; j < pairs.count; ++j) {
    const float f = pairs.f[j], w = pairs.w[j];
#pragma GCC unroll 4
    for (int v = 0; v < Lanes; ++v) {
      const unsigned e = i + unsigned(v) * step;
      const V p = at(0, j, e), q = at(1, j, e), m = at(2, j, e), l = at(3, j, e);
      const V plus = p + (q - p) * f;
      const V minus = m + (l - m) * f;
      acc[v] = acc[v] + (plus + minus) * w;
    }
  }
  for (int v = 0; v < Lanes; ++v) *reinterpret_cast<V*>(out + i + unsigned(v) * step) = acc[v];
}

// All 4n floats of a chunk: blocks of eight texels, then texel by texel.
template <class Load8, class Load4>
__attribute__((always_inline)) inline void sum_chunk(float* out, unsigned n, const Pairs& pairs, Load8&& at8,
                                                     Load4&& at4) {
  unsigned i = 0;
  for (; i + 32 <= 4 * n; i += 32) sum_pairs<v8, 4>(out, i, pairs, at8);
  for (; i < 4 * n; i += 4) sum_pairs<v4, 1>(out, i, pairs, at4);
}

// The horizontal sums of blocks of four texels at `centre` (floats), pairs reading texels 2j and
// 2j + 1 from the centre: the eight floats of a tap serve the next pair too (shifted by two
// texels), so each pair loads four vectors instead of eight. Sums as sum_pairs takes them.
__attribute__((always_inline)) inline void sum_regular_block(float* out, const float* centre, const Pairs& pairs) {
  // p: texels +2j of both halves, q: +2j + 1, m: -2j, l: -2j - 1.
  v8 p0 = load_floats<v8>(centre), p1 = load_floats<v8>(centre + 8);
  v8 q0 = load_floats<v8>(centre + 4), q1 = load_floats<v8>(centre + 12);
  v8 m0 = p0, m1 = p1;
  v8 l0 = load_floats<v8>(centre - 4), l1 = q0;
  v8 acc0 = v8{}, acc1 = v8{};
  for (int j = 0;;) {
    const float f = pairs.f[j], w = pairs.w[j];
    acc0 = acc0 + ((p0 + (q0 - p0) * f) + (m0 + (l0 - m0) * f)) * w;
    acc1 = acc1 + ((p1 + (q1 - p1) * f) + (m1 + (l1 - m1) * f)) * w;
    if (++j == pairs.count) break;
    const int d = 8 * j;
    p0 = p1;
    p1 = load_floats<v8>(centre + d + 8);
    q0 = q1;
    q1 = load_floats<v8>(centre + d + 12);
    m1 = m0;
    m0 = load_floats<v8>(centre - d);
    l1 = l0;
    l0 = load_floats<v8>(centre - d - 4);
  }
  *reinterpret_cast<v8*>(out) = acc0;
  *reinterpret_cast<v8*>(out + 8) = acc1;
}

// Horizontal pass: the source row, edges repeated, is converted once into a padded row.
bool horizontal_row(const rows::Row& r, const rows::Plane& src, const rows::Plane& dst, const Pairs& pairs,
                    unsigned x0, unsigned x1) {
  const int lo = int(x0) - pairs.reach - 1, hi = int(x1) + pairs.reach + 1;
  float4* row = rows::optics::scratch(0, std::size_t(hi - lo));
  const int in0 = lo < 0 ? 0 : lo, in1 = hi > int(src.width) ? int(src.width) : hi;
  rows::load(src, unsigned(in0), r.y, unsigned(in1 - in0), row + (in0 - lo));
  if (lo < in0 || in1 < hi) {
    float4 first, last;
    rows::load(src, 0, r.y, 1, &first);
    rows::load(src, src.width - 1, r.y, 1, &last);
    for (int i = lo; i < in0; ++i) row[i - lo] = first;
    for (int i = in1; i < hi; ++i) row[i - lo] = last;
  }
  const float* texels = reinterpret_cast<const float*>(row);
  alignas(32) float acc[4 * rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    const float* centre = texels + 4 * (int(x) - lo);
    auto at = [&](auto lanes) {
      using V = decltype(lanes);
      return [&](int t, int j, unsigned e) __attribute__((always_inline)) {
        const int k = pairs.k[j];
        const int d = t == 0 ? k : (t == 1 ? k + 1 : (t == 2 ? -k : -k - 1));
        return load_floats<V>(centre + 4 * d + int(e));
      };
    };
    if (pairs.regular) {
      unsigned i = 0;
      for (; i + 4 <= n; i += 4) sum_regular_block(acc + 4 * i, centre + 4 * i, pairs);
      for (; i < n; ++i) sum_pairs<v4, 1>(acc, 4 * i, pairs, at(v4{}));
    } else {
      sum_chunk(acc, n, pairs, at(v8{}), at(v4{}));
    }
    rows::store(dst, x, r.y, n, reinterpret_cast<const float4*>(acc));
  }
  return true;
}

// The vertical sums of eight floats of four rows at once, the first row's taps at `first`,
// tile rows `pitch` floats apart, pairs reading rows 2j and 2j + 1 from the centre: at pair j
// the four rows' taps lie in two runs of five rows, +2j .. +2j + 4 and -2j - 1 .. -2j + 3 from
// the first row, so the pair loads ten vectors for the four sums instead of sixteen. Row i's
// sums go to out + i x stride + e, as sum_pairs takes them.
__attribute__((always_inline)) inline void sum_regular_rows(float* out, unsigned stride, const float* first,
                                                            int pitch, unsigned e, const Pairs& pairs) {
  v8 acc[4] = {v8{}, v8{}, v8{}, v8{}};
  for (int j = 0; j < pairs.count; ++j) {
    const float f = pairs.f[j], w = pairs.w[j];
    const float* up = first + 2 * j * pitch;
    const float* down = first - (2 * j + 1) * pitch;
    // Row i: p = +2j + i, q = +2j + 1 + i, m = -2j + i, l = -2j - 1 + i; each row's q and m
    // are the next row's p and l, loaded as they are needed (fewer registers live).
    v8 p = load_floats<v8>(up), l = load_floats<v8>(down);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const v8 q = load_floats<v8>(up + (i + 1) * pitch), m = load_floats<v8>(down + (i + 1) * pitch);
      const v8 plus = p + (q - p) * f;
      const v8 minus = m + (l - m) * f;
      acc[i] = acc[i] + (plus + minus) * w;
      p = q;
      l = m;
    }
  }
  for (int i = 0; i < 4; ++i) *reinterpret_cast<v8*>(out + unsigned(i) * stride + e) = acc[i];
}

// Vertical pass by blocks of threads. The launch hands a worker the rows of a block one after
// the other over the same span, the block's first row (threadIdx.y == 0) first: that row's call
// sums every row of the block, strip by strip, from the strip's tap rows converted once into a
// tile that stays in the worker's cache, and the block's other rows are then found written. Row
// by row, each row would read 4 x count rows of the source again from the last-level cache and
// convert them again. Each float's sum runs over the pairs in the threads' order.
bool vertical_block(const rows::Row& r, const rows::Plane& src, const rows::Plane& dst, const Pairs& pairs,
                    unsigned x0, unsigned x1) {
  if (threadIdx.y != 0) return true;
  const unsigned y0 = r.y, y1 = dst.height - y0 < blockDim.y ? dst.height : y0 + blockDim.y;
  const int h = int(src.height), reach = pairs.reach;
  const unsigned tile_rows = (y1 - y0) + 2 * unsigned(reach);
  // Strips of 32 texels keep a block's tile near the size of the first-level cache (wider ones
  // measured slower); narrower ones when the taps reach far.
  constexpr unsigned widest = 32;
  unsigned strip = widest;
  while (strip > 8 && std::size_t(tile_rows) * strip * sizeof(float4) > (std::size_t(64) << 10)) strip /= 2;
  float4* tile = rows::optics::scratch(1, std::size_t(tile_rows) * strip);
  // The taps' places in the tile, in floats from the output row's own.
  int tap[4][Pairs::most];
  for (int j = 0; j < pairs.count; ++j) {
    const int k = pairs.k[j];
    const int d[4] = {k, k + 1, -k, -k - 1};
    for (int t = 0; t < 4; ++t) tap[t][j] = d[t] * int(strip) * 4;
  }
  alignas(32) float acc[4 * widest];
  alignas(32) float acc4[4 * 4 * widest];
  for (unsigned x = x0; x < x1; x += strip) {
    const unsigned n = x1 - x < strip ? x1 - x : strip;
    // The tap rows' runs are short and far apart, which the hardware does not fetch ahead: the
    // next strip's are asked for while this one is summed.
    const unsigned next = x + strip, ahead = next >= x1 ? 0 : (x1 - next < strip ? x1 - next : strip);
    for (unsigned t = 0; t < tile_rows; ++t) {
      const unsigned ys = unsigned(clamp_index(int(y0) - reach + int(t), h));
      rows::load(src, x, ys, n, tile + std::size_t(t) * strip);
      const unsigned char* a = src.row(ys) + std::size_t(next) * src.bytes;
      for (unsigned b = 0; b < ahead * src.bytes; b += 64) __builtin_prefetch(a + b);
    }
    unsigned y = y0;
    if (pairs.regular) {
      const unsigned wide = 4 * n / 8 * 8;
      for (; y + 4 <= y1; y += 4) {
        const float* first = reinterpret_cast<const float*>(tile + std::size_t(y - y0 + unsigned(reach)) * strip);
        for (unsigned e = 0; e < wide; e += 8) sum_regular_rows(acc4, 4 * widest, first + e, int(strip) * 4, e, pairs);
        for (int i = 0; i < 4; ++i) {
          if (wide < 4 * n) {  // an odd strip's last texel
            const float* centre = first + i * int(strip) * 4;
            auto at = [&](int t, int j, unsigned e) __attribute__((always_inline)) {
              return load_floats<v4>(centre + tap[t][j] + int(e));
            };
            sum_pairs<v4, 1>(acc4 + i * 4 * widest, wide, pairs, at);
          }
          rows::store(dst, x, y + unsigned(i), n, reinterpret_cast<const float4*>(acc4 + i * 4 * widest));
        }
      }
    }
    for (; y < y1; ++y) {
      const float* centre = reinterpret_cast<const float*>(tile + std::size_t(y - y0 + unsigned(reach)) * strip);
      auto at = [&](auto lanes) {
        using V = decltype(lanes);
        return [&](int t, int j, unsigned e) __attribute__((always_inline)) {
          return load_floats<V>(centre + tap[t][j] + int(e));
        };
      };
      sum_chunk(acc, n, pairs, at(v8{}), at(v4{}));
      rows::store(dst, x, y, n, reinterpret_cast<const float4*>(acc));
    }
  }
  return true;
}

}  // namespace

// Same-size passes (the blur's own, at step 1 or on the reduced picture) by rows; a pass
// between sizes is left to the threads.
static bool kernel_convolve2_line_rows(const rows::Row& r, texture2d input, texture2d output, const float* weights,
                                       const float* offsets, int count, float2 direction) {
  rows::Plane src, dst;
  if (!rows::plane_of(input, src) || !rows::plane_of(output, dst)) return false;
  if (src.width != dst.width || src.height != dst.height) return false;
  Pairs pairs;
  if (!pairs.init(weights, offsets, count)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  return direction.x != 0.0f ? horizontal_row(r, src, dst, pairs, x0, x1) : vertical_block(r, src, dst, pairs, x0, x1);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_convolve2_line, kernel_convolve2_line_rows)
