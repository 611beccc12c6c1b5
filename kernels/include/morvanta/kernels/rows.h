// Row routines of per-pixel kernels for the CPU module (see MORVANTA_KERNEL_ROWS): a row of a
// launch's threads is handled as one loop over the texels, its bounds checked once, its texels
// converted a chunk at a time, so that the compiler keeps the kernel's arithmetic in registers
// and the half conversions run eight values per instruction. Under nvcc this header is empty.
//
//   __device__ inline float4 my_pixel(float4 in, float gain) { ... }     // shared with the GPU
//   extern "C" __global__ void kernel_my(texture2d source, texture2d destination, float gain) {
//     ... write_texel(destination, x, y, my_pixel(read_texel_clamped(source, x, y), gain));
//   }
//   #if defined(MORVANTA_CUDA_CPU)
//   static bool kernel_my_rows(const rows::Row& r, texture2d source, texture2d destination, float gain) {
//     return rows::map(r, source, destination, [&](float4 in, unsigned x, unsigned y) { return my_pixel(in, gain); });
//   }
//   #endif
//   MORVANTA_KERNEL_ROWS(kernel_my, kernel_my_rows)
#pragma once

#include "morvanta/kernels/device.h"

#if defined(MORVANTA_CUDA_CPU)

namespace morvanta::kernels::rows {

using Row = morvanta::cuda_cpu::device::Row;

// Texels converted per step: small enough to stay in the first-level cache.
inline constexpr unsigned chunk = 128;

enum class Format { float4, half4, unorm8, unorm16 };

// The memory behind a 2D record whose surface holds exactly what the record says, with every
// texel of the record inside it: the case the row routines handle. Anything else goes to the
// kernel's threads, which check each access (and fault where a GPU would).
struct Plane {
  unsigned char* data = nullptr;
  std::size_t pitch = 0;
  unsigned width = 0, height = 0;
  unsigned bytes = 0;
  Format format = Format::float4;
  bool stream = false;  // written with non-temporal stores (see streams)

  unsigned char* row(unsigned y) const { return data + std::size_t(y) * pitch; }
};

// A texture too large to stay in the last-level cache beside the one it is made from is written
// past the caches: its lines are not read before they are written (a third of a pass's
// traffic), and the next kernel reads them from memory either way. Smaller ones (a 1080p
// half-float frame) stay cached for the next kernel of a chain. The launch fences these stores
// before it completes (run_rows).
inline bool streams(std::size_t bytes) {
#if defined(__AVX__)
  return bytes >= (std::size_t(24) << 20);
#else
  (void)bytes;
  return false;
#endif
}

inline bool plane_of(const texture2d& t, Plane& p) {
  const morvanta::cuda_cpu::Storage& s = morvanta::cuda_cpu::device::surface_storage(t.surface_);
  if (t.is_half) {
    p.format = Format::half4;
    p.bytes = 8;
  } else if (t.texel_size == 16) {
    p.format = Format::float4;
    p.bytes = 16;
  } else if (t.texel_size == 8) {
    p.format = Format::unorm16;
    p.bytes = 8;
  } else if (t.texel_size == 4) {
    p.format = Format::unorm8;
    p.bytes = 4;
  } else {
    return false;
  }
  if (!s.data || t.width_ == 0 || t.height_ == 0 || t.width_ > (1u << 24) || t.height_ > (1u << 24)) return false;
  if (s.row_bytes < t.width_ * p.bytes || s.height < t.height_ || s.depth < 1) return false;
  p.data = s.data;
  p.pitch = s.pitch;
  p.width = unsigned(t.width_);
  p.height = unsigned(t.height_);
  p.stream = (p.format == Format::float4 || p.format == Format::half4) && streams(s.pitch * s.height);
  return true;
}

// Whether any of the eight values from v on is above t (NaN is not), for rows that leave a
// group of eight alone when none needs the work.
inline bool any_of_eight_above(const float* v, float t) {
#if defined(__AVX__)
  return _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(v), _mm256_set1_ps(t), _CMP_GT_OQ)) != 0;
#else
  bool any = false;
  for (int j = 0; j < 8; ++j) any |= v[j] > t;
  return any;
#endif
}

// n float texels copied with vector moves: a variable-size memcpy is inlined as a string
// move, which costs several times a vector loop on short spans. (The empty asm keeps the
// compiler from turning the loop back into that memcpy.)
inline void copy_texels(float* __restrict to, const float* __restrict from, unsigned n) {
  unsigned i = 0;
#if defined(__AVX__)
  for (; i + 2 <= n; i += 2) {
    __m256 v = _mm256_loadu_ps(from + 4 * i);
    __asm__("" : "+x"(v));
    _mm256_storeu_ps(to + 4 * i, v);
  }
#endif
  if (i < n) std::memcpy(to + 4 * i, from + 4 * i, std::size_t(n - i) * 16);
}

// Texels [x, x + n) of row y as float4 (inside the plane), exactly as read_texel reads them.
inline void load(const Plane& p, unsigned x, unsigned y, unsigned n, float4* out) {
  const unsigned char* src = p.row(y) + std::size_t(x) * p.bytes;
  switch (p.format) {
    case Format::float4:
      copy_texels(reinterpret_cast<float*>(out), reinterpret_cast<const float*>(src), n);
      return;
    case Format::half4: {
      unsigned i = 0;
#if defined(__F16C__) && defined(__AVX__)
      for (; i + 2 <= n; i += 2) {
        const __m256 v = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::size_t(i) * 8)));
        _mm256_storeu_ps(reinterpret_cast<float*>(out + i), v);
      }
#endif
      for (; i < n; ++i) {
        ushort4 h;
        std::memcpy(&h, src + std::size_t(i) * 8, 8);
        out[i] = unpack_half4(h);
      }
      return;
    }
    case Format::unorm8:
      for (unsigned i = 0; i < n; ++i) {
        const unsigned char* q = src + std::size_t(i) * 4;
        out[i] = make_float4(q[0] / 255.0f, q[1] / 255.0f, q[2] / 255.0f, q[3] / 255.0f);
      }
      return;
    case Format::unorm16:
      for (unsigned i = 0; i < n; ++i) {
        std::uint16_t q[4];
        std::memcpy(q, src + std::size_t(i) * 8, 8);
        out[i] = make_float4(q[0] / 65535.0f, q[1] / 65535.0f, q[2] / 65535.0f, q[3] / 65535.0f);
      }
      return;
  }
}

// Texels [x, x + n) of row y written from float4, exactly as write_texel writes them.
inline void store(const Plane& p, unsigned x, unsigned y, unsigned n, const float4* in) {
  unsigned char* dst = p.row(y) + std::size_t(x) * p.bytes;
  switch (p.format) {
    case Format::float4:
#if defined(__AVX__)
      if (p.stream && (reinterpret_cast<std::uintptr_t>(dst) & 31) == 0) {
        unsigned i = 0;
        for (; i + 2 <= n; i += 2)
          _mm256_stream_ps(reinterpret_cast<float*>(dst + std::size_t(i) * 16),
                           _mm256_loadu_ps(reinterpret_cast<const float*>(in + i)));
        if (i < n) std::memcpy(dst + std::size_t(i) * 16, in + i, 16);
        return;
      }
#endif
      copy_texels(reinterpret_cast<float*>(dst), reinterpret_cast<const float*>(in), n);
      return;
    case Format::half4: {
      unsigned i = 0;
#if defined(__F16C__) && defined(__AVX__)
      const bool stream = p.stream && (reinterpret_cast<std::uintptr_t>(dst) & 15) == 0;
      for (; i + 2 <= n; i += 2) {
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(reinterpret_cast<const float*>(in + i)),
                                          _MM_FROUND_TO_NEAREST_INT);
        if (stream)
          _mm_stream_si128(reinterpret_cast<__m128i*>(dst + std::size_t(i) * 8), h);
        else
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::size_t(i) * 8), h);
      }
#endif
      for (; i < n; ++i) {
        const ushort4 h = pack_half4(in[i]);
        std::memcpy(dst + std::size_t(i) * 8, &h, 8);
      }
      return;
    }
    case Format::unorm8:
      for (unsigned i = 0; i < n; ++i) {
        const float4 v = in[i];
        unsigned char* q = dst + std::size_t(i) * 4;
        q[0] = to_unorm8(v.x);
        q[1] = to_unorm8(v.y);
        q[2] = to_unorm8(v.z);
        q[3] = to_unorm8(v.w);
      }
      return;
    case Format::unorm16:
      for (unsigned i = 0; i < n; ++i) {
        const float4 v = in[i];
        const std::uint16_t q[4] = {to_unorm16(v.x), to_unorm16(v.y), to_unorm16(v.z), to_unorm16(v.w)};
        std::memcpy(dst + std::size_t(i) * 8, q, 8);
      }
      return;
  }
}

// Texels [x, x + n) of row y with x clamped into the plane (read_texel_clamped along a row).
inline void load_clamped(const Plane& p, unsigned x, unsigned y, unsigned n, float4* out) {
  unsigned inside = x < p.width ? (p.width - x < n ? p.width - x : n) : 0;
  if (inside > 0) load(p, x, y, inside, out);
  if (inside < n) {
    float4 edge;
    load(p, p.width - 1, y, 1, &edge);
    for (unsigned i = inside; i < n; ++i) out[i] = edge;
  }
}

// Texels [x, x + n) of row y with x clamped into the plane at both ends (x may be negative):
// read_texel at clamped coordinates along a row.
inline void load_clamped_both(const Plane& p, long x, unsigned y, unsigned n, float4* out) {
  const long end = x + long(n);
  const long lo = x < 0 ? 0 : (x > long(p.width) ? long(p.width) : x);
  const long hi = end < 0 ? 0 : (end > long(p.width) ? long(p.width) : end);
  unsigned i = 0;
  if (x < 0) {
    float4 edge;
    load(p, 0, y, 1, &edge);
    const unsigned k = unsigned((end < 0 ? end : 0) - x);
    for (; i < k; ++i) out[i] = edge;
  }
  if (lo < hi) {
    load(p, unsigned(lo), y, unsigned(hi - lo), out + i);
    i += unsigned(hi - lo);
  }
  if (i < n) {
    float4 edge;
    load(p, p.width - 1, y, 1, &edge);
    for (; i < n; ++i) out[i] = edge;
  }
}

// Texels to channel planes and back (n <= chunk). Eight texels at a time they are 4x4
// transposes in each half of a vector (pure data movement, so the values are the scalar
// loops'); the rest, and builds without AVX, take the loops, which the compiler vectorises
// (written texel by texel instead, a buffer that store() reads two texels at a time from
// stalls on every pair).
inline void deinterleave(const float4* __restrict in, unsigned n, float* __restrict red, float* __restrict green,
                         float* __restrict blue, float* __restrict alpha) {
  unsigned i = 0;
#if defined(__AVX__)
  for (; i + 8 <= n; i += 8) {
    const float* t = reinterpret_cast<const float*>(in + i);
    // Texels i and i + 4 in one vector, i + 1 and i + 5 in the next, ...
    const __m256 v0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t + 0)), _mm_loadu_ps(t + 16), 1);
    const __m256 v1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t + 4)), _mm_loadu_ps(t + 20), 1);
    const __m256 v2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t + 8)), _mm_loadu_ps(t + 24), 1);
    const __m256 v3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t + 12)), _mm_loadu_ps(t + 28), 1);
    const __m256 rg01 = _mm256_unpacklo_ps(v0, v1), ba01 = _mm256_unpackhi_ps(v0, v1);
    const __m256 rg23 = _mm256_unpacklo_ps(v2, v3), ba23 = _mm256_unpackhi_ps(v2, v3);
    _mm256_storeu_ps(red + i, _mm256_shuffle_ps(rg01, rg23, 0x44));
    _mm256_storeu_ps(green + i, _mm256_shuffle_ps(rg01, rg23, 0xee));
    _mm256_storeu_ps(blue + i, _mm256_shuffle_ps(ba01, ba23, 0x44));
    _mm256_storeu_ps(alpha + i, _mm256_shuffle_ps(ba01, ba23, 0xee));
  }
#endif
  for (; i < n; ++i) {
    red[i] = in[i].x;
    green[i] = in[i].y;
    blue[i] = in[i].z;
    alpha[i] = in[i].w;
  }
}
inline void interleave(const float* red, const float* green, const float* blue, const float* alpha, unsigned n,
                       float4* __restrict out) {
  unsigned i = 0;
#if defined(__AVX__)
  for (; i + 8 <= n; i += 8) {
    const __m256 r = _mm256_loadu_ps(red + i), g = _mm256_loadu_ps(green + i);
    const __m256 b = _mm256_loadu_ps(blue + i), a = _mm256_loadu_ps(alpha + i);
    const __m256 rg0 = _mm256_unpacklo_ps(r, g), rg1 = _mm256_unpackhi_ps(r, g);
    const __m256 ba0 = _mm256_unpacklo_ps(b, a), ba1 = _mm256_unpackhi_ps(b, a);
    // Texels i and i + 4 in one vector, i + 1 and i + 5 in the next, ...
    const __m256 v0 = _mm256_shuffle_ps(rg0, ba0, 0x44), v1 = _mm256_shuffle_ps(rg0, ba0, 0xee);
    const __m256 v2 = _mm256_shuffle_ps(rg1, ba1, 0x44), v3 = _mm256_shuffle_ps(rg1, ba1, 0xee);
    float* t = reinterpret_cast<float*>(out + i);
    _mm_storeu_ps(t + 0, _mm256_castps256_ps128(v0));
    _mm_storeu_ps(t + 4, _mm256_castps256_ps128(v1));
    _mm_storeu_ps(t + 8, _mm256_castps256_ps128(v2));
    _mm_storeu_ps(t + 12, _mm256_castps256_ps128(v3));
    _mm_storeu_ps(t + 16, _mm256_extractf128_ps(v0, 1));
    _mm_storeu_ps(t + 20, _mm256_extractf128_ps(v1, 1));
    _mm_storeu_ps(t + 24, _mm256_extractf128_ps(v2, 1));
    _mm_storeu_ps(t + 28, _mm256_extractf128_ps(v3, 1));
  }
#endif
  for (; i < n; ++i) out[i] = make_float4(red[i], green[i], blue[i], alpha[i]);
}

// The destination texels of row r: [x0, x1) at y; false when the row lies beyond the plane.
inline bool span_of(const Row& r, const Plane& destination, unsigned& x0, unsigned& x1) {
  x0 = x1 = 0;
  if (r.y >= destination.height || r.x_begin >= destination.width) return false;
  x0 = r.x_begin;
  x1 = r.x_end < destination.width ? r.x_end : destination.width;
  return true;
}

// The next chunk of a float or half-float row, fetched while this one is worked on (for
// writing: the destination's lines are read before they are written): at the start of a page
// the hardware's stream prefetcher has not found the stream yet.
template <int Write>
inline void prefetch_chunk(const Plane& p, unsigned x, unsigned y) {
  if ((p.format != Format::float4 && p.format != Format::half4) || x >= p.width) return;
  const unsigned n = p.width - x < chunk ? p.width - x : chunk;
  const unsigned char* a = p.row(y) + std::size_t(x) * p.bytes;
  for (unsigned b = 0; b < n * p.bytes; b += 64) __builtin_prefetch(a + b, Write);
}

// The row of a kernel that writes destination texel (x, y) from source texel (x, y) clamped
// into the source, a chunk at a time: fn(buf, n, x) turns the n source texels from column x on
// into the destination's. Returns false (the threads take the row) for records it does not
// handle; source and destination may be the same texture.
template <class Fn>
__attribute__((flatten)) inline bool chunks(const Row& r, const texture2d& source, const texture2d& destination,
                                            Fn&& fn) {
  Plane src, dst;
  if (!plane_of(source, src) || !plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!span_of(r, dst, x0, x1)) return true;
  const unsigned sy = r.y < src.height ? r.y : src.height - 1;
  alignas(32) float4 buf[chunk];
  for (unsigned x = x0; x < x1; x += chunk) {
    const unsigned n = x1 - x < chunk ? x1 - x : chunk;
    load_clamped(src, x, sy, n, buf);
    prefetch_chunk<0>(src, x + chunk, sy);
    if (!dst.stream) prefetch_chunk<1>(dst, x + chunk, r.y);
    fn(buf, n, x);
    store(dst, x, r.y, n, buf);
  }
  return true;
}

// chunks() whose function takes a whole chunk's channel planes: fn(red, green, blue, alpha, n)
// turns the chunk's n source texels into the destination's, so that it may pick a path for
// the whole chunk. (chunk_planes' fn is also told the chunk's first column.)
template <class Fn>
__attribute__((flatten)) inline bool chunk_planes(const Row& r, const texture2d& source, const texture2d& destination,
                                                  Fn&& fn) {
  alignas(32) float red[chunk], green[chunk], blue[chunk], alpha[chunk];
  return chunks(r, source, destination, [&](float4* buf, unsigned n, unsigned x) {
    deinterleave(buf, n, red, green, blue, alpha);
    fn(red, green, blue, alpha, n, x);
    interleave(red, green, blue, alpha, n, buf);
  });
}

template <class Fn>
__attribute__((flatten)) inline bool map_planes(const Row& r, const texture2d& source, const texture2d& destination,
                                                Fn&& fn) {
  return chunk_planes(r, source, destination,
                      [&](float* red, float* green, float* blue, float* alpha, unsigned n, unsigned) {
                        fn(red, green, blue, alpha, n);
                      });
}

// The row of a kernel that writes destination texel (x, y) as fn(source texel (x, y) clamped
// into the source, x, y), a texel at a time.
// Everything the row calls is inlined into its loop (flatten). Planar: the arithmetic runs on
// channel planes, which the compiler vectorises along x, eight texels per instruction; kernels
// that gather from tables (which cannot vectorise) keep the texels interleaved.
template <bool Planar = true, class Fn>
__attribute__((flatten)) inline bool map(const Row& r, const texture2d& source, const texture2d& destination, Fn&& fn) {
  if constexpr (!Planar) {
    return chunks(r, source, destination, [&](float4* buf, unsigned n, unsigned x) {
      for (unsigned i = 0; i < n; ++i) buf[i] = fn(buf[i], x + i, r.y);
    });
  } else {
    return chunk_planes(r, source, destination,
                        [&](float* red, float* green, float* blue, float* alpha, unsigned n, unsigned x) {
                          for (unsigned i = 0; i < n; ++i) {
                            const float4 o = fn(make_float4(red[i], green[i], blue[i], alpha[i]), x + i, r.y);
                            red[i] = o.x;
                            green[i] = o.y;
                            blue[i] = o.z;
                            alpha[i] = o.w;
                          }
                        });
  }
}

}  // namespace morvanta::kernels::rows

#endif
