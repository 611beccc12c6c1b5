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
#include "morvanta/kernels/rows_optics.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::texel_of;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
using namespace morvanta::kernels::optics;
namespace working = morvanta::kernels::working;
#if defined(MORVANTA_CUDA_CPU)
namespace rows = morvanta::kernels::rows::optics;
#endif

namespace {

__device__ __forceinline__ float code_luma(float4 c) { return working::luminance(make_float3(c.x, c.y, c.z)); }

__device__ __forceinline__ float spread(float4 c) {
  return fmaxf(c.x, fmaxf(c.y, c.z)) - fminf(c.x, fminf(c.y, c.z));
}

}  // namespace

namespace {

__device__ __forceinline__ float4 edges_pixel(float4 right, float4 left, float4 down, float4 up, float edge_strength) {
  const float gx = code_luma(right) - code_luma(left);
  const float gy = code_luma(down) - code_luma(up);
  const float e = saturate(edge_strength * sqrtf(gx * gx + gy * gy));
  return make_float4(e, e, e, 1.0f);
}

__device__ __forceinline__ float4 overlay_pixel(float4 s, float4 b, float4 edges, float amount, float details) {
  const float e = edges.x;
  const float excess = saturate((spread(s) - spread(b)) / (0.02f + 0.08f * fmaxf(details, 0.0f)));
  const float m = saturate(2.0f * e) * excess * saturate(amount);
  return make_float4(m, m, m, 1.0f);
}

__device__ __forceinline__ float4 reduction_pixel(float4 s, float4 mask, float4 a) {
  const float m = saturate(mask.x);
  const float ls = code_luma(s), la = code_luma(a);
  return make_float4(s.x + m * ((a.x - la) - (s.x - ls)), s.y + m * ((a.y - la) - (s.y - ls)),
                     s.z + m * ((a.z - la) - (s.z - ls)), s.w);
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
  write_texel(destination, x, y,
              edges_pixel(bilinear(source, px + d, py), bilinear(source, px - d, py), bilinear(source, px, py + d),
                          bilinear(source, px, py - d), edge_strength));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_derivative_edges_rows(const rows::Row& r, texture2d source, texture2d destination,
                                         float edge_width, float edge_strength) {
  return rows::map_cross(r, source, destination, fmaxf(edge_width, 0.5f),
                         [&](const rows::Planes* in, unsigned i, unsigned) {
                           return edges_pixel(in[0][i], in[1][i], in[2][i], in[3][i], edge_strength);
                         });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_derivative_edges, kernel_derivative_edges_rows)

extern "C" __global__ void kernel_ca_reduction_overlay(texture2d source, texture2d destination, texture2d edges,
                                                       texture2d blurred, float amount, float details) {
  int x, y;
  if (!texel_of(destination, x, y)) return;
  const int w = int(destination.width_), h = int(destination.height_);
  write_texel(destination, x, y,
              overlay_pixel(at(source, x, y, w, h), at(blurred, x, y, w, h), at(edges, x, y, w, h), amount, details));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_ca_reduction_overlay_rows(const rows::Row& r, texture2d source, texture2d destination,
                                             texture2d edges, texture2d blurred, float amount, float details) {
  const texture2d inputs[3] = {source, blurred, edges};
  return rows::map_at(r, inputs, destination, [&](const rows::Planes* in, unsigned i, unsigned) {
    return overlay_pixel(in[0][i], in[1][i], in[2][i], amount, details);
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_ca_reduction_overlay, kernel_ca_reduction_overlay_rows)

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
  write_texel(destination, x, y, reduction_pixel(at(source, x, y, w, h), at(mask, x, y, w, h), at(reduced, x, y, w, h)));
}
#if defined(MORVANTA_CUDA_CPU)
static bool kernel_ca_reduction_rows(const rows::Row& r, texture2d source, texture2d destination, texture2d mask,
                                     texture2d reduced) {
  const texture2d inputs[3] = {source, mask, reduced};
  return rows::map_at(r, inputs, destination, [&](const rows::Planes* in, unsigned i, unsigned) {
    return reduction_pixel(in[0][i], in[1][i], in[2][i]);
  });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_ca_reduction, kernel_ca_reduction_rows)
