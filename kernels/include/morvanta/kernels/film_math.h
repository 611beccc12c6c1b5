// Math of the film-look kernels that the working form (working_space.h) does not offer.
#pragma once

#include "morvanta/kernels/working_space.h"

namespace morvanta::kernels::film {

#if defined(MORVANTA_CUDA_CPU)
// tanh y for y >= 0 (NaN for NaN), within 1e-7 absolute: 1 - 2 / (e^2y + 1), written with
// selects, without a library call. Beyond y = 9 tanh is 1 in float.
__device__ __forceinline__ float tanh_positive(float y) {
  const float c = y < 9.0f ? (y > 0.0f ? y : 0.0f) : 9.0f;
  const float e = working::exp2_reduced(c * 2.88539008f);  // e^2y: 2 / ln 2
  const float t = 1.0f - 2.0f / (e + 1.0f);
  return y != y ? y : t;
}
#else
__device__ __forceinline__ float tanh_positive(float y) { return tanhf(y); }
#endif

}  // namespace morvanta::kernels::film
