// kernel_dilate and kernel_erode: one pass of a separable maximum (minimum) filter, per
// channel, over 2 x size + 1 texels along `direction` ((1, 0) horizontal, (0, 1) vertical).
// Taps outside the source repeat its edge texels. The host runs the two directions through a
// temporary texture, so neither pass reads the texture it writes.
#include "morvanta/kernels/device.h"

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
MORVANTA_KERNEL(kernel_dilate)

extern "C" __global__ void kernel_erode(texture2d source, texture2d destination, int size, int2 direction) {
  morph<false>(source, destination, size, direction);
}
MORVANTA_KERNEL(kernel_erode)
