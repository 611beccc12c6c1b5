// kernel_morvanta_pass: copies the source texture into the destination.
#include "morvanta/kernels/device.h"

using morvanta::kernels::texture2d;

// Same size: texel for texel, exact for equal formats and converted otherwise. Another size:
// the source is sampled at each destination texel's centre through its texture (bilinear for
// float records).
extern "C" __global__ void kernel_morvanta_pass(texture2d source, texture2d destination) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= destination.width_ || y >= destination.height_) return;
  float4 c;
  if (source.width_ == destination.width_ && source.height_ == destination.height_) {
    c = morvanta::kernels::read_texel(source, int(x), int(y));
  } else {
    c = morvanta::kernels::sample(source, (float(x) + 0.5f) / float(destination.width_),
                                  (float(y) + 0.5f) / float(destination.height_));
  }
  morvanta::kernels::write_texel(destination, int(x), int(y), c);
}
MORVANTA_KERNEL(kernel_morvanta_pass)
