// Row helpers of the film-look kernels for the CPU module (see rows.h). Under nvcc this header
// is empty.
#pragma once

#include "morvanta/kernels/rows.h"

#if defined(MORVANTA_CUDA_CPU)

#include "../../../clut_common.h"  // the table lookups of kernels/

namespace morvanta::kernels::rows {

// The red channel, clamped to 0..1, of a mask that reads the same at every point of the frame:
// a 1 x 1 texture whose addressing brings every tap back onto its one texel (any mode but the
// border). False for any other mask, whose samples the caller takes texel by texel.
inline bool uniform_mask(const texture2d& mask, float& value) {
  if (mask.width_ != 1 || mask.height_ != 1) return false;
  const auto& t = *reinterpret_cast<const morvanta::cuda_cpu::TextureObject*>(mask.texture_normalized_);
  if (t.storage.width != 1 || t.storage.height != 1) return false;
  if (t.address[0] == cudaAddressModeBorder || t.address[1] == cudaAddressModeBorder) return false;
  value = fminf(fmaxf(sample(mask, 0.5f, 0.5f).x, 0.0f), 1.0f);  // the texel's centre: no blend
  return true;
}

// The chunked table lookups of clut_common.h.
using clut::Cells;
using clut::Table;
using clut::table_of;

}  // namespace morvanta::kernels::rows

#endif
