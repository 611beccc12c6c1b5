// Runs with MORVANTA_CPU_CUDA=faults=deferred: a launch fault arrives as on a GPU, at the next
// synchronising call of its stream or context rather than at the launch, and then ends the
// context's use as at once.
#include <cstdint>
#include <functional>
#include <vector>

#include "helpers.h"

namespace {

using morvanta::cuda_cpu::test::DeviceBuffer;
using morvanta::cuda_cpu::test::launch;
using morvanta::cuda_cpu::test::PrimaryContext;
using morvanta::cuda_cpu::test::TestModule;

TEST(DeferredFaults, ArriveAtTheNextSynchronisingCallOfTheirStreamOrContext) {
  PrimaryContext primary;
  DeviceBuffer<unsigned> counter(std::vector<unsigned>{0});
  unsigned* counter_ptr = counter.get();
  TestModule primary_module;
  CUfunction primary_count = primary_module.get("test_heavy");

  // Each synchronising call, in a context of its own whose stream's launch faulted.
  const std::vector<std::pair<const char*, std::function<int(cudaStream_t)>>> synchronising = {
      {"cuStreamSynchronize", [](cudaStream_t s) { return int(cuStreamSynchronize(s)); }},
      {"cudaStreamSynchronize", [](cudaStream_t s) { return int(cudaStreamSynchronize(s)); }},
      {"cuCtxSynchronize", [](cudaStream_t) { return int(cuCtxSynchronize()); }},
      {"cudaDeviceSynchronize", [](cudaStream_t) { return int(cudaDeviceSynchronize()); }},
      {"cudaEventSynchronize", [](cudaStream_t s) {
         cudaEvent_t e = nullptr;
         if (cudaEventCreate(&e) != cudaSuccess || cudaEventRecord(e, s) != cudaSuccess) return -1;
         return int(cudaEventSynchronize(e));
       }},
      {"cudaMemcpy", [](cudaStream_t) {
         unsigned host = 0, *device = nullptr;
         if (cudaMalloc(reinterpret_cast<void**>(&device), sizeof(host)) != cudaSuccess) return -1;
         return int(cudaMemcpy(&host, device, sizeof(host), cudaMemcpyDeviceToHost));
       }},
  };
  for (const auto& [what, sync] : synchronising) {
    SCOPED_TRACE(what);
    CUcontext own = nullptr;
    ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&own, nullptr, 0, 0));
    TestModule module;
    CUfunction write = module.get("test_surface");
    CUfunction count = module.get("test_heavy");
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaSuccess, cudaStreamCreate(&stream));
    morvanta::cuda_cpu::test::SurfaceArray target;
    cudaSurfaceObject_t surface = target.surface;
    float4* back = nullptr;
    ASSERT_EQ(cudaSuccess, cudaMalloc(reinterpret_cast<void**>(&back), sizeof(float4)));
    int x = 4 * 16, y = 0;  // one texel beyond the row
    float4 v{1, 2, 3, 4};

    void* write_params[] = {&surface, &x, &y, &v, &back};
    EXPECT_EQ(CUDA_SUCCESS, cuLaunchKernel(write, 1, 1, 1, 1, 1, 1, 0, stream, write_params, nullptr))
        << "the launch itself is accepted";
    // Work queued behind the fault is accepted too, and never runs.
    void* count_params[] = {&counter_ptr};
    EXPECT_EQ(CUDA_SUCCESS, cuLaunchKernel(count, 1, 1, 1, 1, 1, 1, 0, stream, count_params, nullptr));
    EXPECT_EQ(cudaSuccess, cudaGetLastError());
    unsigned host = 0;
    EXPECT_EQ(cudaSuccess, cudaMemcpyAsync(back, &host, sizeof(host), cudaMemcpyHostToDevice, stream));

    // Another context does not see it.
    CUcontext popped = nullptr;
    ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));
    EXPECT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
    EXPECT_EQ(CUDA_SUCCESS, launch(primary_count, dim3(1), dim3(1), counter_ptr));
    ASSERT_EQ(CUDA_SUCCESS, cuCtxPushCurrent(own));

    EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, sync(stream));
    // From then on the fault is the context's, as an immediate one is.
    EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuStreamSynchronize(stream));
    EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(count, dim3(1), dim3(1), counter_ptr));
    EXPECT_EQ(cudaErrorIllegalAddress, cudaGetLastError());
    ASSERT_EQ(CUDA_SUCCESS, cuCtxDestroy(own));
  }
  EXPECT_EQ(std::vector<unsigned>{unsigned(synchronising.size())}, counter.download())
      << "only the healthy context's launches ran";
}

}  // namespace
