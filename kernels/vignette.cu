// kernel_vignette: the exposure of the frame changed towards its edges around a centre.
//
// Reads and writes working-form code values (KVX log over AP1); the exposure change is a
// gain on scene-linear light, so `exposure` is in stops.
// Geometry, in the view port (origin..end, normalised to the frame; outside it the weight
// keeps growing): u, v run 0..1 over the view port and d = (u - centre.x, v - centre.y) x 2,
// so that the view port's edges lie at 1 from a centred centre. `ratio` (-1..1) shapes the
// ellipse: the horizontal axis is multiplied by aspect^ratio, aspect being the view port's
// width over its height in pixels (the frame's `width` texels by its height), so 0 follows
// the frame's shape and 1 is a circle. The distance r = |d| / sqrt(2) is 1 in the corners.
// Weight: w = smoothstep(max(inner, 0), outer, r), so the centre never changes; the result is
//   out = code(light(frame) x 2^(exposure x opacity x w)), alpha kept.
// The four integer arguments carry nothing. Reads only its own texel, so it may run in place.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/optics.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using namespace morvanta::kernels::optics;
namespace working = morvanta::kernels::working;

extern "C" __global__ void kernel_vignette(texture2d source, texture2d destination, float2 centre, float inner,
                                           float outer, float exposure, float ratio, float opacity, int, int, int,
                                           int, int width, float2 origin, float2 end) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float fw = float(destination.width_), fh = float(destination.height_);
  const float span_x = fmaxf(end.x - origin.x, 1e-6f), span_y = fmaxf(end.y - origin.y, 1e-6f);
  const float u = ((float(x) + 0.5f) / fw - origin.x) / span_x;
  const float v = ((float(y) + 0.5f) / fh - origin.y) / span_y;
  const float pixels_x = float(width > 0 ? width : int(destination.width_)) * span_x;
  const float pixels_y = fh * span_y;
  const float aspect = pixels_y > 0.0f ? pixels_x / pixels_y : 1.0f;
  const float dx = (u - centre.x) * 2.0f * powf(aspect, ratio);
  const float dy = (v - centre.y) * 2.0f;
  const float r = sqrtf(dx * dx + dy * dy) * 0.70710678f;
  const float wgt = smoothstep(fmaxf(inner, 0.0f), outer, r);
  const float4 s = at(source, x, y, int(destination.width_), int(destination.height_));
  const float gain = exp2f(exposure * opacity * wgt);
  const float3 l = working::to_linear(s);
  write_texel(destination, x, y, working::to_code(make_float3(l.x * gain, l.y * gain, l.z * gain), s.w));
}
MORVANTA_KERNEL(kernel_vignette)
