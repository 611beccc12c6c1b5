// kernel_stream_transform_ext: converts pixels between a stream space and the processing space.
//
//   forward (direction 0): LUT (when apply_lut), then the analytic part (when apply_func):
//       A decode (when A is enabled), forward matrix on (r, g, b, 1), B encode (when B is enabled).
//   inverse (any other direction): the analytic part first, B decode, inverse matrix, A encode,
//       then the LUT.
//   out = source + impact (result - source); alpha is the source's.
// The LUT is a 3D table sampled trilinearly at the colour clamped to 0..1 (clut_common.h).
//
// Transfer parameter sets (A: 6 floats, B: 10 floats of which the first 6 are read):
//   values[0] kind, rounded: 0 linear (nothing), 1 power with a linear toe, 2 log with a linear toe.
//   kind 1: [1] gamma g, [2] alpha a, [3] linear break b, [4] toe slope s:
//       encode(L) = s L for L < b, else a L^(1/g) - (a - 1).
//   kind 2: [1] c, [2] d, [3] offset o, [4] linear break b, [5] toe slope s:
//       encode(L) = c log2(L + o) + d for L > b, else s L + t with t = c log2(b + o) + d - s b.
//   decode is the inverse of encode. Matrices are 4x4 floats in column order.
#include "clut_common.h"

using morvanta::kernels::texture2d;
using morvanta::kernels::texture3d;
namespace lut = morvanta::kernels::clut;

struct TransferA {
  unsigned char enabled;
  unsigned char reserved[3];
  float values[6];
};
struct TransferB {
  unsigned char enabled;
  unsigned char reserved[3];
  float values[10];
};
struct Matrix4 {
  float m[16];  // column order: element (row i, column j) at m[4 j + i]
};
static_assert(sizeof(TransferA) == 28, "transfer A layout");
static_assert(sizeof(TransferB) == 44, "transfer B layout");
static_assert(sizeof(Matrix4) == 64, "matrix layout");

__device__ __forceinline__ float curve_encode(const float* p, float l) {
  const int kind = int(p[0] + 0.5f);
  if (kind == 1) {
    const float g = p[1], a = p[2], b = p[3], s = p[4];
    if (l < b) return s * l;
    return a * powf(fmaxf(l, 0.0f), 1.0f / g) - (a - 1.0f);
  }
  if (kind == 2) {
    const float c = p[1], d = p[2], o = p[3], b = p[4], s = p[5];
    if (l > b) return c * log2f(fmaxf(l + o, 1e-30f)) + d;
    const float t = c * log2f(fmaxf(b + o, 1e-30f)) + d - s * b;
    return s * l + t;
  }
  return l;
}

__device__ __forceinline__ float curve_decode(const float* p, float v) {
  const int kind = int(p[0] + 0.5f);
  if (kind == 1) {
    const float g = p[1], a = p[2], b = p[3], s = p[4];
    if (v < s * b || (b <= 0.0f && v < 0.0f)) return s != 0.0f ? v / s : 0.0f;
    return powf(fmaxf((v + a - 1.0f) / a, 0.0f), g);
  }
  if (kind == 2) {
    const float c = p[1], d = p[2], o = p[3], b = p[4], s = p[5];
    const float vb = c * log2f(fmaxf(b + o, 1e-30f)) + d;
    if (v > vb) return exp2f((v - d) / c) - o;
    const float t = vb - s * b;
    return s != 0.0f ? (v - t) / s : 0.0f;
  }
  return v;
}

__device__ __forceinline__ float3 transform(const Matrix4& m, float3 c) {
  return make_float3(m.m[0] * c.x + m.m[4] * c.y + m.m[8] * c.z + m.m[12],
                     m.m[1] * c.x + m.m[5] * c.y + m.m[9] * c.z + m.m[13],
                     m.m[2] * c.x + m.m[6] * c.y + m.m[10] * c.z + m.m[14]);
}

__device__ __forceinline__ float3 decode3(bool enabled, const float* p, float3 c) {
  if (!enabled) return c;
  return make_float3(curve_decode(p, c.x), curve_decode(p, c.y), curve_decode(p, c.z));
}

__device__ __forceinline__ float3 encode3(bool enabled, const float* p, float3 c) {
  if (!enabled) return c;
  return make_float3(curve_encode(p, c.x), curve_encode(p, c.y), curve_encode(p, c.z));
}

__device__ __forceinline__ float3 apply_table(const texture3d& table, float3 c) {
  const float4 v = lut::lookup3d(table, c.x, c.y, c.z);
  return make_float3(v.x, v.y, v.z);
}

extern "C" __global__ void kernel_stream_transform_ext(texture2d source, texture2d destination, texture3d table,
                                                       TransferA transfer_a, TransferB transfer_b,
                                                       Matrix4 forward_matrix, Matrix4 inverse_matrix, int direction,
                                                       bool apply_lut, bool apply_func, float impact) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= destination.width_ || y >= destination.height_) return;
  float4 src;
  if (source.width_ == destination.width_ && source.height_ == destination.height_)
    src = morvanta::kernels::read_texel(source, int(x), int(y));
  else
    src = morvanta::kernels::sample(source, (float(x) + 0.5f) / float(destination.width_),
                                    (float(y) + 0.5f) / float(destination.height_));
  float3 c = make_float3(src.x, src.y, src.z);
  const bool a_on = transfer_a.enabled != 0, b_on = transfer_b.enabled != 0;
  if (direction == 0) {
    if (apply_lut) c = apply_table(table, c);
    if (apply_func) c = encode3(b_on, transfer_b.values, transform(forward_matrix, decode3(a_on, transfer_a.values, c)));
  } else {
    if (apply_func) c = encode3(a_on, transfer_a.values, transform(inverse_matrix, decode3(b_on, transfer_b.values, c)));
    if (apply_lut) c = apply_table(table, c);
  }
  const float4 out = make_float4(src.x + impact * (c.x - src.x), src.y + impact * (c.y - src.y),
                                 src.z + impact * (c.z - src.z), src.w);
  morvanta::kernels::write_texel(destination, int(x), int(y), out);
}
MORVANTA_KERNEL(kernel_stream_transform_ext)
