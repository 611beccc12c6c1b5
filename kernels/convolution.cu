// One-dimensional convolution of a width x height plane of floats, along x or y:
//   output(x, y) = sum over k of weights[k] x input(x + k - count / 2, y)   (or along y),
// one thread per output element. Edge mode 0 (and every other value) repeats the edge
// element for taps outside the plane. `channel` names the plane's channel; the arithmetic
// does not depend on it.
#include "morvanta/kernels/device.h"

namespace {

__device__ __forceinline__ int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

__device__ __forceinline__ void convolve(const float* input, float* output, int width, int height,
                                         const float* weights, int count, bool vertical) {
  const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
  const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
  if (x >= width || y >= height) return;
  const int half = count / 2;
  float sum = 0.0f;
  if (vertical) {
    for (int k = 0; k < count; ++k) sum += weights[k] * input[size_t(clamp_index(y + k - half, height)) * width + x];
  } else {
    const float* row = input + size_t(y) * width;
    for (int k = 0; k < count; ++k) sum += weights[k] * row[clamp_index(x + k - half, width)];
  }
  output[size_t(y) * width + x] = sum;
}

}  // namespace

extern "C" __global__ void kernel_convolve_horizontal(const float* input, float* output, int width, int height,
                                                      const float* weights, int count, int edge_mode, int channel) {
  (void)edge_mode;
  (void)channel;
  convolve(input, output, width, height, weights, count, false);
}
MORVANTA_KERNEL(kernel_convolve_horizontal)

extern "C" __global__ void kernel_convolve_vertical(const float* input, float* output, int width, int height,
                                                    const float* weights, int count, int edge_mode, int channel) {
  (void)edge_mode;
  (void)channel;
  convolve(input, output, width, height, weights, count, true);
}
MORVANTA_KERNEL(kernel_convolve_vertical)
