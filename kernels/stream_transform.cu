// kernel_stream_transform_ext: converts pixels between a stream space and the processing space.
//
//   forward (direction 0): LUT (when apply_lut), then the analytic part (when apply_func):
//       A decode (when A is enabled), forward matrix on (r, g, b, 1), B encode (when B is enabled).
//   inverse (any other direction): the analytic part first, B decode, inverse matrix, A encode,
//       then the LUT.
//   A matrix whose 16 elements are all zero is no conversion and is skipped.
//   out = source + impact (result - source); alpha is the source's.
// The LUT is a 3D table sampled trilinearly; beyond its cube the edge cells are extrapolated
// (clut_common.h), so a stream transform and its inverse pass every value through, not only
// those inside the cube.
//
// Transfer set A (6 floats): the stream's transfer, a power law with a linear toe.
//   [0] g exponent (g <= 0: no curve), [1] k toe break in code values, [2] a, [3] b code scale and
//   offset, [4] c, [5] d output scale and offset:
//     decode(V) = c (a V + b)^g + d for V >= k; below k (k > 0) the line through the origin
//     that meets the curve at k; with k = 0, negative codes mirror the curve (decode(-V) = -decode(V)).
//     encode is its inverse.
//   (Rec.709: 1/0.45, 0.081, 1/1.099, 0.099/1.099, 1, 0; a plain power 1.111: 1.111, 0, 1, 0, 1, 0.)
// Transfer set B (10 floats): the processing side, a log with a linear toe.
//   [0] c, [1] d, [2] offset o, [3] linear break L_b, [4] toe slope s; [5..9] unused:
//     encode(L) = c log2(L + o) + d for L > L_b, else s L + t with t = c log2(L_b + o) + d - s L_b
//     (continuous at L_b); decode is its inverse.
//   (ACEScct: 1/17.52, 9.72/17.52, 0, 0.0078125, 10.5402377416545.)
// Matrices are 4x4 floats in column order.
#include "clut_common.h"
#include "morvanta/kernels/rows.h"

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

// ---- set A: power law with a linear toe

__device__ __forceinline__ float power_decode_raw(const float* p, float v) {
  return p[4] * powf(fmaxf(p[2] * v + p[3], 0.0f), p[0]) + p[5];
}

__device__ __forceinline__ float power_encode_raw(const float* p, float l) {
  return (powf(fmaxf((l - p[5]) / p[4], 0.0f), 1.0f / p[0]) - p[3]) / p[2];
}

__device__ __forceinline__ bool power_usable(const float* p) { return p[0] > 0.0f && p[2] != 0.0f && p[4] != 0.0f; }

__device__ __forceinline__ float power_decode(const float* p, float v) {
  if (!power_usable(p)) return v;
  const float k = p[1];
  if (k > 0.0f) return v < k ? v * (power_decode_raw(p, k) / k) : power_decode_raw(p, v);
  return v < 0.0f ? -power_decode_raw(p, -v) : power_decode_raw(p, v);
}

__device__ __forceinline__ float power_encode(const float* p, float l) {
  if (!power_usable(p)) return l;
  const float k = p[1];
  if (k > 0.0f) {
    const float lk = power_decode_raw(p, k);
    return l < lk ? (lk != 0.0f ? l * (k / lk) : 0.0f) : power_encode_raw(p, l);
  }
  return l < 0.0f ? -power_encode_raw(p, -l) : power_encode_raw(p, l);
}

// ---- set B: log with a linear toe

__device__ __forceinline__ float log_encode(const float* p, float l) {
  const float c = p[0], d = p[1], o = p[2], lb = p[3], s = p[4];
  if (c == 0.0f) return l;
  if (l > lb) return c * log2f(fmaxf(l + o, 1e-30f)) + d;
  return s * l + (c * log2f(fmaxf(lb + o, 1e-30f)) + d - s * lb);
}

__device__ __forceinline__ float log_decode(const float* p, float v) {
  const float c = p[0], d = p[1], o = p[2], lb = p[3], s = p[4];
  if (c == 0.0f) return v;
  const float vb = c * log2f(fmaxf(lb + o, 1e-30f)) + d;
  if (v > vb) return exp2f((v - d) / c) - o;
  return s != 0.0f ? (v - (vb - s * lb)) / s : lb;
}

__device__ __forceinline__ float3 transform(const Matrix4& m, float3 c) {
  bool zero = true;
  for (int i = 0; i < 16; ++i) zero = zero && m.m[i] == 0.0f;
  if (zero) return c;
  return make_float3(m.m[0] * c.x + m.m[4] * c.y + m.m[8] * c.z + m.m[12],
                     m.m[1] * c.x + m.m[5] * c.y + m.m[9] * c.z + m.m[13],
                     m.m[2] * c.x + m.m[6] * c.y + m.m[10] * c.z + m.m[14]);
}

__device__ __forceinline__ float3 decode_a(bool enabled, const float* p, float3 c) {
  if (!enabled) return c;
  return make_float3(power_decode(p, c.x), power_decode(p, c.y), power_decode(p, c.z));
}
__device__ __forceinline__ float3 encode_a(bool enabled, const float* p, float3 c) {
  if (!enabled) return c;
  return make_float3(power_encode(p, c.x), power_encode(p, c.y), power_encode(p, c.z));
}
__device__ __forceinline__ float3 decode_b(bool enabled, const float* p, float3 c) {
  if (!enabled) return c;
  return make_float3(log_decode(p, c.x), log_decode(p, c.y), log_decode(p, c.z));
}
__device__ __forceinline__ float3 encode_b(bool enabled, const float* p, float3 c) {
  if (!enabled) return c;
  return make_float3(log_encode(p, c.x), log_encode(p, c.y), log_encode(p, c.z));
}

__device__ __forceinline__ float3 apply_table(const texture3d& table, float3 c) {
  const float4 v = lut::lookup3d<true>(table, c.x, c.y, c.z);
  return make_float3(v.x, v.y, v.z);
}

struct StreamParams {
  const texture3d& table;
  const TransferA& transfer_a;
  const TransferB& transfer_b;
  const Matrix4& forward_matrix;
  const Matrix4& inverse_matrix;
  int direction;
  bool apply_lut, apply_func;
  float impact;
};

__device__ __forceinline__ float4 stream_pixel(const StreamParams& p, float4 src) {
  float3 c = make_float3(src.x, src.y, src.z);
  const bool a_on = p.transfer_a.enabled != 0, b_on = p.transfer_b.enabled != 0;
  if (p.direction == 0) {
    if (p.apply_lut) c = apply_table(p.table, c);
    if (p.apply_func)
      c = encode_b(b_on, p.transfer_b.values, transform(p.forward_matrix, decode_a(a_on, p.transfer_a.values, c)));
  } else {
    if (p.apply_func)
      c = encode_a(a_on, p.transfer_a.values, transform(p.inverse_matrix, decode_b(b_on, p.transfer_b.values, c)));
    if (p.apply_lut) c = apply_table(p.table, c);
  }
  return make_float4(src.x + p.impact * (c.x - src.x), src.y + p.impact * (c.y - src.y),
                     src.z + p.impact * (c.z - src.z), src.w);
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
  const StreamParams p{table, transfer_a, transfer_b, forward_matrix, inverse_matrix,
                       direction, apply_lut, apply_func, impact};
  morvanta::kernels::write_texel(destination, int(x), int(y), stream_pixel(p, src));
}

#if defined(MORVANTA_CUDA_CPU)
namespace {

namespace rows = morvanta::kernels::rows;

// The usual transform, the table alone on a float cube, two texels at a time (OpenPairs):
// lookup3d<true>'s arithmetic. The cells of a whole chunk are found before any is read, so
// that the reads of many texels are under way together rather than each waiting for its
// texel's cell arithmetic.
bool table_only_rows(const rows::Row& r, const texture2d& source, const texture2d& destination,
                     const texture3d& table, float impact) {
  lut::Table t;
  if (!lut::table_of(table, t)) return false;
  const lut::OpenPairs pairs(t);
  alignas(32) float w[4 * rows::chunk];
  unsigned offset[rows::chunk];
  return rows::chunks(r, source, destination, [&](float4* buf, unsigned m, unsigned) {
    if (m % 2) buf[m] = buf[m - 1];  // an odd count: the last texel twice (buf holds a chunk)
    const unsigned even = m + m % 2;
    const lut::OpenPairs on = pairs;  // a copy the stores below cannot alias
    float* const weights = w;
    unsigned* const cells = offset;
    for (unsigned i = 0; i < even; i += 2) on.find(buf + i, weights + 4 * i, cells + i);
    for (unsigned i = 0; i < even; i += 2) on.blend(buf + i, weights + 4 * i, cells + i, impact, buf + i);
  });
}

}  // namespace

// Frames of the destination's size (the usual case) a row at a time; resampling ones go to
// the threads.
static bool kernel_stream_transform_ext_rows(const morvanta::kernels::rows::Row& r, texture2d source,
                                             texture2d destination, texture3d table, TransferA transfer_a,
                                             TransferB transfer_b, Matrix4 forward_matrix, Matrix4 inverse_matrix,
                                             int direction, bool apply_lut, bool apply_func, float impact) {
  if (source.width_ != destination.width_ || source.height_ != destination.height_) return false;
  if (apply_lut && !apply_func && table_only_rows(r, source, destination, table, impact)) return true;
  const StreamParams p{table, transfer_a, transfer_b, forward_matrix, inverse_matrix,
                       direction, apply_lut, apply_func, impact};
  return morvanta::kernels::rows::map<false>(r, source, destination,
                                      [&](float4 in, unsigned, unsigned) { return stream_pixel(p, in); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_stream_transform_ext, kernel_stream_transform_ext_rows)
