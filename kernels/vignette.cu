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
#include "morvanta/kernels/rows_optics.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using namespace morvanta::kernels::optics;
namespace working = morvanta::kernels::working;

namespace {

// The geometry of a launch, the same for every texel.
struct Shape {
  float fw, fh, span_x, span_y, stretch;
};

__device__ __forceinline__ Shape shape_of(const texture2d& destination, int width, float ratio, float2 origin,
                                          float2 end) {
  Shape g;
  g.fw = float(destination.width_);
  g.fh = float(destination.height_);
  g.span_x = fmaxf(end.x - origin.x, 1e-6f);
  g.span_y = fmaxf(end.y - origin.y, 1e-6f);
  const float pixels_x = float(width > 0 ? width : int(destination.width_)) * g.span_x;
  const float pixels_y = g.fh * g.span_y;
  const float aspect = pixels_y > 0.0f ? pixels_x / pixels_y : 1.0f;
  g.stretch = powf(aspect, ratio);
  return g;
}

// The texel at x of a row whose vertical distance from the centre is dy.
__device__ __forceinline__ float4 vignette_pixel(float4 s, int x, float dy, const Shape& g, float2 centre,
                                                 float2 origin, float inner, float outer, float exposure,
                                                 float opacity) {
  const float u = ((float(x) + 0.5f) / g.fw - origin.x) / g.span_x;
  const float dx = (u - centre.x) * 2.0f * g.stretch;
  const float r = sqrtf(dx * dx + dy * dy) * 0.70710678f;
  const float wgt = smoothstep(fmaxf(inner, 0.0f), outer, r);
  const float gain = working::exp2_of(exposure * opacity * wgt);
  const float3 l = working::to_linear(s);
  return working::to_code(make_float3(l.x * gain, l.y * gain, l.z * gain), s.w);
}

__device__ __forceinline__ float row_distance(int y, const Shape& g, float2 centre, float2 origin) {
  const float v = ((float(y) + 0.5f) / g.fh - origin.y) / g.span_y;
  return (v - centre.y) * 2.0f;
}

}  // namespace

extern "C" __global__ void kernel_vignette(texture2d source, texture2d destination, float2 centre, float inner,
                                           float outer, float exposure, float ratio, float opacity, int, int, int,
                                           int, int width, float2 origin, float2 end) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const Shape g = shape_of(destination, width, ratio, origin, end);
  const float4 s = at(source, x, y, int(destination.width_), int(destination.height_));
  write_texel(destination, x, y,
              vignette_pixel(s, x, row_distance(y, g, centre, origin), g, centre, origin, inner, outer, exposure,
                             opacity));
}

#if defined(MORVANTA_CUDA_CPU)
static bool kernel_vignette_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination,
                                 float2 centre, float inner, float outer, float exposure, float ratio, float opacity,
                                 int, int, int, int, int width, float2 origin, float2 end) {
  namespace rows = morvanta::kernels::rows::optics;
  const Shape g = shape_of(destination, width, ratio, origin, end);
  const float dy = row_distance(int(r.y), g, centre, origin);
  const texture2d inputs[1] = {source};
  return rows::map_at(r, inputs, destination, [&](const rows::Planes* in, unsigned i, unsigned x) {
    return vignette_pixel(in[0][i], int(x), dy, g, centre, origin, inner, outer, exposure, opacity);
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_vignette, kernel_vignette_rows)
