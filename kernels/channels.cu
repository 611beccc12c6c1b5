// Moving one channel between a texture and a plane of floats.
//
// image_to_one_channel: plane element (i, j) of a pw x ph plane is the area average of
// channel n over its footprint in the source (one texel when the plane has the source's
// size), then transformed in `direction`.
// one_channel_to_image: every destination texel takes the plane's value at its position
// (bilinear, edges repeated, when the plane is smaller), transformed in `direction`, into
// channel n; the other channels are kept. It reads only the texel it writes.
//
// The transform of kind 0 on a channel whose flag is set, with a > 0 and b != 0, is a log
// encoding that compresses highlights before a filter and expands them after it:
//   direction 0:  y = b x log2(1 + a x max(v, 0)) / log2(1 + a)
//   direction 1:  v = (2^(y / b x log2(1 + a)) - 1) / a
// Every other kind, flag, parameter or direction leaves the value unchanged.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows.h"
#include "morvanta/kernels/working_space.h"

using morvanta::kernels::read_texel;
using morvanta::kernels::read_texel_clamped;
using morvanta::kernels::texture2d;
using morvanta::kernels::write_texel;
namespace working = morvanta::kernels::working;

namespace {

__device__ __forceinline__ int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

__device__ __forceinline__ float component(float4 v, int n) {
  return n == 0 ? v.x : n == 1 ? v.y : n == 2 ? v.z : v.w;
}

__device__ __forceinline__ float4 with_component(float4 v, int n, float c) {
  if (n == 0) v.x = c;
  else if (n == 1) v.y = c;
  else if (n == 2) v.z = c;
  else v.w = c;
  return v;
}

// The two directions of the encoding, range = log2(1 + a) (the CPU's are inline, so that a
// row's loop vectorises).
__device__ __forceinline__ float encode(float v, float a, float b, float range) {
  return b * working::log2_of(1.0f + a * fmaxf(v, 0.0f)) / range;
}
__device__ __forceinline__ float decode(float v, float a, float b, float range) {
  return (working::exp2_of(v / b * range) - 1.0f) / a;
}

// Which transform applies: -1 none, else the direction.
__device__ __forceinline__ int transform_of(float a, float b, unsigned flag, int kind, int direction) {
  if (kind != 0 || flag == 0u || !(a > 0.0f) || b == 0.0f) return -1;
  return direction == 0 || direction == 1 ? direction : -1;
}

__device__ float transform(float v, float a, float b, unsigned flag, int kind, int direction) {
  const int t = transform_of(a, b, flag, kind, direction);
  if (t < 0) return v;
  const float range = working::log2_of(1.0f + a);
  return t == 0 ? encode(v, a, b, range) : decode(v, a, b, range);
}

}  // namespace

extern "C" __global__ void image_to_one_channel(texture2d source, float* plane, int pw, int ph, int n, float a,
                                                float b, unsigned flag, int kind, int direction) {
  const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
  const int j = int(blockIdx.y * blockDim.y + threadIdx.y);
  if (i >= pw || j >= ph) return;
  const int w = int(source.width_), h = int(source.height_);
  float v;
  if (pw == w && ph == h) {
    v = component(read_texel(source, i, j), n);
  } else {
    const float sx = float(w) / float(pw), sy = float(h) / float(ph);
    const float x0 = float(i) * sx, x1 = float(i + 1) * sx, y0 = float(j) * sy, y1 = float(j + 1) * sy;
    float sum = 0.0f, area = 0.0f;
    for (int y = int(floorf(y0)); float(y) < y1; ++y) {
      const float wy = fminf(y1, float(y + 1)) - fmaxf(y0, float(y));
      if (wy <= 0.0f) continue;
      for (int x = int(floorf(x0)); float(x) < x1; ++x) {
        const float wx = fminf(x1, float(x + 1)) - fmaxf(x0, float(x));
        if (wx <= 0.0f) continue;
        sum += component(read_texel(source, clamp_index(x, w), clamp_index(y, h)), n) * wx * wy;
        area += wx * wy;
      }
    }
    v = area > 0.0f ? sum / area : 0.0f;
  }
  plane[size_t(j) * pw + i] = transform(v, a, b, flag, kind, direction);
}

extern "C" __global__ void one_channel_to_image(texture2d destination_in, texture2d destination, const float* plane,
                                                int pw, int ph, int n, float a, float b, unsigned flag, int kind,
                                                int direction) {
  const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
  const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
  const int w = int(destination.width_), h = int(destination.height_);
  if (x >= w || y >= h) return;
  float v;
  if (pw == w && ph == h) {
    v = plane[size_t(y) * pw + x];
  } else {
    const float px = (float(x) + 0.5f) * float(pw) / float(w) - 0.5f;
    const float py = (float(y) + 0.5f) * float(ph) / float(h) - 0.5f;
    const float fx = floorf(px), fy = floorf(py);
    const float ax = px - fx, ay = py - fy;
    const int x0 = clamp_index(int(fx), pw), x1 = clamp_index(int(fx) + 1, pw);
    const int y0 = clamp_index(int(fy), ph), y1 = clamp_index(int(fy) + 1, ph);
    const float top = plane[size_t(y0) * pw + x0] * (1.0f - ax) + plane[size_t(y0) * pw + x1] * ax;
    const float bottom = plane[size_t(y1) * pw + x0] * (1.0f - ax) + plane[size_t(y1) * pw + x1] * ax;
    v = top * (1.0f - ay) + bottom * ay;
  }
  const float4 c = read_texel_clamped(destination_in, x, y);
  write_texel(destination, x, y, with_component(c, n, transform(v, a, b, flag, kind, direction)));
}
#if defined(MORVANTA_CUDA_CPU)
namespace {

namespace rows = morvanta::kernels::rows;

// Planes of the texture's own size (the blurs' case) a row at a time; area averages and
// resampling go to the threads.
bool image_to_one_channel_row(const rows::Row& r, const texture2d& source, float* plane, int pw, int ph, int n,
                              float a, float b, unsigned flag, int kind, int direction) {
  rows::Plane src;
  if (!rows::plane_of(source, src) || pw != int(src.width) || ph != int(src.height)) return false;
  if (r.y >= unsigned(ph) || r.x_begin >= unsigned(pw)) return true;
  const unsigned x0 = r.x_begin, x1 = r.x_end < unsigned(pw) ? r.x_end : unsigned(pw);
  float* out = plane + std::size_t(r.y) * std::size_t(pw);
  const int t = transform_of(a, b, flag, kind, direction);
  const float range = t < 0 ? 0.0f : working::log2_of(1.0f + a);
  const unsigned lane = unsigned(n < 0 || n > 3 ? 3 : n);
  alignas(32) float4 buf[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned m = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load(src, x, r.y, m, buf);
    const float* values = reinterpret_cast<const float*>(buf) + lane;
    float* o = out + x;
    if (t == 0)
      for (unsigned i = 0; i < m; ++i) o[i] = encode(values[4 * i], a, b, range);
    else if (t == 1)
      for (unsigned i = 0; i < m; ++i) o[i] = decode(values[4 * i], a, b, range);
    else
      for (unsigned i = 0; i < m; ++i) o[i] = values[4 * i];
  }
  return true;
}

bool one_channel_to_image_row(const rows::Row& r, const texture2d& destination_in, const texture2d& destination,
                              const float* plane, int pw, int ph, int n, float a, float b, unsigned flag, int kind,
                              int direction) {
  rows::Plane in, dst;
  if (!rows::plane_of(destination_in, in) || !rows::plane_of(destination, dst)) return false;
  if (pw != int(dst.width) || ph != int(dst.height)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  const unsigned iy = r.y < in.height ? r.y : in.height - 1;
  const float* values = plane + std::size_t(r.y) * std::size_t(pw);
  const int t = transform_of(a, b, flag, kind, direction);
  const float range = t < 0 ? 0.0f : working::log2_of(1.0f + a);
  const unsigned lane = unsigned(n < 0 || n > 3 ? 3 : n);
  alignas(32) float4 buf[rows::chunk];
  alignas(32) float channel[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned m = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load_clamped(in, x, iy, m, buf);
    const float* v = values + x;
    if (t == 0)
      for (unsigned i = 0; i < m; ++i) channel[i] = encode(v[i], a, b, range);
    else if (t == 1)
      for (unsigned i = 0; i < m; ++i) channel[i] = decode(v[i], a, b, range);
    else
      for (unsigned i = 0; i < m; ++i) channel[i] = v[i];
    float* texels = reinterpret_cast<float*>(buf) + lane;
    for (unsigned i = 0; i < m; ++i) texels[4 * i] = channel[i];
    rows::store(dst, x, r.y, m, buf);
  }
  return true;
}

}  // namespace

static bool image_to_one_channel_rows(const rows::Row& r, texture2d source, float* plane, int pw, int ph, int n,
                                      float a, float b, unsigned flag, int kind, int direction) {
  return image_to_one_channel_row(r, source, plane, pw, ph, n, a, b, flag, kind, direction);
}
static bool one_channel_to_image_rows(const rows::Row& r, texture2d destination_in, texture2d destination,
                                      const float* plane, int pw, int ph, int n, float a, float b, unsigned flag,
                                      int kind, int direction) {
  return one_channel_to_image_row(r, destination_in, destination, plane, pw, ph, n, a, b, flag, kind, direction);
}
#endif
MORVANTA_KERNEL_ROWS(image_to_one_channel, image_to_one_channel_rows)
MORVANTA_KERNEL_ROWS(one_channel_to_image, one_channel_to_image_rows)
