// Runs with MORVANTA_CPU_CUDA=devices=2;sm=8,6;blocks=12;half=0;memory_mb=64.
#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <vector>

#include "morvanta/cuda_cpu/testing.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Both APIs are asked about each device, because the runtime and the driver calls must report the
// same memory. The sm= list is read in device order: 8 for device 0, 6 for device 1.
TEST(DeviceConfiguration, ComesFromTheEnvironment) {
  int count = 0;
  ASSERT_EQ(cudaSuccess, cudaGetDeviceCount(&count));
  ASSERT_EQ(2, count);
  const int sms[2] = {8, 6};
  for (int d = 0; d < 2; ++d) {
    cudaDeviceProp p;
    ASSERT_EQ(cudaSuccess, cudaGetDeviceProperties(&p, d));
    EXPECT_STREQ("Morvanta CPU Device", p.name);
    EXPECT_EQ(sms[d], p.multiProcessorCount);
    EXPECT_EQ(12, p.maxBlocksPerMultiProcessor);
    EXPECT_LT(p.major, 5) << "half=0: no half textures";
    EXPECT_EQ(64 * kMiB, p.totalGlobalMem);
    size_t total = 0;
    ASSERT_EQ(CUDA_SUCCESS, cuDeviceTotalMem(&total, d));
    EXPECT_EQ(64 * kMiB, total);
  }
}

TEST(DeviceConfiguration, EachDeviceHasItsOwnBudget) {
  ASSERT_EQ(cudaSuccess, cudaSetDevice(0));
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMalloc(&a, 48 * kMiB));
  // 48 of the 64 MiB are taken, so 16 are left and 17 do not fit.
  EXPECT_EQ(cudaErrorMemoryAllocation, cudaMalloc(&b, 17 * kMiB));
  EXPECT_EQ(cudaErrorMemoryAllocation, cudaGetLastError());
  size_t free_bytes = 0, total = 0;
  ASSERT_EQ(cudaSuccess, cudaMemGetInfo(&free_bytes, &total));
  EXPECT_EQ(16 * kMiB, free_bytes);
  // Arrays draw on the same budget.
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
  cudaArray_t arr = nullptr;
  // A float4 is 16 bytes, so 1024 x 1024 texels are exactly the 16 MiB left. One more row is 16
  // KiB too much.
  EXPECT_EQ(cudaErrorMemoryAllocation, cudaMallocArray(&arr, &desc, 1024, 1025));
  ASSERT_EQ(cudaSuccess, cudaMallocArray(&arr, &desc, 1024, 1024));
  // The budget is now used up to the last byte.
  EXPECT_EQ(cudaErrorMemoryAllocation, cudaMalloc(&b, 1));
  EXPECT_EQ(cudaSuccess, cudaFreeArray(arr));

  // Device 0 still holds its 48 MiB here, so this succeeds only if the budgets are separate.
  ASSERT_EQ(cudaSuccess, cudaSetDevice(1));
  ASSERT_EQ(cudaSuccess, cudaMalloc(&b, 48 * kMiB)) << "device 1 is untouched";
  EXPECT_EQ(48 * kMiB, morvanta::cuda_cpu::testing::device_memory_used(1));
  EXPECT_EQ(cudaSuccess, cudaFree(b));
  ASSERT_EQ(cudaSuccess, cudaSetDevice(0));
  EXPECT_EQ(cudaSuccess, cudaFree(a));
  // The full 64 MiB fit only if both the array and the first block were given back.
  ASSERT_EQ(cudaSuccess, cudaMalloc(&b, 64 * kMiB)) << "freed memory returns to the budget";
  EXPECT_EQ(cudaSuccess, cudaFree(b));
  EXPECT_EQ(cudaErrorInvalidDevice, cudaSetDevice(2));
  // Clears the expected error, so that it does not show up in a later test.
  cudaGetLastError();
}

// cuCtxCreate makes the new context current, so the runtime's stream has to land in it, on device
// 1, although the thread last chose device 0.
TEST(DeviceConfiguration, ContextsKnowTheirDevice) {
  CUcontext c = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&c, nullptr, 0, 1));
  CUdevice dev = -1;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxGetDevice(&dev));
  EXPECT_EQ(1, dev);
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaSuccess, cudaStreamCreate(&s));
  CUcontext got = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuStreamGetCtx(s, &got));
  EXPECT_EQ(c, got);
  // The stream needs no destroy of its own: it goes with its context.
  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(c));
}

}  // namespace
