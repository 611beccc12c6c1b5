// The render path's upload and download kernels: a packed float RGBA buffer (width x height
// pixels, rows one after the other) to a texture and back, either as ACEScct codes (a
// colour-managing host's pixels) or converted between ACES AP0 linear (the other hosts'
// pixels) and ACEScct (AP1), which the chains read. The upload kernels settle the frame's
// values once, by the rule of frame_edges.h.
//
// The download kernels raise `status` (a device word the caller clears) when the chain left
// a non-finite value in the texture: such a frame is a failed frame, never a good one.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/frame_edges.h"
#include "morvanta/kernels/rows.h"

using morvanta::kernels::texture2d;
using namespace morvanta::kernels::frame;

namespace {

__device__ __forceinline__ bool inside(unsigned x, unsigned y, const texture2d& t) {
  return x < t.width_ && y < t.height_;
}

}  // namespace

extern "C" __global__ void kernel_buffer_to_texture(const float4* buffer, texture2d destination) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (!inside(x, y, destination)) return;
  morvanta::kernels::write_texel(destination, int(x), int(y), held_codes(buffer[size_t(y) * destination.width_ + x]));
}


extern "C" __global__ void kernel_texture_to_buffer(texture2d source, float4* buffer, unsigned* status) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (!inside(x, y, source)) return;
  const float4 v = morvanta::kernels::read_texel(source, int(x), int(y));
  buffer[size_t(y) * source.width_ + x] = v;
  if (!finite4(v)) atomicExch(status, 1u);
}


extern "C" __global__ void kernel_buffer_to_texture_ap0_acescct(const float4* buffer, texture2d destination) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (!inside(x, y, destination)) return;
  morvanta::kernels::write_texel(destination, int(x), int(y), from_ap0(buffer[size_t(y) * destination.width_ + x]));
}

extern "C" __global__ void kernel_texture_to_buffer_acescct_ap0(texture2d source, float4* buffer, unsigned* status) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (!inside(x, y, source)) return;
  const float4 v = to_ap0(morvanta::kernels::read_texel(source, int(x), int(y)));
  buffer[size_t(y) * source.width_ + x] = v;
  if (!finite4(v)) atomicExch(status, 1u);
}

#if defined(MORVANTA_CUDA_CPU)
namespace {

namespace rows = morvanta::kernels::rows;

// fn(texels, n) converts n texels in place (a lambda for each kernel: functions of one type
// would share a row routine, which would call them through a pointer).
//
// The conversions run on channel planes, eight texels per instruction (on texels the lanes
// would hold alpha too, and the matrix would shuffle every texel), a loop for each step: in
// one loop the compiler carries the selects of a step into the matrix after it (a product for
// every arm, and the products selected), which costs more than the step.
template <class Steps>
__attribute__((always_inline)) inline void on_planes(float4* __restrict texels, unsigned n, Steps&& steps) {
  alignas(32) float red[rows::chunk], green[rows::chunk], blue[rows::chunk], alpha[rows::chunk];
  rows::deinterleave(texels, n, red, green, blue, alpha);
  steps(red, green, blue, alpha, n);
  rows::interleave(red, green, blue, alpha, n, texels);
}

// The matrix m on three planes as the threads work it out: the select before it is carried
// into each product, so no product is fused with the sum. Here the products go through memory,
// which keeps them apart just the same, without a product for every arm of the select.
template <class M>
__attribute__((always_inline)) inline void matrix_of(M&& m, float* red, float* green, float* blue, unsigned n) {
  alignas(32) float products[9][rows::chunk];
  const float3 columns[3] = {m(make_float3(1.0f, 0.0f, 0.0f)), m(make_float3(0.0f, 1.0f, 0.0f)),
                             m(make_float3(0.0f, 0.0f, 1.0f))};
  for (unsigned i = 0; i < n; ++i) {
    products[0][i] = columns[0].x * red[i];
    products[1][i] = columns[1].x * green[i];
    products[2][i] = columns[2].x * blue[i];
    products[3][i] = columns[0].y * red[i];
    products[4][i] = columns[1].y * green[i];
    products[5][i] = columns[2].y * blue[i];
    products[6][i] = columns[0].z * red[i];
    products[7][i] = columns[1].z * green[i];
    products[8][i] = columns[2].z * blue[i];
  }
  for (unsigned i = 0; i < n; ++i) {
    red[i] = products[0][i] + products[1][i] + products[2][i];
    green[i] = products[3][i] + products[4][i] + products[5][i];
    blue[i] = products[6][i] + products[7][i] + products[8][i];
  }
}

__attribute__((always_inline)) inline void from_ap0_texels(float4* texels, unsigned n) {
  on_planes(texels, n, [](float* red, float* green, float* blue, float* alpha, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      red[i] = held_light(red[i]);
      green[i] = held_light(green[i]);
      blue[i] = held_light(blue[i]);
      alpha[i] = held_code(alpha[i]);
    }
    matrix_of(ap0_to_ap1, red, green, blue, n);
    for (unsigned i = 0; i < n; ++i) {
      red[i] = fmaxf(lin_to_cct(red[i]), -code_limit);
      green[i] = fmaxf(lin_to_cct(green[i]), -code_limit);
      blue[i] = fmaxf(lin_to_cct(blue[i]), -code_limit);
    }
  });
}

__attribute__((always_inline)) inline void to_ap0_texels(float4* texels, unsigned n) {
  on_planes(texels, n, [](float* red, float* green, float* blue, float*, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      red[i] = cct_to_lin(red[i]);
      green[i] = cct_to_lin(green[i]);
      blue[i] = cct_to_lin(blue[i]);
    }
    matrix_of(ap1_to_ap0, red, green, blue, n);
  });
}

// The codes' holds, texel by texel: they vectorise across a texel's channels as they stand.
__attribute__((always_inline)) inline void held_texels(float4* texels, unsigned n) {
  for (unsigned i = 0; i < n; ++i) texels[i] = held_codes(texels[i]);
}

__attribute__((always_inline)) inline void same_texels(float4*, unsigned) {}

// The packed buffer of texture t's size as a float plane, with t's plane p: a large one is
// written past the caches, as a large texture is.
rows::Plane buffer_plane(const rows::Plane& p, const float4* buffer) {
  rows::Plane b = p;
  b.data = reinterpret_cast<unsigned char*>(const_cast<float4*>(buffer));
  b.pitch = std::size_t(p.width) * sizeof(float4);
  b.bytes = sizeof(float4);
  b.format = rows::Format::float4;
  b.stream = rows::streams(b.pitch * b.height);
  return b;
}

// A row of the buffer into the texture, through fn, in chunks; the next chunk is fetched while
// one is worked on, as chunks() does.
template <class Fn>
__attribute__((flatten)) bool buffer_row_to_texture(const rows::Row& r, const float4* buffer, const texture2d& t, Fn&& fn) {
  rows::Plane p;
  if (!rows::plane_of(t, p)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, p, x0, x1)) return true;
  const rows::Plane from = buffer_plane(p, buffer);
  alignas(32) float4 buf[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load(from, x, r.y, n, buf);
    rows::prefetch_chunk<0>(from, x + rows::chunk, r.y);
    fn(buf, n);
    rows::store(p, x, r.y, n, buf);
  }
  return true;
}

// The status is raised once per row, from the finiteness of every value the row wrote.
template <class Fn>
__attribute__((flatten)) bool texture_row_to_buffer(const rows::Row& r, const texture2d& t, float4* buffer,
                                                    unsigned* status, Fn&& fn) {
  rows::Plane p;
  if (!rows::plane_of(t, p)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, p, x0, x1)) return true;
  const rows::Plane to = buffer_plane(p, buffer);
  alignas(32) float4 buf[rows::chunk];
  unsigned top = 0;  // bit 31 set once a value's exponent bits were all ones (NaN, infinity)
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load(p, x, r.y, n, buf);
    rows::prefetch_chunk<0>(p, x + rows::chunk, r.y);
    fn(buf, n);
    // The values, tested as plain bits: a test inside the conversion's loop would stop it
    // vectorising.
    const float* values = &buf[0].x;
    for (unsigned i = 0; i < 4 * n; ++i) top |= (__float_as_uint(values[i]) & 0x7f800000u) + 0x00800000u;
    rows::store(to, x, r.y, n, buf);
  }
  if (top & 0x80000000u) atomicExch(status, 1u);
  return true;
}

}  // namespace

static bool kernel_buffer_to_texture_rows(const rows::Row& r, const float4* buffer, texture2d destination) {
  return buffer_row_to_texture(r, buffer, destination, [](float4* texels, unsigned n) { held_texels(texels, n); });
}
static bool kernel_texture_to_buffer_rows(const rows::Row& r, texture2d source, float4* buffer, unsigned* status) {
  return texture_row_to_buffer(r, source, buffer, status, [](float4* texels, unsigned n) { same_texels(texels, n); });
}
static bool kernel_buffer_to_texture_ap0_acescct_rows(const rows::Row& r, const float4* buffer, texture2d destination) {
  return buffer_row_to_texture(r, buffer, destination, [](float4* texels, unsigned n) { from_ap0_texels(texels, n); });
}
static bool kernel_texture_to_buffer_acescct_ap0_rows(const rows::Row& r, texture2d source, float4* buffer,
                                                      unsigned* status) {
  return texture_row_to_buffer(r, source, buffer, status, [](float4* texels, unsigned n) { to_ap0_texels(texels, n); });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_buffer_to_texture, kernel_buffer_to_texture_rows)
MORVANTA_KERNEL_ROWS(kernel_texture_to_buffer, kernel_texture_to_buffer_rows)
MORVANTA_KERNEL_ROWS(kernel_buffer_to_texture_ap0_acescct, kernel_buffer_to_texture_ap0_acescct_rows)
MORVANTA_KERNEL_ROWS(kernel_texture_to_buffer_acescct_ap0, kernel_texture_to_buffer_acescct_ap0_rows)
