// The overscan tool's kernels: the picture's shift and zoom inside the frame, the assembly of
// a film gate from its cut parts and perforation strips, and the two overlays that lay the
// gate over the picture and paste a picture into a larger frame.
//
// Signals: the picture textures hold the working form. Gate and perforation images hold
// display colours (BT.709 signal) with straight alpha; the assembly encodes them into the
// working form, so the gate layer it writes is a working-form picture with coverage in alpha.
// Masks hold 1 where the picture shows and 0 on the gate, in every channel.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
namespace working = morvanta::kernels::working;

namespace {

__device__ __forceinline__ int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// Bilinear filtering through texel reads, so half and integer records filter as float ones do.
__device__ __forceinline__ float4 bilinear(const texture2d& t, float px, float py) {
  const float fx = px - 0.5f, fy = py - 0.5f;
  const int x0 = int(floorf(fx)), y0 = int(floorf(fy));
  const float ax = fx - float(x0), ay = fy - float(y0);
  const int w = int(t.width_), h = int(t.height_);
  const float4 a = read_texel(t, clamp_index(x0, w), clamp_index(y0, h));
  const float4 b = read_texel(t, clamp_index(x0 + 1, w), clamp_index(y0, h));
  const float4 c = read_texel(t, clamp_index(x0, w), clamp_index(y0 + 1, h));
  const float4 d = read_texel(t, clamp_index(x0 + 1, w), clamp_index(y0 + 1, h));
  auto mix = [](float4 p, float4 q, float s) {
    return make_float4(p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s, p.z + (q.z - p.z) * s, p.w + (q.w - p.w) * s);
  };
  return mix(mix(a, b, ax), mix(c, d, ax), ay);
}

// Straight-alpha "over": colour c with cover a laid over g.
__device__ __forceinline__ float4 over(float4 g, float3 c, float a) {
  const float out_a = a + g.w * (1.0f - a);
  if (out_a <= 0.0f) return make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  const float k = g.w * (1.0f - a);
  return make_float4((c.x * a + g.x * k) / out_a, (c.y * a + g.y * k) / out_a, (c.z * a + g.z * k) / out_a, out_a);
}

}  // namespace

// kernel_transformation: destination texel q (normalised, centre 0.5) shows the source at
// R(-angle) (q - 0.5 + translate) / scale + 0.5, turned in pixel units about the centre; so
// a translate of -t moves the picture by +t of the frame and a scale below 1 shrinks it.
// Outside the source: black (scene-linear 0) with alpha 1. Reads neighbouring texels of the
// source, so it must not run in place (the host renders into a temporary).
extern "C" __global__ void kernel_transformation(texture2d source, texture2d destination, float scale_x,
                                                 float scale_y, float translate_x, float translate_y, float angle) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float w = float(destination.width_), h = float(destination.height_);
  float dx = ((float(x) + 0.5f) / w - 0.5f + translate_x) * w;
  float dy = ((float(y) + 0.5f) / h - 0.5f + translate_y) * h;
  const float ca = cosf(angle), sa = sinf(angle);
  const float rx = ca * dx + sa * dy, ry = -sa * dx + ca * dy;
  const float sx = fabsf(scale_x) > 1e-6f ? scale_x : 1e-6f, sy = fabsf(scale_y) > 1e-6f ? scale_y : 1e-6f;
  const float u = (rx / w) / sx + 0.5f, v = (ry / h) / sy + 0.5f;
  float4 c;
  if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) {
    const float black = working::linear_to_code(0.0f);
    c = make_float4(black, black, black, 1.0f);
  } else {
    c = bilinear(source, u * float(source.width_), v * float(source.height_));
  }
  write_texel(destination, x, y, c);
}
MORVANTA_KERNEL(kernel_transformation)

// kernel_morvanta_overscan: assembles the gate layer into the destination (the gate's size)
// and its mask into `mask`. The four parts sit at the destination's edges: the left strip
// from column 0, the right strip against the right edge, the bottom band from row 0 and the
// top band against the top, both bands beside the left strip; anywhere else the layer is
// clear. Perforation strip A lies from column 0, strip B from column
// options[10] x width (perforation_b_x), each weighted by options[12] and options[13]
// (0 switches a strip off). The light of the result is the images' light times
// 2^options[14] (exposure, with the format's bias). Every texel of both outputs is written.
// The source is not read.
extern "C" __global__ void kernel_morvanta_overscan(texture2d source, texture2d destination, texture2d gate_left,
                                                    texture2d gate_right, texture2d gate_top, texture2d gate_bottom,
                                                    texture2d perforation_a, texture2d perforation_b, texture2d mask,
                                                    const float* options) {
  (void)source;
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const int lw = int(gate_left.width_), rw = int(gate_right.width_);
  const int th = int(gate_top.height_), bh = int(gate_bottom.height_);
  float4 g = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (x < lw) {
    g = read_texel(gate_left, x, clamp_index(y, int(gate_left.height_)));
  } else if (x >= w - rw) {
    g = read_texel(gate_right, clamp_index(x - (w - rw), rw), clamp_index(y, int(gate_right.height_)));
  } else if (y < bh) {
    g = read_texel(gate_bottom, clamp_index(x - lw, int(gate_bottom.width_)), y);
  } else if (y >= h - th) {
    g = read_texel(gate_top, clamp_index(x - lw, int(gate_top.width_)), clamp_index(y - (h - th), th));
  }
  const float weight_a = options[12], weight_b = options[13];
  if (weight_a > 0.0f && x < int(perforation_a.width_)) {
    const float4 p = read_texel(perforation_a, x, clamp_index(y, int(perforation_a.height_)));
    g = over(g, make_float3(p.x, p.y, p.z), __saturatef(p.w * weight_a));
  }
  const int bx = int(floorf(options[10] * float(w)));
  if (weight_b > 0.0f && x >= bx && x - bx < int(perforation_b.width_)) {
    const float4 p = read_texel(perforation_b, x - bx, clamp_index(y, int(perforation_b.height_)));
    g = over(g, make_float3(p.x, p.y, p.z), __saturatef(p.w * weight_b));
  }
  const float gain = exp2f(options[14]);
  const float3 light = working::rec709_to_ap1(make_float3(working::bt709_inverse_oetf(__saturatef(g.x)) * gain,
                                                          working::bt709_inverse_oetf(__saturatef(g.y)) * gain,
                                                          working::bt709_inverse_oetf(__saturatef(g.z)) * gain));
  const float a = __saturatef(g.w);
  write_texel(destination, x, y, working::to_code(light, a));
  if (x < int(mask.width_) && y < int(mask.height_)) write_texel(mask, x, y, make_float4(1.0f - a, 1.0f - a, 1.0f - a, 1.0f));
}
MORVANTA_KERNEL(kernel_morvanta_overscan)

// kernel_morvanta_overscan_overlay: the overlay, texel for texel, with its corner at `offset`
// destination pixels (negative when it is larger than the destination), mixed over the
// source by its alpha x level; the source's alpha is kept; outside the overlay the source is
// copied. Reads only its own texel of the source, so source and destination may be one
// texture. option_a and option_b are not used.
extern "C" __global__ void kernel_morvanta_overscan_overlay(texture2d source, texture2d destination,
                                                            texture2d overlay, float level, bool option_a,
                                                            bool option_b, float2 offset) {
  (void)option_a;
  (void)option_b;
  int x, y;
  if (!texel_of(destination, x, y)) return;
  float4 c = read_texel(source, clamp_index(x, int(source.width_)), clamp_index(y, int(source.height_)));
  const int ox = int(floorf(float(x) + 0.5f - offset.x)), oy = int(floorf(float(y) + 0.5f - offset.y));
  if (ox >= 0 && ox < int(overlay.width_) && oy >= 0 && oy < int(overlay.height_)) {
    const float4 o = read_texel(overlay, ox, oy);
    const float a = __saturatef(o.w * level);
    c = make_float4(c.x + (o.x - c.x) * a, c.y + (o.y - c.y) * a, c.z + (o.z - c.z) * a, c.w);
  }
  write_texel(destination, x, y, c);
}
MORVANTA_KERNEL(kernel_morvanta_overscan_overlay)

// kernel_morvanta_viewport_overlay: the overlay pasted as it is with its corner at `origin`
// destination pixels; elsewhere the source (clamped to its size). Reads only its own texel of
// the source.
extern "C" __global__ void kernel_morvanta_viewport_overlay(texture2d source, texture2d destination,
                                                            texture2d overlay, float2 origin) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int ox = x - int(floorf(origin.x + 0.5f)), oy = y - int(floorf(origin.y + 0.5f));
  float4 c;
  if (ox >= 0 && ox < int(overlay.width_) && oy >= 0 && oy < int(overlay.height_))
    c = read_texel(overlay, ox, oy);
  else
    c = read_texel(source, clamp_index(x, int(source.width_)), clamp_index(y, int(source.height_)));
  write_texel(destination, x, y, c);
}
MORVANTA_KERNEL(kernel_morvanta_viewport_overlay)

// kernel_morvanta_fill: every texel of the destination set to `value` (textures are cleared
// before the overscan draws into them).
extern "C" __global__ void kernel_morvanta_fill(texture2d destination, float4 value) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  write_texel(destination, x, y, value);
}
MORVANTA_KERNEL(kernel_morvanta_fill)
