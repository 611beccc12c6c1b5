// The first kernels of the output chain: the output blend and the gate weave.
#include "morvanta/kernels/device.h"

using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::sample;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
using morvanta::kernels::write_texel;

// Output blend: input + (processed - input) x opacity on all four channels, so opacity 1
// gives the processed picture and 0 the unprocessed input exactly.
extern "C" __global__ void kernel_morvanta_output_blend(texture2d source, texture2d destination,
                                                        texture2d input, float opacity) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 p = read_texel_clamped(source, x, y);
  const float4 u = read_texel_clamped(input, x, y);
  write_texel(destination, x, y,
                 make_float4(u.x + (p.x - u.x) * opacity, u.y + (p.y - u.y) * opacity,
                             u.z + (p.z - u.z) * opacity, u.w + (p.w - u.w) * opacity));
}
MORVANTA_KERNEL(kernel_morvanta_output_blend)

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
