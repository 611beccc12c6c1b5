// Perspective warp. Reads and writes any signal: it moves pixels, it does not change them.
//
// The matrix (nine floats) is the perspective transform of the unit square onto the moved
// corners, stored transposed row by row, so element (row i, column j) of the transform is
// m[3 j + i]: a point p of the unit square goes to M (p.x, p.y, 1). Each destination pixel
// centre q, normalised to the unit square ((x + 0.5) / width, (y + 0.5) / height), is mapped
// back through the inverse transform and the source is sampled bilinearly there; points
// that fall outside the source, or where the transform is singular, are transparent black.
#include "morvanta/kernels/device.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;

namespace {

// Bilinear read at pixel coordinates (centres at integer + 0.5), exact in float.
__device__ inline float4 bilinear(const texture2d& t, float px, float py) {
  const int w = int(t.width_), h = int(t.height_);
  const float fx = px - 0.5f, fy = py - 0.5f;
  int x0 = int(floorf(fx)), y0 = int(floorf(fy));
  const float ax = fx - float(x0), ay = fy - float(y0);
  const int x1 = min(max(x0 + 1, 0), w - 1), y1 = min(max(y0 + 1, 0), h - 1);
  x0 = min(max(x0, 0), w - 1);
  y0 = min(max(y0, 0), h - 1);
  const float4 a = read_texel(t, x0, y0), b = read_texel(t, x1, y0);
  const float4 c = read_texel(t, x0, y1), d = read_texel(t, x1, y1);
  auto mix = [](float4 p, float4 q, float s) {
    return make_float4(p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s, p.z + (q.z - p.z) * s, p.w + (q.w - p.w) * s);
  };
  return mix(mix(a, b, ax), mix(c, d, ax), ay);
}

}  // namespace

extern "C" __global__ void kernel_warp(texture2d source, texture2d destination, const float* matrix) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  // M in row-major order from its transposed copy.
  const float a = matrix[0], b = matrix[3], c = matrix[6];
  const float d = matrix[1], e = matrix[4], f = matrix[7];
  const float g = matrix[2], h = matrix[5], k = matrix[8];
  // Adjugate of M: its inverse up to a scale, which the projective division removes.
  const float i00 = e * k - f * h, i01 = c * h - b * k, i02 = b * f - c * e;
  const float i10 = f * g - d * k, i11 = a * k - c * g, i12 = c * d - a * f;
  const float i20 = d * h - e * g, i21 = b * g - a * h, i22 = a * e - b * d;
  const float qx = (float(x) + 0.5f) / float(destination.width_);
  const float qy = (float(y) + 0.5f) / float(destination.height_);
  const float w = i20 * qx + i21 * qy + i22;
  float4 out = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (fabsf(w) > 1.0e-12f) {
    const float u = (i00 * qx + i01 * qy + i02) / w;
    const float v = (i10 * qx + i11 * qy + i12) / w;
    if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)
      out = bilinear(source, u * float(source.width_), v * float(source.height_));
  }
  write_texel(destination, x, y, out);
}
MORVANTA_KERNEL(kernel_warp)
