// The first kernels of the output chain: the output blend and the gate weave.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::sample;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
using morvanta::kernels::write_texel;

// Output blend: input + (processed - input) x opacity on all four channels, so opacity 1
// gives the processed picture and 0 the unprocessed input exactly.
__device__ __forceinline__ float4 output_blend_pixel(float4 p, float4 u, float opacity) {
  return make_float4(u.x + (p.x - u.x) * opacity, u.y + (p.y - u.y) * opacity, u.z + (p.z - u.z) * opacity,
                     u.w + (p.w - u.w) * opacity);
}

extern "C" __global__ void kernel_morvanta_output_blend(texture2d source, texture2d destination,
                                                        texture2d input, float opacity) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  write_texel(destination, x, y,
              output_blend_pixel(read_texel_clamped(source, x, y), read_texel_clamped(input, x, y), opacity));
}

#if defined(MORVANTA_CUDA_CPU)
// Both pictures a chunk of the row at a time, each read as the threads read it (clamped into
// its own size).
static bool kernel_morvanta_output_blend_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                              texture2d destination, texture2d input, float opacity) {
  namespace rows = morvanta::kernels::rows;
  rows::Plane src, in, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(input, in) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1, iy = r.y < in.height ? r.y : in.height - 1;
  alignas(32) float4 p[rows::chunk], u[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load_clamped(src, x, sy, n, p);
    rows::load_clamped(in, x, iy, n, u);
    for (unsigned i = 0; i < n; ++i) p[i] = output_blend_pixel(p[i], u[i], opacity);
    rows::store(dst, x, r.y, n, p);
  }
  return true;
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_output_blend, kernel_morvanta_output_blend_rows)

// Gate weave: the frame moved by (translate_x, translate_y), in fractions of its width and
// height, rotated by angle radians about its centre and sampled with the scale (below 1 the
// frame is enlarged, hiding the borders the movement uncovers). Each destination pixel
// samples its source bilinearly at
//   centre + R(-angle) (p - centre - t) x scale,
// in pixels; pixels that fall outside the source take its nearest edge pixel.
extern "C" __global__ void kernel_gate_weave(texture2d source, texture2d destination, float scale,
                                             float translate_x, float translate_y, float angle) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float w = float(source.width_);
  const float h = float(source.height_);
  const float px = float(x) + 0.5f - 0.5f * w - translate_x * w;
  const float py = float(y) + 0.5f - 0.5f * h - translate_y * h;
  const float c = cosf(angle);
  const float s = sinf(angle);
  const float sx = (c * px + s * py) * scale + 0.5f * w;
  const float sy = (-s * px + c * py) * scale + 0.5f * h;
  // Clamped to the outer texel centres: outside the frame the edge pixel repeats, whatever
  // the texture's address mode.
  const float u = fminf(fmaxf(sx, 0.5f), w - 0.5f) / w;
  const float v = fminf(fmaxf(sy, 0.5f), h - 0.5f) / h;
  write_texel(destination, x, y, sample(source, u, v));
}
MORVANTA_KERNEL(kernel_gate_weave)
