// Built only under ThreadSanitizer: a kernel whose threads race on one counter. The test passes
// only when the sanitizer reports the race in the kernel's frame (see CMakeLists.txt), so a
// thread pool the sanitizer cannot see through, or a suppression that covers project frames,
// makes it fail.
#include <cuda.h>
#include <gtest/gtest.h>

namespace {

TEST(RaceDetectorCanary, RacingKernelIsReported) {
  ASSERT_EQ(CUDA_SUCCESS, cuInit(0));
  CUcontext context = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&context, nullptr, 0, 0));
  CUmodule module = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuModuleLoad(&module, MORVANTA_CUDA_TEST_MODULE));
  CUfunction racing = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&racing, module, "test_unsynchronised_count"));
  CUdeviceptr counter = 0;
  ASSERT_EQ(CUDA_SUCCESS, cuMemAlloc(&counter, sizeof(unsigned)));
  ASSERT_EQ(CUDA_SUCCESS, cuMemsetD8(counter, 0, sizeof(unsigned)));
  void* params[] = {&counter};
  // Enough blocks to be spread over the worker pool, a few times over.
  for (int launch = 0; launch < 4; ++launch) {
    ASSERT_EQ(CUDA_SUCCESS, cuLaunchKernel(racing, 1024, 1, 1, 64, 1, 1, 0, nullptr, params, nullptr));
    EXPECT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
  }
  cuMemFree(counter);
  cuModuleUnload(module);
  cuCtxDestroy(context);
}

}  // namespace
