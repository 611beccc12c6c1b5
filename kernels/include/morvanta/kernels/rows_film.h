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

// The chunked table lookups of clut_common.h.
using clut::Cells;
using clut::Table;
using clut::table_of;

// The next chunk of a float row, fetched while this one is worked on (for writing: the
// destination's lines are read before they are written): at the start of a page the
// hardware's stream prefetcher has not found the stream yet.
template <int Write>
inline void prefetch_chunk(const Plane& p, unsigned x, unsigned y) {
  if (p.format != Format::float4 || x >= p.width) return;
  const unsigned n = p.width - x < chunk ? p.width - x : chunk;
  const unsigned char* a = p.row(y) + std::size_t(x) * 16;
  for (unsigned b = 0; b < n * 16; b += 64) __builtin_prefetch(a + b, Write);
}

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
    prefetch_chunk<0>(src, x + chunk, sy);
    prefetch_chunk<1>(dst, x + chunk, r.y);
    fn(buf, n);
    store(dst, x, r.y, n, buf);
  }
  return true;
}

// map<true> of rows.h whose function takes a whole chunk's channel planes:
// fn(red, green, blue, alpha, n) turns the chunk's n source texels into the destination's, so
// that it may pick a path for the whole chunk.
template <class Fn>
__attribute__((flatten)) inline bool map_planes(const Row& r, const texture2d& source, const texture2d& destination,
                                                Fn&& fn) {
  alignas(32) float red[chunk], green[chunk], blue[chunk], alpha[chunk];
  return chunks(r, source, destination, [&](float4* buf, unsigned n) {
    deinterleave(buf, n, red, green, blue, alpha);
    fn(red, green, blue, alpha, n);
    interleave(red, green, blue, alpha, n, buf);
  });
}

}  // namespace morvanta::kernels::rows

#endif
