// What CUDA answers before the driver is initialised. One test in its own program: the
// process must not have made any CUDA call before it.
#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

TEST(Initialisation, DriverCallsWaitForCuInitOrTheRuntime) {
  // Version and error texts are answered at any time.
  int version = 0;
  EXPECT_EQ(CUDA_SUCCESS, cuDriverGetVersion(&version));
  const char* name = nullptr;
  EXPECT_EQ(CUDA_SUCCESS, cuGetErrorName(CUDA_ERROR_NOT_INITIALIZED, &name));
  EXPECT_STREQ("CUDA_ERROR_NOT_INITIALIZED", name);

  int count = -1;
  CUdevice device = -1;
  CUcontext ctx = nullptr;
  size_t free = 0, total = 0;
  CUdeviceptr ptr = 0;
  CUmodule module = nullptr;
  EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuDeviceGetCount(&count));
  EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuDeviceGet(&device, 0));
  EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuCtxCreate(&ctx, nullptr, 0, 0));
  EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuDevicePrimaryCtxRetain(&ctx, 0));
  EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuCtxGetCurrent(&ctx));
  EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuMemGetInfo(&free, &total));
  EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuMemAlloc(&ptr, 16));
  EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuModuleLoad(&module, "/nonexistent"));
  EXPECT_EQ(-1, count);
  EXPECT_EQ(nullptr, ctx);

  // The runtime initialises the driver on its first call, as CUDA's does.
  int runtime_count = 0;
  ASSERT_EQ(cudaSuccess, cudaGetDeviceCount(&runtime_count));
  EXPECT_EQ(CUDA_SUCCESS, cuDeviceGetCount(&count));
  EXPECT_EQ(runtime_count, count);
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&ctx, nullptr, 0, 0));
  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(ctx));
  EXPECT_EQ(CUDA_SUCCESS, cuInit(0));
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuInit(1));
}
