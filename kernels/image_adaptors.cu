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

// fn on n texels, in place. The codes' holds vectorise across a texel's channels as they
// stand; the conversions' curves run on channel planes, eight texels per instruction (on
// texels their lanes would hold alpha too, and the matrix would shuffle every texel).
template <bool Planes, class Fn>
__attribute__((always_inline)) inline void convert(float4* __restrict texels, unsigned n, Fn&& fn) {
  if constexpr (!Planes) {
    for (unsigned i = 0; i < n; ++i) texels[i] = fn(texels[i]);
  } else {
    alignas(32) float red[rows::chunk], green[rows::chunk], blue[rows::chunk], alpha[rows::chunk];
    rows::deinterleave(texels, n, red, green, blue, alpha);
    for (unsigned i = 0; i < n; ++i) {
      const float4 o = fn(make_float4(red[i], green[i], blue[i], alpha[i]));
      red[i] = o.x;
      green[i] = o.y;
      blue[i] = o.z;
      alpha[i] = o.w;
    }
    rows::interleave(red, green, blue, alpha, n, texels);
  }
}

// A row of the buffer (the texture's width, packed) into the texture, through fn, in chunks.
template <bool Planes, class Fn>
__attribute__((flatten)) bool buffer_row_to_texture(const rows::Row& r, const float4* buffer, const texture2d& t, Fn&& fn) {
  rows::Plane p;
  if (!rows::plane_of(t, p)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, p, x0, x1)) return true;
  const float4* row = buffer + std::size_t(r.y) * t.width_;
  alignas(32) float4 buf[rows::chunk];
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::copy_texels(&buf[0].x, &row[x].x, n);
    convert<Planes>(buf, n, fn);
    rows::store(p, x, r.y, n, buf);
  }
  return true;
}

// The status is raised once per row, from the finiteness of every value the row wrote.
template <bool Planes, class Fn>
__attribute__((flatten)) bool texture_row_to_buffer(const rows::Row& r, const texture2d& t, float4* buffer,
                                                    unsigned* status, Fn&& fn) {
  rows::Plane p;
  if (!rows::plane_of(t, p)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, p, x0, x1)) return true;
  // The buffer as a float plane of the texture's size: a large one is written past the caches,
  // as the upload writes its texture.
  rows::Plane to = p;
  to.data = reinterpret_cast<unsigned char*>(buffer);
  to.pitch = std::size_t(t.width_) * sizeof(float4);
  to.bytes = sizeof(float4);
  to.format = rows::Format::float4;
  to.stream = rows::streams(to.pitch * to.height);
  alignas(32) float4 buf[rows::chunk];
  unsigned top = 0;  // bit 31 set once a value's exponent bits were all ones (NaN, infinity)
  for (unsigned x = x0; x < x1; x += rows::chunk) {
    const unsigned n = x1 - x < rows::chunk ? x1 - x : rows::chunk;
    rows::load(p, x, r.y, n, buf);
    convert<Planes>(buf, n, fn);
    // The values, tested as plain bits: a test inside the conversion's loop would stop it
    // vectorising.
    const float* values = &buf[0].x;
    for (unsigned i = 0; i < 4 * n; ++i) top |= (__float_as_uint(values[i]) & 0x7f800000u) + 0x00800000u;
    rows::store(to, x, r.y, n, buf);
  }
  if (top & 0x80000000u) atomicExch(status, 1u);
  return true;
}

float4 same(float4 v) { return v; }

}  // namespace

static bool kernel_buffer_to_texture_rows(const rows::Row& r, const float4* buffer, texture2d destination) {
  return buffer_row_to_texture<false>(r, buffer, destination, held_codes);
}
static bool kernel_texture_to_buffer_rows(const rows::Row& r, texture2d source, float4* buffer, unsigned* status) {
  return texture_row_to_buffer<false>(r, source, buffer, status, same);
}
static bool kernel_buffer_to_texture_ap0_acescct_rows(const rows::Row& r, const float4* buffer, texture2d destination) {
  return buffer_row_to_texture<true>(r, buffer, destination, from_ap0);
}
static bool kernel_texture_to_buffer_acescct_ap0_rows(const rows::Row& r, texture2d source, float4* buffer,
                                                      unsigned* status) {
  return texture_row_to_buffer<true>(r, source, buffer, status, to_ap0);
}
#endif
MORVANTA_KERNEL_ROWS(kernel_buffer_to_texture, kernel_buffer_to_texture_rows)
MORVANTA_KERNEL_ROWS(kernel_texture_to_buffer, kernel_texture_to_buffer_rows)
MORVANTA_KERNEL_ROWS(kernel_buffer_to_texture_ap0_acescct, kernel_buffer_to_texture_ap0_acescct_rows)
MORVANTA_KERNEL_ROWS(kernel_texture_to_buffer_acescct_ap0, kernel_texture_to_buffer_acescct_ap0_rows)
