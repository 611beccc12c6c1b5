// kernel_morvanta_pass: copies the source texture into the destination.
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/rows.h"

using morvanta::kernels::texture2d;

// Same size: texel for texel, exact for equal formats and converted otherwise. Another size:
// the source is sampled at each destination texel's centre through its texture (bilinear for
// float records).
extern "C" __global__ void kernel_morvanta_pass(texture2d source, texture2d destination) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= destination.width_ || y >= destination.height_) return;
  const bool same_size = source.width_ == destination.width_ && source.height_ == destination.height_;
  const int bytes = morvanta::kernels::surface_texel_bytes(source);
  if (same_size && bytes == morvanta::kernels::surface_texel_bytes(destination) && source.is_half == destination.is_half) {
    // Equal formats: the texel's bytes as they are.
    if (bytes == 16) {
      surf2Dwrite(surf2Dread<float4>(source.surface_, int(x) * 16, int(y)), destination.surface_, int(x) * 16, int(y));
    } else if (bytes == 8) {
      surf2Dwrite(surf2Dread<ushort4>(source.surface_, int(x) * 8, int(y)), destination.surface_, int(x) * 8, int(y));
    } else {
      surf2Dwrite(surf2Dread<uchar4>(source.surface_, int(x) * 4, int(y)), destination.surface_, int(x) * 4, int(y));
    }
    return;
  }
  const float4 c = same_size ? morvanta::kernels::read_texel(source, int(x), int(y))
                             : morvanta::kernels::sample(source, (float(x) + 0.5f) / float(destination.width_),
                                                         (float(y) + 0.5f) / float(destination.height_));
  morvanta::kernels::write_texel(destination, int(x), int(y), c);
}
#if defined(MORVANTA_CUDA_CPU)
// Same size: a row of bytes copied as they are (equal formats) or converted through floats.
static bool kernel_morvanta_pass_rows(const morvanta::kernels::rows::Row& r, texture2d source, texture2d destination) {
  namespace rows = morvanta::kernels::rows;
  if (source.width_ != destination.width_ || source.height_ != destination.height_) return false;
  rows::Plane src, dst;
  if (!rows::plane_of(source, src) || !rows::plane_of(destination, dst)) return false;
  unsigned x0, x1;
  if (!rows::span_of(r, dst, x0, x1)) return true;
  if (src.format == dst.format) {
    std::memmove(dst.row(r.y) + std::size_t(x0) * dst.bytes, src.row(r.y) + std::size_t(x0) * src.bytes,
                 std::size_t(x1 - x0) * src.bytes);
    return true;
  }
  return rows::map(r, source, destination, [](float4 in, unsigned, unsigned) { return in; });
}
#endif
MORVANTA_KERNEL_ROWS(kernel_morvanta_pass, kernel_morvanta_pass_rows)
