// kernel_dilate and kernel_erode: one pass of a separable maximum (minimum) filter, per
// channel, over 2 x size + 1 texels along `direction` ((1, 0) horizontal, (0, 1) vertical).
// Taps outside the source repeat its edge texels. The host runs the two directions through a
// temporary texture, so neither pass reads the texture it writes.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;

namespace {

__device__ __forceinline__ int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

template <bool Max>
__device__ void morph(const texture2d& source, const texture2d& destination, int size, int2 direction) {
  const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
  const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
  if (x >= int(destination.width_) || y >= int(destination.height_)) return;
  const int w = int(source.width_), h = int(source.height_);
  float4 r = read_texel(source, clamp_index(x, w), clamp_index(y, h));
  for (int i = -size; i <= size; ++i) {
    if (i == 0) continue;
    const float4 v = read_texel(source, clamp_index(x + i * direction.x, w), clamp_index(y + i * direction.y, h));
    if (Max)
      r = make_float4(fmaxf(r.x, v.x), fmaxf(r.y, v.y), fmaxf(r.z, v.z), fmaxf(r.w, v.w));
    else
      r = make_float4(fminf(r.x, v.x), fminf(r.y, v.y), fminf(r.z, v.z), fminf(r.w, v.w));
  }
  write_texel(destination, x, y, r);
}

}  // namespace

extern "C" __global__ void kernel_dilate(texture2d source, texture2d destination, int size, int2 direction) {
  morph<true>(source, destination, size, direction);
}

extern "C" __global__ void kernel_erode(texture2d source, texture2d destination, int size, int2 direction) {
  morph<false>(source, destination, size, direction);
}

#if defined(MORVANTA_CUDA_CPU)
namespace {

namespace rows = morvanta::kernels::rows;

// The threads' taps in their order, a chunk of the row at a time, each tap a shifted span of
// its source row. The source is read only: a run in place goes to the threads.
template <bool Max>
bool morph_rows(const rows::Row& r, const texture2d& source, const texture2d& destination, int size, int2 direction) {
  if (source.surface_ == destination.surface_) return false;
  rows::Plane src, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const int h = int(src.height), y = int(r.y);
  float4 acc[rows::chunk], tap[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load_clamped_both(src, long(x), unsigned(clamp_index(y, h)), n, acc);
    for (int i = -size; i <= size; ++i) {
      if (i == 0) continue;
      rows::load_clamped_both(src, long(x) + long(i) * direction.x, unsigned(clamp_index(y + i * direction.y, h)), n,
                              tap);
      for (unsigned k = 0; k < n; ++k) {
        const float4 a = acc[k], v = tap[k];
        acc[k] = Max ? make_float4(fmaxf(a.x, v.x), fmaxf(a.y, v.y), fmaxf(a.z, v.z), fmaxf(a.w, v.w))
                     : make_float4(fminf(a.x, v.x), fminf(a.y, v.y), fminf(a.z, v.z), fminf(a.w, v.w));
      }
    }
    rows::store(dst, x, r.y, n, acc);
  }
  return true;
}

}  // namespace

static bool kernel_dilate_rows(const rows::Row& r, texture2d source, texture2d destination, int size, int2 direction) {
  return morph_rows<true>(r, source, destination, size, direction);
}
static bool kernel_erode_rows(const rows::Row& r, texture2d source, texture2d destination, int size, int2 direction) {
  return morph_rows<false>(r, source, destination, size, direction);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_dilate, kernel_dilate_rows)
MORVANTA_KERNEL_ROWS(kernel_erode, kernel_erode_rows)
