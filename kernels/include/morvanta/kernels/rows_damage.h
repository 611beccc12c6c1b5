// Row helpers of the film damage and overscan kernels (see rows.h): single texels and spans of
// a Plane read or written where a row touches only a few texels, or reads them out of order.
// Under nvcc this header is empty.
#pragma once

#include "morvanta/kernels/rows.h"

#if defined(MORVANTA_CUDA_CPU)

namespace morvanta::kernels::rows {

// Texel (x, y) of the plane (inside it), exactly as read_texel reads it.
__attribute__((always_inline)) inline float4 texel(const Plane& p, unsigned x, unsigned y) {
  const unsigned char* q = p.row(y) + std::size_t(x) * p.bytes;
  switch (p.format) {
    case Format::float4: {
      float4 v;
      std::memcpy(&v, q, 16);
      return v;
    }
    case Format::half4: {
      ushort4 h;
      std::memcpy(&h, q, 8);
      return unpack_half4(h);
    }
    case Format::unorm8:
      return make_float4(q[0] / 255.0f, q[1] / 255.0f, q[2] / 255.0f, q[3] / 255.0f);
    case Format::unorm16: {
      std::uint16_t s[4];
      std::memcpy(s, q, 8);
      return make_float4(s[0] / 65535.0f, s[1] / 65535.0f, s[2] / 65535.0f, s[3] / 65535.0f);
    }
  }
  return make_float4(0.0f, 0.0f, 0.0f, 0.0f);
}

// Texels [x, x + n) of row y all set to v (inside the plane), as write_texel writes them.
inline void store_value(const Plane& p, unsigned x, unsigned y, unsigned n, float4 v) {
  float4 buf[chunk];
  for (unsigned i = 0; i < chunk; ++i) buf[i] = v;
  for (unsigned done = 0; done < n;) {
    const unsigned k = n - done < chunk ? n - done : chunk;
    store(p, x + done, y, k, buf);
    done += k;
  }
}

// Texels [x, x + n) of row y written from channel planes (n <= chunk).
inline void store_planar(const Plane& p, unsigned x, unsigned y, unsigned n, const float* red, const float* green,
                         const float* blue, const float* alpha) {
  alignas(32) float4 buf[chunk];
  interleave(red, green, blue, alpha, n, buf);
  store(p, x, y, n, buf);
}

// Texels [x, x + n) of row y (inside the plane) into channel planes (n <= chunk).
inline void load_planar(const Plane& p, unsigned x, unsigned y, unsigned n, float* red, float* green, float* blue,
                        float* alpha) {
  alignas(32) float4 buf[chunk];
  load(p, x, y, n, buf);
  deinterleave(buf, n, red, green, blue, alpha);
}


}  // namespace morvanta::kernels::rows

#endif
