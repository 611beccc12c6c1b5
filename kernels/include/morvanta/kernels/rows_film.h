// Row helpers of the film-look kernels for the CPU module (see rows.h). Under nvcc this header
// is empty.
#pragma once

#include "morvanta/kernels/rows.h"

#if defined(MORVANTA_CUDA_CPU)

#include "../../../clut_common.h"  // the table lookups of kernels/

namespace morvanta::kernels::rows {

// The red channel, clamped to 0..1, of a mask that reads the same at every point of the frame:
// a 1 x 1 texture whose addressing brings every tap back onto its one texel (any mode but the
// border). False for any other mask, whose samples the caller takes texel by texel.
inline bool uniform_mask(const texture2d& mask, float& value) {
  if (mask.width_ != 1 || mask.height_ != 1) return false;
  const auto& t = *reinterpret_cast<const morvanta::cuda_cpu::TextureObject*>(mask.texture_normalized_);
  if (t.storage.width != 1 || t.storage.height != 1) return false;
  if (t.address[0] == cudaAddressModeBorder || t.address[1] == cudaAddressModeBorder) return false;
  value = fminf(fmaxf(sample(mask, 0.5f, 0.5f).x, 0.0f), 1.0f);  // the texel's centre: no blend
  return true;
}

// A float 3D table whose every cell lies inside its memory, for lookups that find the cells of
// a chunk of texels first (vectorised, one loop per axis), prefetch them, and interpolate
// afterwards: a table of a few megabytes misses the cache at many lookups of a busy picture,
// and the misses of a chunk then overlap.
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
// find; value(i) is then clut::lookup3d's result for them.
struct Cells {
  alignas(32) float w[3][chunk];
  alignas(32) int cell[3][chunk];
  alignas(32) unsigned offset[chunk];

  // clut::cell's arithmetic, written so that it vectorises: coordinates become weights.
  __attribute__((always_inline)) void find(const Table& t, unsigned m) {
    const float top = float(t.n - 1);
    const int last = t.n - 2;
    for (int c = 0; c < 3; ++c) {
      float* __restrict v = w[c];
      int* __restrict k = cell[c];
      for (unsigned i = 0; i < m; ++i) {
        const float x = v[i];
        const float x01 = x != x ? 0.0f : (x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x));
        const float p = x01 * top;
        const int f = int(p);
        const int i0 = f < last ? f : last;
        k[i] = i0;
        v[i] = p - float(i0);
      }
    }
    for (unsigned i = 0; i < m; ++i)
      offset[i] = unsigned(cell[2][i]) * t.slice + unsigned(cell[1][i]) * t.pitch + unsigned(cell[0][i]) * 16u;
    for (unsigned i = 0; i < m; ++i) {
      const unsigned char* p = t.data + offset[i];
      __builtin_prefetch(p);
      __builtin_prefetch(p + 31);
      __builtin_prefetch(p + t.pitch);
      __builtin_prefetch(p + t.pitch + 31);
      __builtin_prefetch(p + t.slice);
      __builtin_prefetch(p + t.slice + 31);
      __builtin_prefetch(p + t.slice + t.pitch);
      __builtin_prefetch(p + t.slice + t.pitch + 31);
    }
  }

  // The trilinear interpolation of texel i's cell, clut::trilinear's arithmetic.
  __attribute__((always_inline)) float4 value(const Table& t, unsigned i) const {
    const unsigned char* p = t.data + offset[i];
    auto at = [&](unsigned dr, unsigned dg, unsigned db) __attribute__((always_inline)) {
      float4 v;
      std::memcpy(&v, p + db * t.slice + dg * t.pitch + dr * 16, 16);
      return v;
    };
    const float r = w[0][i], g = w[1][i], b = w[2][i];
    const float4 c00 = clut::mix4(at(0, 0, 0), at(1, 0, 0), r);
    const float4 c10 = clut::mix4(at(0, 1, 0), at(1, 1, 0), r);
    const float4 c01 = clut::mix4(at(0, 0, 1), at(1, 0, 1), r);
    const float4 c11 = clut::mix4(at(0, 1, 1), at(1, 1, 1), r);
    return clut::mix4(clut::mix4(c00, c10, g), clut::mix4(c01, c11, g), b);
  }
};

// The row of a kernel that writes destination texel (x, y) from source texel (x, y) clamped
// into the source, a chunk at a time: fn(buf, n) turns the chunk's n source texels into the
// destination's. Returns false for records it does not handle.
template <class Fn>
__attribute__((flatten)) inline bool chunks(const Row& r, const texture2d& source, const texture2d& destination,
                                            Fn&& fn) {
  Plane src, dst;
  if (!plane_of(source, src) || !plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!span_of(r, dst, x0, x1)) return true;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  alignas(32) float4 buf[chunk];
  for (unsigned x = x0; x < x1; x += chunk) {
    const unsigned n = x1 - x < chunk ? x1 - x : chunk;
    load_clamped(src, x, sy, n, buf);
    fn(buf, n);
    store(dst, x, r.y, n, buf);
  }
  return true;
}

}  // namespace morvanta::kernels::rows

#endif
