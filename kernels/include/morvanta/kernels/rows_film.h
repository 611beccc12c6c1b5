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

// A float 3D table whose every cell lies inside its memory, for lookups that find a run of
// cells first, prefetch them, and interpolate afterwards: a table of a few megabytes misses the
// cache at almost every lookup of a busy picture, and the misses of a run then overlap.
struct Table {
  const unsigned char* data = nullptr;
  std::size_t pitch = 0, slice = 0;
  int n = 0;
};

inline bool table_of(const texture3d& t, Table& table) {
  const morvanta::cuda_cpu::Storage& s = morvanta::cuda_cpu::device::surface_storage(t.surface_);
  const std::size_t n = t.width_;
  if (t.is_half || t.texel_size != 16 || s.elem_size != 16 || !s.data || n < 2 || n > 4096) return false;
  if (s.width < n || s.height < n || s.depth < n) return false;
  table.data = s.data;
  table.pitch = s.pitch;
  table.slice = s.slice_pitch;
  table.n = int(n);
  return true;
}

// A looked-up cell: the byte offset of its lower corner and the weights along r, g, b.
struct Cells {
  alignas(32) std::size_t offset[chunk];
  alignas(32) float wr[chunk], wg[chunk], wb[chunk];

  // Cell i of the lookup of (r, g, b), as clut::lookup3d finds it; its corners are prefetched.
  __attribute__((always_inline)) void find(const Table& t, unsigned i, float r, float g, float b) {
    int ir, ig, ib;
    clut::cell(r, t.n, ir, wr[i]);
    clut::cell(g, t.n, ig, wg[i]);
    clut::cell(b, t.n, ib, wb[i]);
    const std::size_t o = std::size_t(ib) * t.slice + std::size_t(ig) * t.pitch + std::size_t(ir) * 16;
    offset[i] = o;
    const unsigned char* p = t.data + o;
    __builtin_prefetch(p);
    __builtin_prefetch(p + 31);
    __builtin_prefetch(p + t.pitch);
    __builtin_prefetch(p + t.pitch + 31);
    __builtin_prefetch(p + t.slice);
    __builtin_prefetch(p + t.slice + 31);
    __builtin_prefetch(p + t.slice + t.pitch);
    __builtin_prefetch(p + t.slice + t.pitch + 31);
  }

  // The trilinear interpolation of cell i, clut::trilinear's arithmetic.
  __attribute__((always_inline)) float4 value(const Table& t, unsigned i) const {
    const unsigned char* p = t.data + offset[i];
    auto at = [&](std::size_t dr, std::size_t dg, std::size_t db) __attribute__((always_inline)) {
      float4 v;
      std::memcpy(&v, p + db * t.slice + dg * t.pitch + dr * 16, 16);
      return v;
    };
    const float r = wr[i], g = wg[i], b = wb[i];
    const float4 c00 = clut::mix4(at(0, 0, 0), at(1, 0, 0), r);
    const float4 c10 = clut::mix4(at(0, 1, 0), at(1, 1, 0), r);
    const float4 c01 = clut::mix4(at(0, 0, 1), at(1, 0, 1), r);
    const float4 c11 = clut::mix4(at(0, 1, 1), at(1, 1, 1), r);
    return clut::mix4(clut::mix4(c00, c10, g), clut::mix4(c01, c11, g), b);
  }
};

// The row of a kernel that writes destination texel (x, y) from source texel (x, y) clamped
// into the source, in a chunk's passes: pass(i, buf) for every texel, in order, for each pass
// of the list. Returns false for records it does not handle.
template <class... Pass>
__attribute__((flatten)) inline bool passes(const Row& r, const texture2d& source, const texture2d& destination,
                                            Pass&&... pass) {
  Plane src, dst;
  if (!plane_of(source, src) || !plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!span_of(r, dst, x0, x1)) return true;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  alignas(32) float4 buf[chunk];
  for (unsigned x = x0; x < x1; x += chunk) {
    const unsigned n = x1 - x < chunk ? x1 - x : chunk;
    load_clamped(src, x, sy, n, buf);
    (
        [&] {
          for (unsigned i = 0; i < n; ++i) pass(i, buf);
        }(),
        ...);
    store(dst, x, r.y, n, buf);
  }
  return true;
}

}  // namespace morvanta::kernels::rows

#endif
