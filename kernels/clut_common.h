// LUT lookups shared by the LUT kernels (included by clut.cu and stream_transform.cu).
//
// Layouts of the tables (the host classes in gpulib_cpp/include/morvanta/gpu/lut/CLut.h make
// them the same way):
//   3D (and 1D)  N x N x N texture, entry (r, g, b) at texel (r, g, b); index i is value i / (N - 1).
//                A 1D table is kept like a 3D one with entry (r, g, b) = (f_r(r), f_g(g), f_b(b)).
//   2D           square image of side level^3 holding N = level^2: blue index b picks the tile at
//                column b % level and row b / level (row 0 at the top), N x N pixels each, red along
//                x and green along y inside the tile.
// Every LUT texture is RGBA 32-bit float; lookups read texels exactly (surface reads) and
// interpolate in full float precision, so a table is reproduced exactly at its grid points.
#pragma once

#include "morvanta/kernels/device.h"

namespace morvanta::kernels::clut {

__device__ __forceinline__ float grid_value(unsigned i, unsigned n, float2 range) {
  const float v = n > 1 ? float(i) / float(n - 1) : 0.0f;
  return v * range.x + range.y;
}

// Plain compares rather than fminf / fmaxf: NaN is handled first, and a compare needs no
// library call on the CPU.
__device__ __forceinline__ float clamp01(float v) { return v != v ? 0.0f : (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)); }

__device__ __forceinline__ float4 mix4(float4 a, float4 b, float w) {
  return make_float4(a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w, a.w + (b.w - a.w) * w);
}

// The cell of coordinate v (0..1) on an axis of n points: lower index and weight.
__device__ __forceinline__ void cell(float v, int n, int& i0, float& w) {
  const float x = clamp01(v) * float(n - 1);
  i0 = min(int(x), n - 2);
  w = x - float(i0);
}

// Trilinear interpolation in the cell whose lower corner is (ir, ig, ib). The cube's side is
// its width; reads stay inside a table that is not a cube.
__device__ __forceinline__ float4 trilinear(const texture3d& t, int ir, int ig, int ib, float wr, float wg, float wb) {
#if defined(MORVANTA_CUDA_CPU)
  // On the CPU a float table's cell is checked against the table once and its eight corners
  // read directly (inside the table, the clamped reads below read the same texels), and
  // blended in another order (the same weights, other rounding).
  const morvanta::cuda_cpu::Storage& s = morvanta::cuda_cpu::device::surface_storage(t.surface_);
  if (!t.is_half && t.texel_size == 16 && s.elem_size == 16 && ir >= 0 && ig >= 0 && ib >= 0 &&
      std::size_t(ir) + 1 < s.width && std::size_t(ig) + 1 < s.height && std::size_t(ib) + 1 < s.depth) {
    const unsigned char* p = s.data + std::size_t(ib) * s.slice_pitch + std::size_t(ig) * s.pitch + std::size_t(ir) * 16;
    auto at = [&](std::size_t dr, std::size_t dg, std::size_t db) __attribute__((always_inline)) {
      float4 v;
      std::memcpy(&v, p + db * s.slice_pitch + dg * s.pitch + dr * 16, 16);
      return v;
    };
    // Red last: the order of the chunked lookups (Cells::value), which blend the two entries
    // along red, side by side in memory, as one vector.
    const float4 r0 = mix4(mix4(at(0, 0, 0), at(0, 1, 0), wg), mix4(at(0, 0, 1), at(0, 1, 1), wg), wb);
    const float4 r1 = mix4(mix4(at(1, 0, 0), at(1, 1, 0), wg), mix4(at(1, 0, 1), at(1, 1, 1), wg), wb);
    return mix4(r0, r1, wr);
  }
#endif
  const float4 c00 = mix4(read_texel_clamped(t, ir, ig, ib), read_texel_clamped(t, ir + 1, ig, ib), wr);
  const float4 c10 = mix4(read_texel_clamped(t, ir, ig + 1, ib), read_texel_clamped(t, ir + 1, ig + 1, ib), wr);
  const float4 c01 = mix4(read_texel_clamped(t, ir, ig, ib + 1), read_texel_clamped(t, ir + 1, ig, ib + 1), wr);
  const float4 c11 =
      mix4(read_texel_clamped(t, ir, ig + 1, ib + 1), read_texel_clamped(t, ir + 1, ig + 1, ib + 1), wr);
  return mix4(mix4(c00, c10, wg), mix4(c01, c11, wg), wb);
}

// The lookup of a table that stands for a smooth transform beyond its cube as well
// (Extrapolate): coordinates outside 0..1 continue the edge cell's trilinear form, so values
// beyond the cube keep their order and distance instead of being clamped to the edge. NaN
// reads as 0; magnitudes are bounded so the weights stay finite.
__device__ __forceinline__ void open_cell(float v, int n, int& i0, float& w) {
  const float c = v != v ? 0.0f : (v < -65504.0f ? -65504.0f : (v > 65504.0f ? 65504.0f : v));
  const float x = c * float(n - 1);
  int f = int(x);  // floor: |x| stays far inside the int range
  if (float(f) > x) --f;
  i0 = min(max(f, 0), n - 2);
  w = x - float(i0);
}

template <bool Extrapolate = false>
__device__ __forceinline__ float4 lookup3d(const texture3d& t, float r, float g, float b) {
  const int n = int(t.width_);
  if (n < 2) return read_texel(t, 0, 0, 0);
  int ir, ig, ib;
  float wr, wg, wb;
  if (Extrapolate) {
    open_cell(r, n, ir, wr);
    open_cell(g, n, ig, wg);
    open_cell(b, n, ib, wb);
  } else {
    cell(r, n, ir, wr);
    cell(g, n, ig, wg);
    cell(b, n, ib, wb);
  }
  return trilinear(t, ir, ig, ib, wr, wg, wb);
}

// The level of a square 2D LUT image of the given side (side = level^3).
__device__ __forceinline__ int level_of(unsigned long long side) {
  int level = int(cbrtf(float(side)) + 0.5f);
  while (level > 1 && (unsigned long long)level * level * level > side) --level;
  return level < 1 ? 1 : level;
}

// Reads stay inside an image that is not square.
__device__ __forceinline__ float4 texel2d(const texture2d& t, int level, int n, int r, int g, int b) {
  return read_texel_clamped(t, (b % level) * n + r, (b / level) * n + g);
}

__device__ __forceinline__ float4 lookup2d(const texture2d& t, float r, float g, float b) {
  const int level = level_of(t.width_);
  const int n = level * level;
  if (n < 2) return read_texel(t, 0, 0);
  int ir, ig, ib;
  float wr, wg, wb;
  cell(r, n, ir, wr);
  cell(g, n, ig, wg);
  cell(b, n, ib, wb);
  float4 slice[2];
  for (int k = 0; k < 2; ++k) {
    const float4 c0 = mix4(texel2d(t, level, n, ir, ig, ib + k), texel2d(t, level, n, ir + 1, ig, ib + k), wr);
    const float4 c1 = mix4(texel2d(t, level, n, ir, ig + 1, ib + k), texel2d(t, level, n, ir + 1, ig + 1, ib + k), wr);
    slice[k] = mix4(c0, c1, wg);
  }
  return mix4(slice[0], slice[1], wb);
}

// The per-channel curves of a table: channel c of the entry on the grey axis at v.
__device__ __forceinline__ float4 curves3d(const texture3d& t, float r, float g, float b) {
  return make_float4(lookup3d(t, r, r, r).x, lookup3d(t, g, g, g).y, lookup3d(t, b, b, b).z, 1.0f);
}
__device__ __forceinline__ float4 curves2d(const texture2d& t, float r, float g, float b) {
  return make_float4(lookup2d(t, r, r, r).x, lookup2d(t, g, g, g).y, lookup2d(t, b, b, b).z, 1.0f);
}

// Grid values of destination texel (x, y) of a 2D table of side w: false outside the cube.
__device__ __forceinline__ bool entry_of_2d(const texture2d& t, unsigned x, unsigned y, float& r, float& g, float& b) {
  const int level = level_of(t.width_);
  const unsigned n = unsigned(level * level);
  const unsigned tile_x = x / n, tile_y = y / n;
  if (tile_x >= unsigned(level) || tile_y >= unsigned(level)) return false;
  const float2 unit = make_float2(1.0f, 0.0f);
  r = grid_value(x % n, n, unit);
  g = grid_value(y % n, n, unit);
  b = grid_value(tile_y * level + tile_x, n, unit);
  return true;
}

}  // namespace morvanta::kernels::clut

#if defined(MORVANTA_CUDA_CPU)
#include "morvanta/kernels/rows.h"

namespace morvanta::kernels::clut {

// A float 3D table whose every cell lies inside its memory, for lookups that find the cells of
// a chunk of texels first (vectorised, one loop per axis) and interpolate afterwards. The
// cells are not prefetched: the reads of neighbouring texels' interpolations overlap anyway,
// and asking for eight lines per texel cost more than it saved, on busy and smooth pictures.
struct Table {
  const unsigned char* data = nullptr;
  unsigned pitch = 0, slice = 0;
  int n = 0;
};

inline bool table_of(const texture3d& t, Table& table) {
  const morvanta::cuda_cpu::Storage& s = morvanta::cuda_cpu::device::surface_storage(t.surface_);
  const std::size_t n = t.width_;
  if (t.is_half || t.texel_size != 16 || s.elem_size != 16 || !s.data || n < 2 || n > 1024) return false;
  if (s.width < n || s.height < n || s.depth < n || s.slice_pitch * n >= (std::size_t(1) << 31)) return false;
  table.data = s.data;
  table.pitch = unsigned(s.pitch);
  table.slice = unsigned(s.slice_pitch);
  table.n = int(n);
  return true;
}

// The lookups of a chunk: the caller puts the coordinates of texel i into w[0..2][i] and calls
// find (or hands find planes of coordinates of its own); value(i) is then lookup3d's result
// for them.
struct Cells {
  alignas(32) float w[3][rows::chunk];
  alignas(32) int cell[3][rows::chunk];
  alignas(32) unsigned offset[rows::chunk];

  // cell's arithmetic (open_cell's with Extrapolate, as lookup3d<Extrapolate>), written so that
  // it vectorises: coordinates become weights.
  // The coordinates may be w's own planes: each is read before its weight is written.
  // Clamps: cell's clamp in AVX's max and min (the same values, fewer instructions). Opt-in,
  // because the rows' code around it then changes too, and with it which of two NaNs of a table
  // a blend passes on.
  template <bool Extrapolate = false, bool Clamps = false>
  __attribute__((always_inline)) void find(const Table& t, unsigned m, const float* r, const float* g,
                                           const float* b) {
    const float top = float(t.n - 1);
    const int last = t.n - 2;
    const float* const in[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
      const float* x_of = in[c];
      float* v = w[c];
      int* __restrict k = cell[c];
      unsigned i = 0;
#if defined(__AVX__)
      // As OpenPairs::find does it: once NaN is 0, max(0, x) and min(1, x) are the compares below
      // (their operands' order keeps -0); the truncation is exact in float, and the lower
      // index's max gives +0, as the int 0 converts.
      if constexpr (!Extrapolate && Clamps) {
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(top);
        const __m256 top_cell = _mm256_set1_ps(float(last));
        for (; i + 8 <= m; i += 8) {
          const __m256 x = _mm256_loadu_ps(x_of + i);
          const __m256 x01 = _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_and_ps(_mm256_cmp_ps(x, x, _CMP_EQ_OQ), x)));
          const __m256 p = _mm256_mul_ps(x01, scale);
          const __m256 lower =
              _mm256_min_ps(_mm256_max_ps(_mm256_round_ps(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), zero), top_cell);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(k + i), _mm256_cvttps_epi32(lower));
          _mm256_storeu_ps(v + i, _mm256_sub_ps(p, lower));
        }
      }
#endif
      for (; i < m; ++i) {
        const float x = x_of[i];
        if (Extrapolate) {
          const float e = x != x ? 0.0f : (x < -65504.0f ? -65504.0f : (x > 65504.0f ? 65504.0f : x));
          const float p = e * top;
          const int f0 = int(p);
          const int f = float(f0) > p ? f0 - 1 : f0;
          const int i0 = f < 0 ? 0 : (f > last ? last : f);
          k[i] = i0;
          v[i] = p - float(i0);
        } else {
          const float x01 = x != x ? 0.0f : (x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x));
          const float p = x01 * top;
          const int f = int(p);
          const int i0 = f < last ? f : last;
          k[i] = i0;
          v[i] = p - float(i0);
        }
      }
    }
    for (unsigned i = 0; i < m; ++i)
      offset[i] = unsigned(cell[2][i]) * t.slice + unsigned(cell[1][i]) * t.pitch + unsigned(cell[0][i]) * 16u;
  }
  template <bool Extrapolate = false, bool Clamps = false>
  __attribute__((always_inline)) void find(const Table& t, unsigned m) {
    find<Extrapolate, Clamps>(t, m, w[0], w[1], w[2]);
  }

  // The trilinear interpolation of texel i's cell, trilinear's arithmetic on the CPU. The two
  // entries along red lie side by side in memory: each pair is read and blended as one
  // eight-lane vector (per lane the same operations as mix4), red last.
  __attribute__((always_inline)) float4 value(const Table& t, unsigned i) const {
    using morvanta::cuda_cpu::device::vec4;
    typedef float vec8 __attribute__((vector_size(32)));
    const unsigned char* p = t.data + offset[i];
    vec8 c00, c10, c01, c11;  // the red pairs at (green, blue) offsets (0, 0), (1, 0), (0, 1), (1, 1)
    std::memcpy(&c00, p, 32);
    std::memcpy(&c10, p + t.pitch, 32);
    std::memcpy(&c01, p + t.slice, 32);
    std::memcpy(&c11, p + t.slice + t.pitch, 32);
    const float r = w[0][i], g = w[1][i], b = w[2][i];
    const vec8 blue0 = c00 + (c10 - c00) * g, blue1 = c01 + (c11 - c01) * g;
    const vec8 pair = blue0 + (blue1 - blue0) * b;
    const vec4 r0 = __builtin_shufflevector(pair, pair, 0, 1, 2, 3), r1 = __builtin_shufflevector(pair, pair, 4, 5, 6, 7);
    return morvanta::cuda_cpu::device::to_float4(r0 + (r1 - r0) * r);
  }
};

// lookup3d<true> of two texels at once, for rows that apply the table alone: the texels come
// side by side in one eight-lane vector (r, g, b, a, r, g, b, a), their cells are found lane by
// lane with open_cell's arithmetic (alpha's too: its index is clamped into the table and its
// weight unused), and each cell is interpolated as Cells::value does, the two red blends as one
// vector. Against Cells' find and value per texel this needs no channel planes and stores each
// result whole (no partial stores of texels that the chunk's store then reads).
// value interpolates the cells that Cells::find found, two texels at a time, for rows that
// chain lookups.
struct OpenPairs {
  typedef float vec8 __attribute__((vector_size(32)));
  typedef int ivec8 __attribute__((vector_size(32)));

  const unsigned char* data;
  unsigned pitch, slice;
  vec8 top, top_cell;  // n - 1, and the last cell's lower index n - 2
  ivec8 last, scale;  // scale: the bytes of a step along red, green and blue, per lane

  explicit OpenPairs(const Table& t)
      : data(t.data), pitch(t.pitch), slice(t.slice), top(vec8{} + float(t.n - 1)), top_cell(vec8{} + float(t.n - 2)),
        last(ivec8{} + (t.n - 2)), scale(ivec8{16, int(t.pitch), int(t.slice), 0, 16, int(t.pitch), int(t.slice), 0}) {}

  // The cells of texels at[0] and at[1]: the lanes' weights into w[0..7] and the two cells'
  // byte offsets into offset[0..1]. (Vectors go through memory, not arguments: the baseline
  // build has no eight-lane registers to pass them in.)
  __attribute__((always_inline)) void find(const float4* at, float* w, unsigned* offset) const {
#if defined(__AVX__)
    // The same values in fewer instructions: once NaN is 0, max and min are the clamps' compares
    // (ties give the same value; the lower index's max gives +0, as the int 0 converts), and
    // the floor and the index's clamp are exact in float.
    const __m256 in = _mm256_loadu_ps(reinterpret_cast<const float*>(at));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 e = _mm256_min_ps(
        _mm256_max_ps(_mm256_and_ps(_mm256_cmp_ps(in, in, _CMP_EQ_OQ), in), _mm256_set1_ps(-65504.0f)),
        _mm256_set1_ps(65504.0f));
    const __m256 p = _mm256_mul_ps(e, top);
    const __m256 lower = _mm256_min_ps(_mm256_max_ps(_mm256_floor_ps(p), zero), top_cell);
    const ivec8 i0 = ivec8(_mm256_cvttps_epi32(lower));
    _mm256_storeu_ps(w, _mm256_sub_ps(p, lower));
#else
    vec8 in;
    std::memcpy(&in, at, 32);
    const vec8 zero{}, bound = zero + 65504.0f, low = zero - 65504.0f;
    vec8 e = in != in ? zero : in;
    e = e < low ? low : (e > bound ? bound : e);
    const vec8 p = e * top;
    const ivec8 f0 = __builtin_convertvector(p, ivec8);
    const ivec8 f = f0 + (__builtin_convertvector(f0, vec8) > p);  // floor: a true compare is -1
    const ivec8 i0 = f < 0 ? ivec8{} : (f > last ? last : f);
    const vec8 weights = p - __builtin_convertvector(i0, vec8);
    std::memcpy(w, &weights, 32);
#endif
    ivec8 o = i0 * scale;
    o += __builtin_shufflevector(o, o, 1, 0, 3, 2, 5, 4, 7, 6);
    o += __builtin_shufflevector(o, o, 2, 3, 0, 1, 6, 7, 4, 5);
    offset[0] = unsigned(o[0]);
    offset[1] = unsigned(o[4]);
  }

  // The table's values at texels at[0] and at[1] (their cells found by find), blended with
  // them as the stream transform does, in + impact (value - in), into to[0] and to[1] (alpha:
  // the texels' own).
  __attribute__((always_inline)) void blend(const float4* at, const float* w, const unsigned* offset, float impact,
                                            float4* to) const {
    vec8 in, weights, first, second;
    std::memcpy(&in, at, 32);
    std::memcpy(&weights, w, 32);
    pair(data + offset[0], w[1], w[2], first);
    pair(data + offset[1], w[5], w[6], second);
    const vec8 lo = __builtin_shufflevector(first, second, 0, 1, 2, 3, 8, 9, 10, 11);
    const vec8 hi = __builtin_shufflevector(first, second, 4, 5, 6, 7, 12, 13, 14, 15);
    const vec8 value = lo + (hi - lo) * __builtin_shufflevector(weights, weights, 0, 0, 0, 0, 4, 4, 4, 4);
    const vec8 out = in + impact * (value - in);
    const vec8 kept = __builtin_shufflevector(out, in, 0, 1, 2, 11, 4, 5, 6, 15);
    std::memcpy(to, &kept, 32);
  }

  // The table's values at texels i and i + 1 of cells (found by its find) into out, each as
  // Cells::value gives it: lanes 0..3 the first texel's, 4..7 the second's.
  __attribute__((always_inline)) void value(const Cells& cells, unsigned i, vec8& out) const {
    vec8 first, second;
    pair(data + cells.offset[i], cells.w[1][i], cells.w[2][i], first);
    pair(data + cells.offset[i + 1], cells.w[1][i + 1], cells.w[2][i + 1], second);
    const vec8 lo = __builtin_shufflevector(first, second, 0, 1, 2, 3, 8, 9, 10, 11);
    const vec8 hi = __builtin_shufflevector(first, second, 4, 5, 6, 7, 12, 13, 14, 15);
    const float r0 = cells.w[0][i], r1 = cells.w[0][i + 1];
    out = lo + (hi - lo) * vec8{r0, r0, r0, r0, r1, r1, r1, r1};
  }

  // A cell's two entries along red, blended along green and blue.
  __attribute__((always_inline)) void pair(const unsigned char* p, float wg, float wb, vec8& out) const {
    const vec8 g{wg, wg, wg, wg, wg, wg, wg, wg}, b{wb, wb, wb, wb, wb, wb, wb, wb};
    vec8 c00, c10, c01, c11;
    std::memcpy(&c00, p, 32);
    std::memcpy(&c10, p + pitch, 32);
    std::memcpy(&c01, p + slice, 32);
    std::memcpy(&c11, p + slice + pitch, 32);
    const vec8 blue0 = c00 + (c10 - c00) * g, blue1 = c01 + (c11 - c01) * g;
    out = blue0 + (blue1 - blue0) * b;
  }
};

}  // namespace morvanta::kernels::clut
#endif
