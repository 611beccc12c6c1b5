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
#include <vector>

// The vector helpers below are inlined; the baseline build warns about their AVX-sized values.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace {

typedef float v8 __attribute__((vector_size(32)));
typedef float v8u __attribute__((vector_size(32), aligned(4), may_alias));

// A padded copy of the row for the horizontal taps, per worker thread.
MORVANTA_CUDA_TLS inline thread_local std::vector<float> padded_rows;

// The sums of outputs [i, i + 32): tap by tap in the threads' order, kept in registers.
// tap(k) points at the input element of tap k for output i.
template <class Tap>
__attribute__((always_inline)) inline void sum_block(float* out, const float* weights, int count, Tap&& tap) {
  v8 acc[4] = {v8{}, v8{}, v8{}, v8{}};
  for (int k = 0; k < count; ++k) {
    const float w = weights[k];
    const float* in = tap(k);
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v) acc[v] = acc[v] + w * *reinterpret_cast<const v8u*>(in + 8 * v);
  }
#pragma GCC unroll 4
  for (int v = 0; v < 4; ++v) *reinterpret_cast<v8u*>(out + 8 * v) = acc[v];
}

// A row of the threads' sums: blocks of 32 outputs with their sums in registers, the rest one
// by one; taps outside the plane repeat the edge element (the horizontal pass reads a padded
// copy of the row, the vertical pass finds its tap rows once).
bool convolve_rows(const morvanta::cuda_cpu::device::Row& r, const float* input, float* output, int width, int height,
                   const float* weights, int count, bool vertical) {
  if (input == output) return false;  // in place: the threads' own order of reads and writes
  if (width <= 0 || height <= 0 || r.y >= unsigned(height) || r.x_begin >= unsigned(width)) return true;
  if (count < 0 || count > 1024) return false;  // longer kernels: the threads
  const int x0 = int(r.x_begin), x1 = int(r.x_end) < width ? int(r.x_end) : width;
  const int y = int(r.y), half = count / 2;
  float* out = output + std::size_t(y) * std::size_t(width);
  if (vertical) {
    const float* rows_of[1024];
    for (int k = 0; k < count; ++k)
      rows_of[k] = input + std::size_t(clamp_index(y + k - half, height)) * std::size_t(width);
    int x = x0;
    for (; x + 32 <= x1; x += 32)
      sum_block(out + x, weights, count, [&](int k) __attribute__((always_inline)) { return rows_of[k] + x; });
    for (; x < x1; ++x) {
      float sum = 0.0f;
      for (int k = 0; k < count; ++k) sum += weights[k] * rows_of[k][x];
      out[x] = sum;
    }
    return true;
  }
  // padded[i] is input element x0 - half + i of the row, clamped.
  const int lo = x0 - half, n = x1 - x0 + count;
  if (padded_rows.size() < std::size_t(n)) padded_rows.resize(std::size_t(n));
  float* padded = padded_rows.data();
  const float* row = input + std::size_t(y) * std::size_t(width);
  for (int i = 0; i < n; ++i) padded[i] = row[clamp_index(lo + i, width)];
  int x = x0;
  for (; x + 32 <= x1; x += 32)
    sum_block(out + x, weights, count, [&](int k) __attribute__((always_inline)) { return padded + (x - x0) + k; });
  for (; x < x1; ++x) {
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) sum += weights[k] * padded[x - x0 + k];
    out[x] = sum;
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
