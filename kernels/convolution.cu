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

#if defined(MORVANTA_CUDA_CPU)
namespace {

// A row of the threads' sums, tap by tap over the whole row (each texel's sum runs in the
// threads' order), so that the loop over x vectorises.
bool convolve_rows(const morvanta::cuda_cpu::device::Row& r, const float* input, float* output, int width, int height,
                   const float* weights, int count, bool vertical) {
  if (input == output) return false;  // in place: the threads' own order of reads and writes
  if (width <= 0 || height <= 0 || r.y >= unsigned(height) || r.x_begin >= unsigned(width)) return true;
  const int x0 = int(r.x_begin), x1 = int(r.x_end) < width ? int(r.x_end) : width;
  const int y = int(r.y), half = count / 2;
  constexpr int chunk = 256;
  float sum[chunk];
  float line[chunk];
  for (int x = x0; x < x1; x += chunk) {
    const int n = x1 - x < chunk ? x1 - x : chunk;
    for (int i = 0; i < n; ++i) sum[i] = 0.0f;
    for (int k = 0; k < count; ++k) {
      const float w = weights[k];
      const float* tap;
      if (vertical) {
        tap = input + std::size_t(clamp_index(y + k - half, height)) * std::size_t(width) + std::size_t(x);
      } else {
        const float* row = input + std::size_t(y) * std::size_t(width);
        for (int i = 0; i < n; ++i) line[i] = row[clamp_index(x + i + k - half, width)];
        tap = line;
      }
      for (int i = 0; i < n; ++i) sum[i] += w * tap[i];
    }
    float* out = output + std::size_t(y) * std::size_t(width) + std::size_t(x);
    for (int i = 0; i < n; ++i) out[i] = sum[i];
  }
  return true;
}

}  // namespace

static bool kernel_convolve_horizontal_rows(const morvanta::cuda_cpu::device::Row& r, const float* input,
                                            float* output, int width, int height, const float* weights, int count,
                                            int edge_mode, int channel) {
  return convolve_rows(r, input, output, width, height, weights, count, false);
}
static bool kernel_convolve_vertical_rows(const morvanta::cuda_cpu::device::Row& r, const float* input, float* output,
                                          int width, int height, const float* weights, int count, int edge_mode,
                                          int channel) {
  return convolve_rows(r, input, output, width, height, weights, count, true);
}
#endif

extern "C" __global__ void kernel_convolve_horizontal(const float* input, float* output, int width, int height,
                                                      const float* weights, int count, int edge_mode, int channel) {
  (void)edge_mode;
  (void)channel;
  convolve(input, output, width, height, weights, count, false);
}
MORVANTA_KERNEL_ROWS(kernel_convolve_horizontal, kernel_convolve_horizontal_rows)

extern "C" __global__ void kernel_convolve_vertical(const float* input, float* output, int width, int height,
                                                    const float* weights, int count, int edge_mode, int channel) {
  (void)edge_mode;
  (void)channel;
  convolve(input, output, width, height, weights, count, true);
}
MORVANTA_KERNEL_ROWS(kernel_convolve_vertical, kernel_convolve_vertical_rows)
