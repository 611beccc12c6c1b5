// Colour LUT kernels: identity tables and the conversions between the 1D, 2D and 3D layouts
// (see clut_common.h for the layouts). Identity kernels fill argument 0 over its whole size with
// value = (i / (N - 1)) range.x + range.y per axis. Conversion kernels write the destination
// (arguments 0 and 1 are the same texture) from the source (argument 2), sampling the source
// trilinearly at each destination entry's grid value.
#include "clut_common.h"

using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
namespace lut = morvanta::kernels::clut;

#define LUT_3D_INDEX(t)                                          \
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;      \
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;      \
  const unsigned z = blockIdx.z;                                 \
  if (x >= (t).width_ || y >= (t).height_ || z >= (t).depth_) return; \
  const unsigned n = unsigned((t).width_);                       \
  const float2 unit = make_float2(1.0f, 0.0f);                   \
  const float r = lut::grid_value(x, n, unit);                   \
  const float g = lut::grid_value(y, n, unit);                   \
  const float b = lut::grid_value(z, n, unit);

#define LUT_2D_INDEX(t)                                          \
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;      \
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;      \
  if (x >= (t).width_ || y >= (t).height_) return;               \
  float r = 0.0f, g = 0.0f, b = 0.0f;                            \
  if (!lut::entry_of_2d((t), x, y, r, g, b)) {                   \
    morvanta::kernels::write_texel((t), int(x), int(y), make_float4(0.0f, 0.0f, 0.0f, 1.0f)); \
    return;                                                      \
  }

// ---- identities

__device__ __forceinline__ void make_identity_3d(const texture3d& t, float2 range) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  const unsigned z = blockIdx.z;
  if (x >= t.width_ || y >= t.height_ || z >= t.depth_) return;
  const unsigned n = unsigned(t.width_);
  morvanta::kernels::write_texel(
      t, int(x), int(y), int(z),
      make_float4(lut::grid_value(x, n, range), lut::grid_value(y, n, range), lut::grid_value(z, n, range), 1.0f));
}

extern "C" __global__ void kernel_make1DLut(texture3d destination, float2 range) { make_identity_3d(destination, range); }
MORVANTA_KERNEL(kernel_make1DLut)

extern "C" __global__ void kernel_make3DLut(texture3d destination, float2 range) { make_identity_3d(destination, range); }
MORVANTA_KERNEL(kernel_make3DLut)

extern "C" __global__ void kernel_make2DLut(texture2d destination, float2 range, unsigned int level) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= destination.width_ || y >= destination.height_) return;
  const unsigned lv = level < 1 ? 1 : level;
  const unsigned n = lv * lv;
  const unsigned tile_x = x / n, tile_y = y / n;
  float4 v = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
  if (tile_x < lv && tile_y < lv)
    v = make_float4(lut::grid_value(x % n, n, range), lut::grid_value(y % n, n, range),
                    lut::grid_value(tile_y * lv + tile_x, n, range), 1.0f);
  morvanta::kernels::write_texel(destination, int(x), int(y), v);
}
MORVANTA_KERNEL(kernel_make2DLut)

// ---- into 3D-kept tables (3D and 1D)

extern "C" __global__ void kernel_resample3DLut_to_3DLut(texture3d destination, texture3d, texture3d source) {
  LUT_3D_INDEX(destination)
  float4 v = lut::lookup3d(source, r, g, b);
  v.w = 1.0f;
  morvanta::kernels::write_texel(destination, int(x), int(y), int(z), v);
}
MORVANTA_KERNEL(kernel_resample3DLut_to_3DLut)

extern "C" __global__ void kernel_convert1DLut_to_3DLut(texture3d destination, texture3d, texture3d source) {
  LUT_3D_INDEX(destination)
  morvanta::kernels::write_texel(destination, int(x), int(y), int(z), lut::curves3d(source, r, g, b));
}
MORVANTA_KERNEL(kernel_convert1DLut_to_3DLut)

extern "C" __global__ void kernel_convert3DLut_to_1DLut(texture3d destination, texture3d, texture3d source) {
  LUT_3D_INDEX(destination)
  morvanta::kernels::write_texel(destination, int(x), int(y), int(z), lut::curves3d(source, r, g, b));
}
MORVANTA_KERNEL(kernel_convert3DLut_to_1DLut)

extern "C" __global__ void kernel_convert2DLut_to_3DLut(texture3d destination, texture3d, texture2d source) {
  LUT_3D_INDEX(destination)
  float4 v = lut::lookup2d(source, r, g, b);
  v.w = 1.0f;
  morvanta::kernels::write_texel(destination, int(x), int(y), int(z), v);
}
MORVANTA_KERNEL(kernel_convert2DLut_to_3DLut)

extern "C" __global__ void kernel_convert2DLut_to_1DLut(texture3d destination, texture3d, texture2d source) {
  LUT_3D_INDEX(destination)
  morvanta::kernels::write_texel(destination, int(x), int(y), int(z), lut::curves2d(source, r, g, b));
}
MORVANTA_KERNEL(kernel_convert2DLut_to_1DLut)

// ---- into 2D tables

extern "C" __global__ void kernel_resample2DLut_to_2DLut(texture2d destination, texture2d, texture2d source) {
  LUT_2D_INDEX(destination)
  float4 v = lut::lookup2d(source, r, g, b);
  v.w = 1.0f;
  morvanta::kernels::write_texel(destination, int(x), int(y), v);
}
MORVANTA_KERNEL(kernel_resample2DLut_to_2DLut)

extern "C" __global__ void kernel_convert3DLut_to_2DLut(texture2d destination, texture2d, texture3d source) {
  LUT_2D_INDEX(destination)
  float4 v = lut::lookup3d(source, r, g, b);
  v.w = 1.0f;
  morvanta::kernels::write_texel(destination, int(x), int(y), v);
}
MORVANTA_KERNEL(kernel_convert3DLut_to_2DLut)

extern "C" __global__ void kernel_convert1DLut_to_2DLut(texture2d destination, texture2d, texture3d source) {
  LUT_2D_INDEX(destination)
  morvanta::kernels::write_texel(destination, int(x), int(y), lut::curves3d(source, r, g, b));
}
MORVANTA_KERNEL(kernel_convert1DLut_to_2DLut)
