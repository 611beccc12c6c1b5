// kernel_overlay_image: draws the fitted overlay over the source.
//
// The overlay (already resampled to fit the destination) sits at `offset` destination pixels
// from the top-left corner, centred by the host. `first_placement` moves it to the top edge,
// `second_placement` (when the first is off) to the bottom edge; the horizontal position
// stays. Inside the overlay the colour is mixed by the overlay's alpha times `level`:
//   out.rgb = source.rgb x (1 - a) + overlay.rgb x a,  a = clamp(overlay.a x level, 0, 1),
// out.a = source.a; outside it the source is copied. Reads only its own texel of the source.
#include "morvanta/kernels/device.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::sample;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;

extern "C" __global__ void kernel_overlay_image(texture2d source, texture2d destination, texture2d overlay,
                                                float level, bool first_placement, bool second_placement,
                                                float2 offset) {
  const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
  const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
  if (x >= int(destination.width_) || y >= int(destination.height_)) return;
  const int sx = x < int(source.width_) ? x : int(source.width_) - 1;
  const int sy = y < int(source.height_) ? y : int(source.height_) - 1;
  float4 c = read_texel(source, sx, sy);

  const float ow = float(overlay.width_), oh = float(overlay.height_);
  float top = offset.y;
  if (first_placement)
    top = 0.0f;
  else if (second_placement)
    top = float(destination.height_) - oh;
  const float u = float(x) + 0.5f - offset.x, v = float(y) + 0.5f - top;
  if (u >= 0.0f && u < ow && v >= 0.0f && v < oh) {
    const float4 o = sample(overlay, u / ow, v / oh);
    const float a = __saturatef(o.w * level);
    c = make_float4(c.x * (1.0f - a) + o.x * a, c.y * (1.0f - a) + o.y * a, c.z * (1.0f - a) + o.z * a, c.w);
  }
  write_texel(destination, x, y, c);
}
MORVANTA_KERNEL(kernel_overlay_image)
