// Derived textures: a crop, a mirror and a quarter turn of the source, texel for texel
// (converted when the destination's format differs from the source's).
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows_damage.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;

namespace {

__device__ __forceinline__ int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

__device__ __forceinline__ void copy(const texture2d& source, int sx, int sy, const texture2d& destination,
                                     int x, int y) {
  write_texel(destination, x, y,
              read_texel(source, clamp_index(sx, int(source.width_)), clamp_index(sy, int(source.height_))));
}

}  // namespace

// Destination texel (x, y) is source texel (x + left, y + top).
extern "C" __global__ void kernel_crop(texture2d source, texture2d destination, int left, int top) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  copy(source, x + left, y + top, destination, x, y);
}
#if defined(MORVANTA_CUDA_CPU)
// A row of the crop is a span of one source row, clamped at both ends.
static bool kernel_crop_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination, int left,
                             int top) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const unsigned sy = unsigned(clamp_index(int(r.y) + top, int(source.height_)));
  alignas(32) float4 buf[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load_clamped_both(src, long(x) + left, sy, n, buf);
    rows::store(dst, x, r.y, n, buf);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_crop, kernel_crop_rows)

// `mirror_x` (mode bit 0) swaps left and right, `mirror_y` (mode bit 1) top and bottom.
extern "C" __global__ void kernel_flip(texture2d source, texture2d destination, bool mirror_x, bool mirror_y) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int sx = mirror_x ? int(source.width_) - 1 - x : x;
  const int sy = mirror_y ? int(source.height_) - 1 - y : y;
  copy(source, sx, sy, destination, x, y);
}
MORVANTA_KERNEL(kernel_flip)

// Mode 0 copies; mode 1 turns clockwise (the source's left column becomes the top row);
// any other mode turns counter-clockwise. A turn exchanges width and height.
extern "C" __global__ void kernel_rotate90(texture2d source, texture2d destination, int mode) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  if (mode == 0)
    copy(source, x, y, destination, x, y);
  else if (mode == 1)
    copy(source, y, int(source.height_) - 1 - x, destination, x, y);
  else
    copy(source, int(source.width_) - 1 - y, x, destination, x, y);
}
MORVANTA_KERNEL(kernel_rotate90)
