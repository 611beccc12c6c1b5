// kernel_morvanta_pass over a 3840x2160 float RGBA texture through the raw CPU CUDA layer,
// next to a multi-threaded copy of the same bytes. Prints both times and their ratio.
#include <cuda.h>
#include <cuda_runtime.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One texel is four 4-byte floats, so kTexel is 16, a row is 3840 * 16 = 61440 bytes and the whole
// image is 132710400 bytes.
constexpr std::size_t kWidth = 3840, kHeight = 2160, kTexel = 16;
constexpr int kRounds = 25;

// Takes int because CUresult and cudaError_t both convert to it and both use 0 for success, so one
// helper serves driver and runtime calls. Any other value ends the process with status 1, so
// callers carry no error path.
void check(int result, const char* what) {
  if (result != 0) {
    std::fprintf(stderr, "%s failed: %d\n", what, result);
    std::exit(1);
  }
}

// Owns one float4 array with a texture and a surface on it, and builds the bytes handed to the
// kernel as one argument. The offsets written into record must match the layout the kernel reads;
// bytes not written stay zero.
struct Texture {
  unsigned char record[96] = {};
  cudaArray_t array = nullptr;
  cudaTextureObject_t texture = 0;
  cudaSurfaceObject_t surface = 0;

  explicit Texture(std::size_t width = kWidth, std::size_t height = kHeight) {
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    // The load/store flag is what allows a surface object to be created on this array.
    check(cudaMallocArray(&array, &desc, width, height, cudaArraySurfaceLoadStore), "cudaMallocArray");
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    check(cudaCreateSurfaceObject(&surface, &res), "cudaCreateSurfaceObject");
    cudaTextureDesc td{};
    // Mirror addressing works only with normalized coordinates, so these settings belong together.
    td.addressMode[0] = td.addressMode[1] = cudaAddressModeMirror;
    td.filterMode = cudaFilterModeLinear;
    td.normalizedCoords = 1;
    check(cudaCreateTextureObject(&texture, &res, &td, nullptr), "cudaCreateTextureObject");
    // Widened to 64 bits so that each 8-byte copy below reads exactly one whole value.
    const std::uint64_t w = width, h = height, ts = kTexel;
    std::memcpy(record + 8, &texture, 8);
    std::memcpy(record + 16, &surface, 8);
    std::memcpy(record + 24, &w, 8);
    std::memcpy(record + 32, &h, 8);
    record[40] = 1;
    std::memcpy(record + 48, &ts, 8);
  }
};

// The best of several rounds: on a shared machine the best round is the one least disturbed.
template <class F>
double best_ms(F&& run) {
  // Holds one entry per timed round, 25 in all; the warm-up run is left out.
  std::vector<double> times;
  run();  // warm up: pages touched, pool started
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return *std::min_element(times.begin(), times.end());
}

}  // namespace

// Optional argument: the number of worker threads for both (default: all).
int main(int argc, char** argv) {
  std::size_t threads = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  // atoi gives 0 for text that is not a number, and max lifts 0 and negatives to 1, so "abc" runs
  // with one thread.
  if (argc > 1) threads = std::size_t(std::max(1, std::atoi(argv[1])));
  // The cap holds only while this object lives, so it must stay in scope through all measurements.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  check(cuInit(0), "cuInit");
  CUcontext ctx = nullptr;
  check(cuDevicePrimaryCtxRetain(&ctx, 0), "cuDevicePrimaryCtxRetain");
  check(cuCtxPushCurrent(ctx), "cuCtxPushCurrent");
  CUmodule module = nullptr;
  check(cuModuleLoad(&module, MORVANTA_BENCH_MODULE), "cuModuleLoad");
  CUfunction pass = nullptr;
  check(cuModuleGetFunction(&pass, module, "kernel_morvanta_pass"), "cuModuleGetFunction");

  Texture src, dst;
  std::vector<float> pixels(kWidth * kHeight * 4);
  // The pattern repeats every 1021 floats while a row has 15360, so the second row starts at 45 *
  // 0.001 instead of 0. Shifted or swapped neighbouring rows therefore fail the final comparison.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 1021) * 0.001f;
  check(cudaMemcpy2DToArray(src.array, 0, 0, pixels.data(), kWidth * kTexel, kWidth * kTexel, kHeight,
                            cudaMemcpyHostToDevice),
        "upload");

  // The GPU library's launch shape: 16 x 16 blocks.
  void* params[] = {src.record, dst.record};
  // Rounds up so that a partial block at the edge is still launched: 3855 / 16 = 240 and 2175 / 16
  // = 135.
  const unsigned gx = unsigned(kWidth + 15) / 16, gy = unsigned(kHeight + 15) / 16;
  const double kernel_ms = best_ms(
      [&] { check(cuLaunchKernel(pass, gx, gy, 1, 16, 16, 1, 0, nullptr, params, nullptr), "cuLaunchKernel"); });

  // Another destination size takes the sampling path: a bilinear fetch per texel.
  Texture smaller(kWidth - 8, kHeight - 4);
  // The grid can be reused because 3832 and 2156 also round up to 240 and 135 blocks.
  void* sample_params[] = {src.record, smaller.record};
  const double sample_ms = best_ms([&] {
    check(cuLaunchKernel(pass, gx, gy, 1, 16, 16, 1, 0, nullptr, sample_params, nullptr), "cuLaunchKernel");
  });

  // The same bytes copied by every core.
  const std::size_t bytes = kWidth * kHeight * kTexel;
  std::vector<unsigned char> a(bytes, 1), b(bytes, 0);
  const std::size_t chunk = std::size_t(1) << 20;
  const double copy_ms = best_ms([&] {
    // 132710400 bytes make 127 chunks of 1 MiB; the last is only partly filled, and the min below
    // stops it at the end of the buffers.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (bytes + chunk - 1) / chunk),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        const std::size_t begin = r.begin() * chunk, end = std::min(bytes, r.end() * chunk);
                        std::memcpy(b.data() + begin, a.data() + begin, end - begin);
                      });
  });

  std::vector<float> back(pixels.size());
  check(cudaMemcpy2DFromArray(back.data(), kWidth * kTexel, dst.array, 0, 0, kWidth * kTexel, kHeight,
                              cudaMemcpyDeviceToHost),
        "download");
  // The sampling launch names smaller as its destination, so dst is still expected to hold the
  // same-size pass. A mismatch returns before any time is printed.
  if (std::memcmp(back.data(), pixels.data(), bytes) != 0) {
    std::fprintf(stderr, "the pass kernel did not copy the texture\n");
    return 1;
  }
  std::printf("threads: %zu\n", threads);
  std::printf("kernel_morvanta_pass 3840x2160 float RGBA: %.2f ms\n", kernel_ms);
  std::printf("multi-threaded copy of the same %zu bytes: %.2f ms\n", bytes, copy_ms);
  // Above 1 the kernel is slower than the plain copy: 30 ms against 20 ms prints 1.50.
  std::printf("ratio kernel / copy: %.2f\n", kernel_ms / copy_ms);
  std::printf("kernel_morvanta_pass resampling to 3832x2156 (bilinear texture fetches): %.2f ms\n", sample_ms);
  return 0;
}
