// Chromatic-aberration reduction and the edge detector it shares with the bloom.
//
// Every kernel here reads and writes working-form code values (KVX log over AP1), where equal
// steps are equal exposure ratios: a colour fringe is a spread between the channels' codes,
// an edge a step of the luma code. "Luma" is the AP1 luminance weighting applied to the codes
// (working::luminance on code values), "colour" a texel's codes minus its luma.
//
// kernel_derivative_edges (source: the blurred picture; destination: edge strength):
//   g = |luma(p + w) - luma(p - w)| along x and y, w = `edge_width` texels, edges repeated;
//   edge = saturate(strength x sqrt(gx^2 + gy^2)), written to r, g and b, alpha 1.
// kernel_ca_reduction_overlay (source: reduced picture; destination: the fringe mask, which
//   also arrives as `edges` holding the edge strength; it reads only its own texel of it):
//   excess = saturate((spread(source) - spread(blurred)) / (0.02 + 0.08 details)), spread
//   being the largest minus the smallest channel code (larger details spare more colour);
//   fringe = saturate(2 edge) x excess x amount.
// kernel_saturation_average (a morphology pass, run horizontally then vertically by the host
//   through a work texture): a texel keeps its luma and takes the mean colour of the
//   2 size + 1 texels along `direction`, each weighted by 1 / (0.01 + spread)^2, so that the
//   plain colours around a fringe outweigh it (and fringes of opposite hue cancel).
// kernel_ca_reduction (source: the frame; destination: the corrected frame; reads only its
//   own texel of the source, so it may run in place): the fringe mask m and the averaged
//   reduced picture, read at the texel's place, replace the texel's colour by the average's:
//   out = source + m x (colour(average) - colour(source)); luma and alpha are kept.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/optics.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using namespace morvanta::kernels::optics;
namespace working = morvanta::kernels::working;

namespace {

__device__ __forceinline__ float code_luma(float4 c) { return working::luminance(make_float3(c.x, c.y, c.z)); }

__device__ __forceinline__ float spread(float4 c) {
  return fmaxf(c.x, fmaxf(c.y, c.z)) - fminf(c.x, fminf(c.y, c.z));
}

}  // namespace

extern "C" __global__ void kernel_derivative_edges(texture2d source, texture2d destination, float edge_width,
                                                   float edge_strength) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const float sx = float(source.width_) / float(w), sy = float(source.height_) / float(h);
  const float px = (float(x) + 0.5f) * sx - 0.5f, py = (float(y) + 0.5f) * sy - 0.5f;
  const float d = fmaxf(edge_width, 0.5f);
  const float gx = code_luma(bilinear(source, px + d, py)) - code_luma(bilinear(source, px - d, py));
  const float gy = code_luma(bilinear(source, px, py + d)) - code_luma(bilinear(source, px, py - d));
  const float e = saturate(edge_strength * sqrtf(gx * gx + gy * gy));
  write_texel(destination, x, y, make_float4(e, e, e, 1.0f));
}
MORVANTA_KERNEL(kernel_derivative_edges)

extern "C" __global__ void kernel_ca_reduction_overlay(texture2d source, texture2d destination, texture2d edges,
                                                       texture2d blurred, float amount, float details) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const float4 s = at(source, x, y, w, h);
  const float4 b = at(blurred, x, y, w, h);
  const float e = at(edges, x, y, w, h).x;
  const float excess = saturate((spread(s) - spread(b)) / (0.02f + 0.08f * fmaxf(details, 0.0f)));
  const float m = saturate(2.0f * e) * excess * saturate(amount);
  write_texel(destination, x, y, make_float4(m, m, m, 1.0f));
}
MORVANTA_KERNEL(kernel_ca_reduction_overlay)

extern "C" __global__ void kernel_saturation_average(texture2d source, texture2d destination, int size,
                                                     int2 direction) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const float4 c = texel(source, x, y);
  const float l = code_luma(c);
  float3 colour = make_float3(0.0f, 0.0f, 0.0f);
  float total = 0.0f;
  const int n = size < 0 ? 0 : size;
  for (int i = -n; i <= n; ++i) {
    const float4 v = texel(source, x + i * direction.x, y + i * direction.y);
    const float lv = code_luma(v);
    const float d = 0.01f + spread(v);
    const float weight = 1.0f / (d * d);
    colour = add3(colour, scale3(make_float3(v.x - lv, v.y - lv, v.z - lv), weight));
    total += weight;
  }
  colour = scale3(colour, 1.0f / total);
  write_texel(destination, x, y, make_float4(l + colour.x, l + colour.y, l + colour.z, c.w));
}
MORVANTA_KERNEL(kernel_saturation_average)

extern "C" __global__ void kernel_ca_reduction(texture2d source, texture2d destination, texture2d mask,
                                               texture2d reduced) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  const float4 s = at(source, x, y, w, h);
  const float m = saturate(at(mask, x, y, w, h).x);
  const float4 a = at(reduced, x, y, w, h);
  const float ls = code_luma(s), la = code_luma(a);
  const float4 out = make_float4(s.x + m * ((a.x - la) - (s.x - ls)), s.y + m * ((a.y - la) - (s.y - ls)),
                                 s.z + m * ((a.z - la) - (s.z - ls)), s.w);
  write_texel(destination, x, y, out);
}
MORVANTA_KERNEL(kernel_ca_reduction)
