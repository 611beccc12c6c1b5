// Device-code header of the CPU CUDA layer: lets a kernel source written for nvcc compile
// with g++ into a CPU kernel module. Blocks of a launch run in parallel on the layer's
// worker pool; the threads of one block run in a loop with thread-local indices, so kernels
// may not use shared memory, __syncthreads or warp intrinsics (none of them is offered).
#pragma once

#include <cuda_runtime.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#if defined(__F16C__)
#include <immintrin.h>
#endif

#include "morvanta/cuda_cpu/objects.h"

// Kernels are inlined into the block loop that runs them, so each launch element costs no call.
#define __global__ inline __attribute__((always_inline))
#define __device__
#define __host__
#define __constant__
#define __forceinline__ inline __attribute__((always_inline))
#define __noinline__ __attribute__((noinline))
#define __restrict__ __restrict
#define __launch_bounds__(...)
#define __align__(n) alignas(n)

// Lets a kernel source tell the CPU build apart; __CUDA_ARCH__ stays undefined.
#define MORVANTA_CUDA_CPU 1

// Device code calls these unqualified, as CUDA's headers allow.
using std::isfinite;
using std::isinf;
using std::isnan;
using std::signbit;

#define MORVANTA_CUDA_HIDDEN __attribute__((visibility("hidden")))

// Thread-local launch indices, set by the block loop before each thread runs. They take a
// few bytes of static TLS, so that each access is one load instead of a lookup call.
#define MORVANTA_CUDA_TLS MORVANTA_CUDA_HIDDEN __attribute__((tls_model("initial-exec")))
MORVANTA_CUDA_TLS inline thread_local uint3 threadIdx{0, 0, 0};
MORVANTA_CUDA_TLS inline thread_local uint3 blockIdx{0, 0, 0};
MORVANTA_CUDA_TLS inline thread_local dim3 blockDim{1, 1, 1};
MORVANTA_CUDA_TLS inline thread_local dim3 gridDim{1, 1, 1};
inline constexpr int warpSize = 32;

// Everything here stays inside the module that includes it: two modules loaded at once never
// share a registry or a static.
namespace morvanta::cuda_cpu {
namespace device __attribute__((visibility("hidden"))) {}
}  // namespace morvanta::cuda_cpu

namespace morvanta::cuda_cpu::device {

// The first fault of the blocks a worker runs; handed to the launch when they are done. A
// plain 16-bit store, so that the fault path (inside every surface access) does not make the
// compiler reload everything else in the kernel's loop.
MORVANTA_CUDA_TLS inline thread_local std::uint16_t fault_code = 0;

inline void fault(int code) {
  if (fault_code == 0) fault_code = std::uint16_t(code);
}

// Texel access is inlined into the kernel's loop, so that its checks fold into the caller's.
#define MORVANTA_CUDA_INLINE inline __attribute__((always_inline))

// IEEE half <-> float, round to nearest even; with F16C (the x86-64-v3 build) in hardware.
#if defined(__F16C__)
MORVANTA_CUDA_INLINE float half_bits_to_float(std::uint16_t h) { return _cvtsh_ss(h); }
MORVANTA_CUDA_INLINE std::uint16_t float_to_half_bits(float f) {
  return std::uint16_t(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT));
}
// Four at a time.
MORVANTA_CUDA_INLINE float4 halves_to_float4(ushort4 h) {
  std::uint64_t bits;
  std::memcpy(&bits, &h, 8);
  const __m128 v = _mm_cvtph_ps(_mm_cvtsi64_si128(std::int64_t(bits)));
  float4 out;
  std::memcpy(&out, &v, 16);
  return out;
}
MORVANTA_CUDA_INLINE ushort4 float4_to_halves(float4 f) {
  __m128 v;
  std::memcpy(&v, &f, 16);
  const std::uint64_t bits = std::uint64_t(_mm_cvtsi128_si64(_mm_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT)));
  ushort4 out;
  std::memcpy(&out, &bits, 8);
  return out;
}
#else
inline float half_bits_to_float(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
  std::uint32_t exp = (h >> 10) & 0x1fu;
  std::uint32_t man = h & 0x3ffu;
  std::uint32_t bits;
  if (exp == 0) {
    if (man == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      exp = 127 - 15 + 1;
      while ((man & 0x400u) == 0) {
        man <<= 1;
        --exp;
      }
      man &= 0x3ffu;
      bits = sign | (exp << 23) | (man << 13);
    }
  } else if (exp == 0x1f) {
    bits = sign | 0x7f800000u | (man << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (man << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

inline std::uint16_t float_to_half_bits(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint16_t sign = std::uint16_t((x >> 16) & 0x8000u);
  const std::uint32_t ax = x & 0x7fffffffu;
  if (ax >= 0x7f800000u) return std::uint16_t(sign | 0x7c00u | (ax > 0x7f800000u ? 0x200u : 0u));
  if (ax >= 0x477ff000u) return std::uint16_t(sign | 0x7c00u);  // rounds to infinity
  if (ax < 0x38800000u) {                                       // subnormal half or zero
    if (ax < 0x33000000u) return sign;
    const std::uint32_t e = ax >> 23;
    const std::uint32_t m = (ax & 0x7fffffu) | 0x800000u;
    const std::uint32_t shift = 126 - e;  // 14..24
    std::uint32_t r = m >> shift;
    const std::uint32_t rem = m & ((1u << shift) - 1);
    const std::uint32_t half_way = 1u << (shift - 1);
    if (rem > half_way || (rem == half_way && (r & 1u))) ++r;
    return std::uint16_t(sign | r);
  }
  std::uint32_t r = ((ax >> 13) - ((127 - 15) << 10));
  const std::uint32_t rem = ax & 0x1fffu;
  if (rem > 0x1000u || (rem == 0x1000u && (r & 1u))) ++r;
  return std::uint16_t(sign | r);
}
inline float4 halves_to_float4(ushort4 h) {
  return float4{half_bits_to_float(h.x), half_bits_to_float(h.y), half_bits_to_float(h.z), half_bits_to_float(h.w)};
}
inline ushort4 float4_to_halves(float4 f) {
  return ushort4{float_to_half_bits(f.x), float_to_half_bits(f.y), float_to_half_bits(f.z), float_to_half_bits(f.w)};
}
#endif

// Element <-> float4 / raw integer conversions of one texel.
inline float load_channel(const unsigned char* p, const Storage& s, bool normalize) {
  switch (s.kind) {
    case ChannelKind::floating:
      if (s.channel_bytes == 4) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
      } else {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return half_bits_to_float(v);
      }
    case ChannelKind::unsigned_int:
      if (s.channel_bytes == 1) return normalize ? float(*p) * (1.0f / 255.0f) : float(*p);
      if (s.channel_bytes == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return normalize ? float(v) * (1.0f / 65535.0f) : float(v);
      } else {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return float(v);
      }
    case ChannelKind::signed_int:
      if (s.channel_bytes == 1) {
        const float v = float(static_cast<signed char>(*p));
        return normalize ? std::fmax(v * (1.0f / 127.0f), -1.0f) : v;
      }
      if (s.channel_bytes == 2) {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return normalize ? std::fmax(float(v) * (1.0f / 32767.0f), -1.0f) : float(v);
      } else {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return float(v);
      }
  }
  return 0.0f;
}

MORVANTA_CUDA_INLINE float4 load_float4(const unsigned char* p, const Storage& s, bool normalize) {
  if (s.kind == ChannelKind::floating && s.channel_bytes == 4 && s.channels == 4) {
    float4 v;
    std::memcpy(&v, p, 16);
    return v;
  }
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (unsigned i = 0; i < s.channels; ++i) c[i] = load_channel(p + i * s.channel_bytes, s, normalize);
  return float4{c[0], c[1], c[2], c[3]};
}

inline uint4 load_raw4(const unsigned char* p, const Storage& s) {
  std::uint32_t c[4] = {0, 0, 0, 0};
  for (unsigned i = 0; i < s.channels; ++i) {
    const unsigned char* q = p + i * s.channel_bytes;
    const bool sgn = s.kind == ChannelKind::signed_int;
    if (s.channel_bytes == 1) {
      c[i] = sgn ? std::uint32_t(std::int32_t(static_cast<signed char>(*q))) : *q;
    } else if (s.channel_bytes == 2) {
      std::uint16_t v;
      std::memcpy(&v, q, 2);
      c[i] = sgn ? std::uint32_t(std::int32_t(std::int16_t(v))) : v;
    } else {
      std::memcpy(&c[i], q, 4);
    }
  }
  return uint4{c[0], c[1], c[2], c[3]};
}

// Address modes on texel indices; -1 means "outside, use the border". Indices inside the
// texture, by far the usual case, cost one compare.
MORVANTA_CUDA_INLINE long resolve(long i, long n, std::uint8_t mode, bool normalized) {
  if (__builtin_expect(std::size_t(i) < std::size_t(n), 1)) return i;
  if (!normalized && (mode == cudaAddressModeWrap || mode == cudaAddressModeMirror)) mode = cudaAddressModeClamp;
  switch (mode) {
    case cudaAddressModeWrap: {
      long m = i % n;
      return m < 0 ? m + n : m;
    }
    case cudaAddressModeMirror: {
      const long period = 2 * n;
      long m = i % period;
      if (m < 0) m += period;
      return m >= n ? period - 1 - m : m;
    }
    case cudaAddressModeBorder:
      return -1;
    default:
      return i < 0 ? 0 : n - 1;
  }
}

// Float coordinate to a finite value that floors into a long safely.
inline float tame(float v) {
  if (!(v == v)) return 0.0f;
  return v < -1.0e9f ? -1.0e9f : (v > 1.0e9f ? 1.0e9f : v);
}

// floor for tamed values (|v| <= 1e9), without a library call on baseline x86-64.
inline long floor_index(float v) {
  const long i = long(v);
  return float(i) > v ? i - 1 : i;
}
inline float floor_of(float v) { return float(floor_index(v)); }

// The hardware keeps 8 fractional bits of the interpolation weight (f is in [0, 1)).
inline float weight8(float f) { return float(int(f * 256.0f + 0.5f)) * (1.0f / 256.0f); }

typedef float vec4 __attribute__((vector_size(16)));
inline vec4 load_vec4(const unsigned char* p) {
  vec4 v;
  std::memcpy(&v, p, 16);
  return v;
}
inline float4 to_float4(vec4 v) { return float4{v[0], v[1], v[2], v[3]}; }

inline const unsigned char* texel_at(const Storage& s, long x, long y, long z) {
  return s.data + std::size_t(z) * s.slice_pitch + std::size_t(y) * s.pitch + std::size_t(x) * s.elem_size;
}

inline float4 border_of(const TextureObject& t) { return float4{t.border[0], t.border[1], t.border[2], t.border[3]}; }

// Fetches at resolved indices (any of them -1: the border colour).
MORVANTA_CUDA_INLINE float4 fetch_resolved(const TextureObject& t, long rx, long ry, long rz) {
  if ((rx | ry | rz) < 0) return border_of(t);
  return load_float4(texel_at(t.storage, rx, ry, rz), t.storage, t.read_mode == cudaReadModeNormalizedFloat);
}

template <int Axis>
inline long resolve_axis(const TextureObject& t, long i) {
  const Storage& s = t.storage;
  const std::size_t n = Axis == 0 ? s.width : (Axis == 1 ? s.height : s.depth);
  return resolve(i, long(n), t.address[Axis], t.normalized);
}

MORVANTA_CUDA_INLINE float4 fetch_float(const TextureObject& t, long x, long y, long z) {
  return fetch_resolved(t, resolve_axis<0>(t, x), resolve_axis<1>(t, y), resolve_axis<2>(t, z));
}

inline uint4 fetch_raw(const TextureObject& t, long x, long y, long z) {
  const long rx = resolve_axis<0>(t, x), ry = resolve_axis<1>(t, y), rz = resolve_axis<2>(t, z);
  if ((rx | ry | rz) < 0) return uint4{0, 0, 0, 0};
  return load_raw4(texel_at(t.storage, rx, ry, rz), t.storage);
}

inline float4 lerp4(float4 a, float4 b, float w) {
  const float v = 1.0f - w;
  return float4{v * a.x + w * b.x, v * a.y + w * b.y, v * a.z + w * b.z, v * a.w + w * b.w};
}

// Samples with the texture's filter; Dims is 1, 2 or 3.
template <int Dims>
MORVANTA_CUDA_INLINE float4 sample_float(const TextureObject& t, float x, float y, float z) {
  if (t.normalized) {
    x *= t.fwidth;
    if (Dims > 1) y *= t.fheight;
    if (Dims > 2) z *= t.fdepth;
  }
  if (!t.linear) {
    return fetch_resolved(t, resolve_axis<0>(t, long(floor_of(tame(x)))),
                          Dims > 1 ? resolve_axis<1>(t, long(floor_of(tame(y)))) : 0,
                          Dims > 2 ? resolve_axis<2>(t, long(floor_of(tame(z)))) : 0);
  }
  // Two taps per axis, each index resolved once.
  const float px = tame(x) - 0.5f;
  const long ix = floor_index(px);
  const float fx = float(ix);
  const float ax = weight8(px - fx);
  const long x0 = resolve_axis<0>(t, ix), x1 = resolve_axis<0>(t, ix + 1);
  if (Dims == 1) return lerp4(fetch_resolved(t, x0, 0, 0), fetch_resolved(t, x1, 0, 0), ax);
  const float py = tame(y) - 0.5f;
  const long iy = floor_index(py);
  const float fy = float(iy);
  const float ay = weight8(py - fy);
  const long y0 = resolve_axis<1>(t, iy), y1 = resolve_axis<1>(t, iy + 1);
  if (Dims == 2 && t.rgba32f && (x0 | x1 | y0 | y1) >= 0) {
    // The common case: four float RGBA texels, blended as vectors.
    const Storage& st = t.storage;
    const unsigned char* r0 = st.data + std::size_t(y0) * st.pitch;
    const unsigned char* r1 = st.data + std::size_t(y1) * st.pitch;
    const vec4 a = load_vec4(r0 + std::size_t(x0) * 16), b = load_vec4(r0 + std::size_t(x1) * 16);
    const vec4 c = load_vec4(r1 + std::size_t(x0) * 16), d = load_vec4(r1 + std::size_t(x1) * 16);
    const float bx = 1.0f - ax, by = 1.0f - ay;
    const vec4 top = a * bx + b * ax, bottom = c * bx + d * ax;
    return to_float4(top * by + bottom * ay);
  }
  auto plane = [&](long rz) {
    const float4 r0 = lerp4(fetch_resolved(t, x0, y0, rz), fetch_resolved(t, x1, y0, rz), ax);
    const float4 r1 = lerp4(fetch_resolved(t, x0, y1, rz), fetch_resolved(t, x1, y1, rz), ax);
    return lerp4(r0, r1, ay);
  };
  if (Dims == 2) return plane(0);
  const float pz = tame(z) - 0.5f;
  const long iz = floor_index(pz);
  const float fz = float(iz);
  const float az = weight8(pz - fz);
  return lerp4(plane(resolve_axis<2>(t, iz)), plane(resolve_axis<2>(t, iz + 1)), az);
}

// Integer results are never filtered: the nearest texel is returned as stored.
template <int Dims>
inline uint4 sample_raw(const TextureObject& t, float x, float y, float z) {
  if (t.normalized) {
    x *= t.fwidth;
    if (Dims > 1) y *= t.fheight;
    if (Dims > 2) z *= t.fdepth;
  }
  return fetch_raw(t, long(floor_of(tame(x))), Dims > 1 ? long(floor_of(tame(y))) : 0,
                   Dims > 2 ? long(floor_of(tame(z))) : 0);
}

// What a texture or surface read returns, by the requested type.
template <class T>
struct element_traits;
#define MORVANTA_CUDA_ELEMENT(T, S, N)  \
  template <>                           \
  struct element_traits<T> {            \
    using scalar = S;                   \
    static constexpr int count = N;     \
  };
#define MORVANTA_CUDA_ELEMENTS(S, V)      \
  MORVANTA_CUDA_ELEMENT(S, S, 1)          \
  MORVANTA_CUDA_ELEMENT(V##1, S, 1)       \
  MORVANTA_CUDA_ELEMENT(V##2, S, 2)       \
  MORVANTA_CUDA_ELEMENT(V##4, S, 4)
MORVANTA_CUDA_ELEMENTS(float, float)
MORVANTA_CUDA_ELEMENTS(unsigned char, uchar)
MORVANTA_CUDA_ELEMENTS(signed char, char)
MORVANTA_CUDA_ELEMENTS(unsigned short, ushort)
MORVANTA_CUDA_ELEMENTS(short, short)
MORVANTA_CUDA_ELEMENTS(unsigned int, uint)
MORVANTA_CUDA_ELEMENTS(int, int)
#undef MORVANTA_CUDA_ELEMENTS
#undef MORVANTA_CUDA_ELEMENT

template <class T, class V>
inline T narrow(V v) {
  using E = element_traits<T>;
  using S = typename E::scalar;
  if constexpr (E::count == 1 && std::is_arithmetic_v<T>) {
    return S(v.x);
  } else if constexpr (E::count == 1) {
    return T{S(v.x)};
  } else if constexpr (E::count == 2) {
    return T{S(v.x), S(v.y)};
  } else {
    return T{S(v.x), S(v.y), S(v.z), S(v.w)};
  }
}

template <class T, int Dims>
MORVANTA_CUDA_INLINE T tex(cudaTextureObject_t obj, float x, float y, float z) {
  const TextureObject& t = *reinterpret_cast<const TextureObject*>(obj);
  if constexpr (std::is_same_v<typename element_traits<T>::scalar, float>) {
    return narrow<T>(sample_float<Dims>(t, x, y, z));
  } else {
    return narrow<T>(sample_raw<Dims>(t, x, y, z));
  }
}

// Surface access: x in bytes. Returns the address, or null when the access is dropped.
template <class T, int Dims>
MORVANTA_CUDA_INLINE unsigned char* surface_address(cudaSurfaceObject_t obj, long x, long y, long z, cudaSurfaceBoundaryMode mode) {
  const Storage& s = reinterpret_cast<const SurfaceObject*>(obj)->storage;
  constexpr long size = long(sizeof(T));
  const long row_end = long(s.row_bytes) - size;  // last valid byte offset
  bool out = (x < 0) | (x > row_end);
  if (Dims > 1) out |= std::size_t(y) >= s.height;
  if (Dims > 2) out |= std::size_t(z) >= s.depth;
  if (__builtin_expect(out, 0)) {
    if (mode != cudaBoundaryModeClamp || row_end < 0) {
      if (mode == cudaBoundaryModeTrap) fault(cudaErrorIllegalAddress);
      return nullptr;
    }
    x = x < 0 ? 0 : (x > row_end ? row_end : x);
    y = y < 0 ? 0 : (y >= long(s.height) ? long(s.height) - 1 : y);
    z = z < 0 ? 0 : (z >= long(s.depth) ? long(s.depth) - 1 : z);
  }
  unsigned char* p = s.data + std::size_t(x);
  if (Dims > 1) p += std::size_t(y) * s.pitch;
  if (Dims > 2) p += std::size_t(z) * s.slice_pitch;
  return p;
}

// The memory behind a surface, for device code that checks a whole run of taps against its
// bounds once (a table cell, a row) and then reads them directly.
MORVANTA_CUDA_INLINE const Storage& surface_storage(cudaSurfaceObject_t obj) {
  return reinterpret_cast<const SurfaceObject*>(obj)->storage;
}

template <class T, int Dims>
MORVANTA_CUDA_INLINE T surface_read(cudaSurfaceObject_t obj, long x, long y, long z, cudaSurfaceBoundaryMode mode) {
  T v{};
  if (const unsigned char* p = surface_address<T, Dims>(obj, x, y, z, mode)) std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class T, int Dims>
MORVANTA_CUDA_INLINE void surface_write(const T& v, cudaSurfaceObject_t obj, long x, long y, long z, cudaSurfaceBoundaryMode mode) {
  unsigned char* p = surface_address<T, Dims>(obj, x, y, z, mode);
  if (!p) return;
  // A typed store keeps the compiler from assuming that the write changes the surface's own
  // description (a byte-wise copy could alias anything), so its checks stay out of the loop.
  if (reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0) {
    *reinterpret_cast<T*>(p) = v;
  } else {
    std::memcpy(p, &v, sizeof(T));
  }
}

}  // namespace morvanta::cuda_cpu::device

// Texture fetches.
template <class T>
MORVANTA_CUDA_INLINE T tex1D(cudaTextureObject_t obj, float x) {
  return morvanta::cuda_cpu::device::tex<T, 1>(obj, x, 0.0f, 0.0f);
}
template <class T>
MORVANTA_CUDA_INLINE T tex2D(cudaTextureObject_t obj, float x, float y) {
  return morvanta::cuda_cpu::device::tex<T, 2>(obj, x, y, 0.0f);
}
template <class T>
MORVANTA_CUDA_INLINE T tex3D(cudaTextureObject_t obj, float x, float y, float z) {
  return morvanta::cuda_cpu::device::tex<T, 3>(obj, x, y, z);
}
template <class T>
inline void tex1D(T* out, cudaTextureObject_t obj, float x) { *out = tex1D<T>(obj, x); }
template <class T>
inline void tex2D(T* out, cudaTextureObject_t obj, float x, float y) { *out = tex2D<T>(obj, x, y); }
template <class T>
inline void tex3D(T* out, cudaTextureObject_t obj, float x, float y, float z) { *out = tex3D<T>(obj, x, y, z); }
template <class T>
inline T tex1Dfetch(cudaTextureObject_t obj, int x) {
  using namespace morvanta::cuda_cpu::device;
  const auto& t = *reinterpret_cast<const morvanta::cuda_cpu::TextureObject*>(obj);
  if constexpr (std::is_same_v<typename element_traits<T>::scalar, float>) {
    return narrow<T>(fetch_float(t, x, 0, 0));
  } else {
    return narrow<T>(fetch_raw(t, x, 0, 0));
  }
}

// Surface reads and writes; x is in bytes.
template <class T>
inline T surf1Dread(cudaSurfaceObject_t s, int x, cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  return morvanta::cuda_cpu::device::surface_read<T, 1>(s, x, 0, 0, m);
}
template <class T>
inline void surf1Dread(T* out, cudaSurfaceObject_t s, int x, cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  *out = surf1Dread<T>(s, x, m);
}
template <class T>
inline T surf2Dread(cudaSurfaceObject_t s, int x, int y, cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  return morvanta::cuda_cpu::device::surface_read<T, 2>(s, x, y, 0, m);
}
template <class T>
inline void surf2Dread(T* out, cudaSurfaceObject_t s, int x, int y, cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  *out = surf2Dread<T>(s, x, y, m);
}
template <class T>
inline T surf3Dread(cudaSurfaceObject_t s, int x, int y, int z, cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  return morvanta::cuda_cpu::device::surface_read<T, 3>(s, x, y, z, m);
}
template <class T>
inline void surf3Dread(T* out, cudaSurfaceObject_t s, int x, int y, int z,
                       cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  *out = surf3Dread<T>(s, x, y, z, m);
}
template <class T>
inline void surf1Dwrite(T v, cudaSurfaceObject_t s, int x, cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  morvanta::cuda_cpu::device::surface_write<T, 1>(v, s, x, 0, 0, m);
}
template <class T>
inline void surf2Dwrite(T v, cudaSurfaceObject_t s, int x, int y, cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  morvanta::cuda_cpu::device::surface_write<T, 2>(v, s, x, y, 0, m);
}
template <class T>
inline void surf3Dwrite(T v, cudaSurfaceObject_t s, int x, int y, int z,
                        cudaSurfaceBoundaryMode m = cudaBoundaryModeTrap) {
  morvanta::cuda_cpu::device::surface_write<T, 3>(v, s, x, y, z, m);
}

// Half precision basics.
struct __half {
  unsigned short __x;
  __half() = default;
  __half(float f) : __x(morvanta::cuda_cpu::device::float_to_half_bits(f)) {}
  operator float() const { return morvanta::cuda_cpu::device::half_bits_to_float(__x); }
};
struct alignas(4) __half2 {
  __half x, y;
};
typedef __half half;
typedef __half2 half2;

inline float __half2float(__half h) { return morvanta::cuda_cpu::device::half_bits_to_float(h.__x); }
inline __half __ushort_as_half(unsigned short v) {
  __half h;
  h.__x = v;
  return h;
}
inline unsigned short __half_as_ushort(__half h) { return h.__x; }
inline __half __float2half(float f) { return __ushort_as_half(morvanta::cuda_cpu::device::float_to_half_bits(f)); }
inline __half __float2half_rn(float f) { return __float2half(f); }
inline __half2 __float2half2_rn(float f) { return __half2{__float2half(f), __float2half(f)}; }
inline __half2 __floats2half2_rn(float a, float b) { return __half2{__float2half(a), __float2half(b)}; }
inline __half2 __halves2half2(__half a, __half b) { return __half2{a, b}; }
inline float2 __half22float2(__half2 h) { return float2{__half2float(h.x), __half2float(h.y)}; }
inline float __low2float(__half2 h) { return __half2float(h.x); }
inline float __high2float(__half2 h) { return __half2float(h.y); }

// Math intrinsics that kernels use beside the C math library.
inline float __saturatef(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }  // NaN gives 0
inline float __fdividef(float a, float b) { return a / b; }
inline float fdividef(float a, float b) { return a / b; }
inline float __expf(float x) { return std::exp(x); }
inline float __exp10f(float x) { return std::pow(10.0f, x); }
inline float __logf(float x) { return std::log(x); }
inline float __log2f(float x) { return std::log2(x); }
inline float __log10f(float x) { return std::log10(x); }
inline float __powf(float a, float b) { return std::pow(a, b); }
inline float __sinf(float x) { return std::sin(x); }
inline float __cosf(float x) { return std::cos(x); }
inline float __tanf(float x) { return std::tan(x); }
inline void __sincosf(float x, float* s, float* c) {
  *s = std::sin(x);
  *c = std::cos(x);
}
inline float rsqrtf(float x) { return 1.0f / std::sqrt(x); }
inline float __frsqrt_rn(float x) { return 1.0f / std::sqrt(x); }
inline float __fsqrt_rn(float x) { return std::sqrt(x); }
inline float __frcp_rn(float x) { return 1.0f / x; }
inline float __fadd_rn(float a, float b) { return a + b; }
inline float __fsub_rn(float a, float b) { return a - b; }
inline float __fmul_rn(float a, float b) { return a * b; }
inline float __fmaf_rn(float a, float b, float c) { return std::fma(a, b, c); }
inline int __float2int_rn(float x) { return int(std::nearbyint(x)); }
inline int __float2int_rz(float x) { return int(x); }
inline int __float2int_rd(float x) { return int(std::floor(x)); }
inline int __float2int_ru(float x) { return int(std::ceil(x)); }
inline unsigned __float2uint_rn(float x) { return unsigned(std::nearbyint(x)); }
inline unsigned __float2uint_rz(float x) { return unsigned(x); }
inline float __int2float_rn(int x) { return float(x); }
inline float __uint2float_rn(unsigned x) { return float(x); }
inline int __float_as_int(float x) {
  int v;
  std::memcpy(&v, &x, 4);
  return v;
}
inline float __int_as_float(int x) {
  float v;
  std::memcpy(&v, &x, 4);
  return v;
}
inline unsigned __float_as_uint(float x) {
  unsigned v;
  std::memcpy(&v, &x, 4);
  return v;
}
inline float __uint_as_float(unsigned x) {
  float v;
  std::memcpy(&v, &x, 4);
  return v;
}
inline int __popc(unsigned x) { return __builtin_popcount(x); }
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(unsigned(x)); }
inline int __ffs(int x) { return __builtin_ffs(x); }

// fminf and fmaxf as selects with the C library's rule (a NaN argument loses to a number):
// the library's are calls, which keep a loop over texels from vectorising.
// (Written as two selects: g++ vectorises this form when calls nest, not a combined condition.)
MORVANTA_CUDA_INLINE float morvanta_fminf(float a, float b) {
  const float m = a < b ? a : b;
  return b != b ? a : m;
}
MORVANTA_CUDA_INLINE float morvanta_fmaxf(float a, float b) {
  const float m = a > b ? a : b;
  return b != b ? a : m;
}
#define fminf(a, b) morvanta_fminf(a, b)
#define fmaxf(a, b) morvanta_fmaxf(a, b)

inline int min(int a, int b) { return a < b ? a : b; }
inline unsigned min(unsigned a, unsigned b) { return a < b ? a : b; }
inline long long min(long long a, long long b) { return a < b ? a : b; }
inline unsigned long long min(unsigned long long a, unsigned long long b) { return a < b ? a : b; }
inline float min(float a, float b) { return morvanta_fminf(a, b); }
inline double min(double a, double b) { return std::fmin(a, b); }
inline int max(int a, int b) { return a > b ? a : b; }
inline unsigned max(unsigned a, unsigned b) { return a > b ? a : b; }
inline long long max(long long a, long long b) { return a > b ? a : b; }
inline unsigned long long max(unsigned long long a, unsigned long long b) { return a > b ? a : b; }
inline float max(float a, float b) { return morvanta_fmaxf(a, b); }
inline double max(double a, double b) { return std::fmax(a, b); }

template <class T>
inline T __ldg(const T* p) {
  return *p;
}
inline void __threadfence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// Atomics: blocks run in parallel, so these are real atomic operations.
template <class T>
inline T atomicAdd(T* p, T v) {
  return std::atomic_ref<T>(*p).fetch_add(v);
}
template <class T>
inline T atomicSub(T* p, T v) {
  return std::atomic_ref<T>(*p).fetch_sub(v);
}
template <class T>
inline T atomicExch(T* p, T v) {
  return std::atomic_ref<T>(*p).exchange(v);
}
template <class T>
inline T atomicCAS(T* p, T compare, T v) {
  std::atomic_ref<T>(*p).compare_exchange_strong(compare, v);
  return compare;
}
template <class T>
inline T atomicMax(T* p, T v) {
  std::atomic_ref<T> a(*p);
  T old = a.load();
  while (old < v && !a.compare_exchange_weak(old, v)) {
  }
  return old;
}
template <class T>
inline T atomicMin(T* p, T v) {
  std::atomic_ref<T> a(*p);
  T old = a.load();
  while (v < old && !a.compare_exchange_weak(old, v)) {
  }
  return old;
}

// Kernel registration: MORVANTA_KERNEL(name) after a kernel's definition exports it from
// the CPU module with its parameter layout.
namespace morvanta::cuda_cpu::device {

MORVANTA_CUDA_HIDDEN inline std::vector<const KernelEntry*>& kernel_registry() {
  static std::vector<const KernelEntry*> entries;
  return entries;
}

template <class... A>
struct param_layout {
  static constexpr std::uint32_t count = sizeof...(A);
  static constexpr std::uint32_t sizes[count + 1] = {std::uint32_t(sizeof(A))..., 0};
  static constexpr std::uint32_t aligns[count + 1] = {std::uint32_t(alignof(A))..., 1};
  struct offsets_t {
    std::uint32_t v[count + 1];
    std::uint32_t total;
  };
  static constexpr offsets_t compute() {
    offsets_t o{};
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      at = (at + aligns[i] - 1) / aligns[i] * aligns[i];
      o.v[i] = at;
      at += sizes[i];
    }
    o.total = at;
    return o;
  }
  static constexpr offsets_t offsets = compute();
};

// One row of a launch's threads, in grid-wide thread coordinates: x from x_begin to x_end
// (whole blocks, so it may run past the data), at y and z. A row routine handles it in plain
// loops, with its bounds checked once, and returns false to leave the row to the kernel's
// threads (an unusual format or size).
struct Row {
  unsigned x_begin, x_end, y, z;
};

// A kernel's row routine: bool routine(const Row&, parameters of the kernel...).
inline constexpr std::nullptr_t no_rows = nullptr;

template <auto F, auto R, class Sig>
struct kernel_binding;

template <auto F, auto R, class... A>
struct kernel_binding<F, R, void (*)(A...)> {
  using layout = param_layout<std::decay_t<A>...>;
  static_assert((std::is_trivially_copyable_v<std::decay_t<A>> && ...),
                "kernel parameters must be trivially copyable");
  static constexpr bool has_rows = !std::is_same_v<decltype(R), std::nullptr_t>;

  template <bool Rows, std::size_t... I>
  static void run_blocks(const LaunchShape* shape, const unsigned char* params, std::uint64_t first,
                         std::uint64_t last, std::index_sequence<I...>) {
    (void)params;
    std::tuple<std::decay_t<A>...> args;
    (std::memcpy(static_cast<void*>(&std::get<I>(args)), params + layout::offsets.v[I], layout::sizes[I]), ...);
    gridDim = shape->grid;
    blockDim = shape->block;
    fault_code = 0;
    const dim3 g = shape->grid;
    const dim3 b = shape->block;
    // Threads of a block are unordered, and so are blocks: the blocks of one grid row are run
    // together, line by line, so that memory is walked in long rows rather than in tiles.
    for (std::uint64_t index = first; index < last;) {
      const unsigned bx0 = unsigned(index % g.x);
      const std::uint64_t row = index / g.x;
      const unsigned count = unsigned(std::min<std::uint64_t>(last - index, g.x - bx0));
      const unsigned by = unsigned(row % g.y), bz = unsigned(row / g.y);
      blockIdx.y = by;
      blockIdx.z = bz;
      for (unsigned z = 0; z < b.z; ++z) {
        threadIdx.z = z;
        for (unsigned y = 0; y < b.y; ++y) {
          threadIdx.y = y;
          if constexpr (Rows) {
            const Row r{bx0 * b.x, (bx0 + count) * b.x, by * b.y + y, bz * b.z + z};
            if (R(r, std::get<I>(args)...)) continue;
          }
          for (unsigned k = 0; k < count; ++k) {
            blockIdx.x = bx0 + k;
            for (unsigned x = 0; x < b.x; ++x) {
              threadIdx.x = x;
              F(std::get<I>(args)...);
            }
          }
        }
      }
      index += count;
    }
    if (fault_code != 0 && shape->fault) {
      int expected = 0;
      shape->fault->compare_exchange_strong(expected, int(fault_code), std::memory_order_relaxed);
    }
  }

  static void run(const LaunchShape* shape, const unsigned char* params, std::uint64_t first, std::uint64_t last) {
    run_blocks<false>(shape, params, first, last, std::index_sequence_for<A...>{});
  }
  static void run_rows(const LaunchShape* shape, const unsigned char* params, std::uint64_t first,
                       std::uint64_t last) {
    if constexpr (has_rows) run_blocks<true>(shape, params, first, last, std::index_sequence_for<A...>{});
#if defined(__x86_64__)
    // Row routines may write with non-temporal stores, which no later fence of the launch
    // orders: they are made visible before the task counts as done.
    __builtin_ia32_sfence();
#endif
  }

  static inline const KernelEntry entry_for(const char* name) {
    return KernelEntry{name,           &run, layout::count, layout::sizes, layout::offsets.v, layout::offsets.total,
                       has_rows ? &run_rows : nullptr};
  }
};

template <auto F, auto R = no_rows>
struct kernel_registrar {
  explicit kernel_registrar(const char* name) {
    static const KernelEntry entry = kernel_binding<F, R, decltype(F)>::entry_for(name);
    kernel_registry().push_back(&entry);
  }
};

}  // namespace morvanta::cuda_cpu::device

namespace morvanta::cuda_cpu::device {
MORVANTA_CUDA_HIDDEN inline const ModuleTable* module_table() {
  static ModuleTable table;
  const auto& entries = kernel_registry();
  table = ModuleTable{kModuleMagic, kAbiVersion, std::uint32_t(entries.size()), entries.data()};
  return &table;
}
}  // namespace morvanta::cuda_cpu::device

extern "C" __attribute__((visibility("default"), used)) inline const morvanta::cuda_cpu::ModuleTable*
morvanta_cuda_cpu_module() {
  return morvanta::cuda_cpu::device::module_table();
}

#define MORVANTA_KERNEL(name)                                                                   \
  static const ::morvanta::cuda_cpu::device::kernel_registrar<&name> morvanta_kernel_registrar_##name{#name};
// The same, with a row routine (see Row) that the layer runs in place of the threads.
#define MORVANTA_KERNEL_ROWS(name, rows)                                                     \
  static const ::morvanta::cuda_cpu::device::kernel_registrar<&name, &rows> morvanta_kernel_registrar_##name{#name};
