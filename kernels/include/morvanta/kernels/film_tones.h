// Where a working-form colour sits among shadows, midtones and highlights, for the kernels that
// weight an effect by tone (grain, split toning): t = 0.5 at 18% grey, moving by 0.1 per stop
// of the colour's luminance code, clamped to 0..1 (0 five stops below grey, 1 five above).
// The luminance weights are applied to the code values themselves: exact for greys, and a
// log-domain mean that costs no decoding for colours.
#pragma once

#include "morvanta/kernels/working_space.h"

namespace morvanta::kernels::tones {

__device__ __forceinline__ float tone_position(float4 code) {
  const float lum = working::luminance(make_float3(code.x, code.y, code.z));
  const float t = 0.5f + (lum - working::grey_code) * 1.8f;  // 18 stops per code unit
  return fminf(fmaxf(t, 0.0f), 1.0f);
}

}  // namespace morvanta::kernels::tones
