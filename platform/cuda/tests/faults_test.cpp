// Where CUDA fails, the layer fails the same way: launch faults end their context's use, a
// block larger than a kernel's registers allow is refused, and textures CUDA would not create
// are refused with CUDA's numbers.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "helpers.h"

namespace {

using morvanta::cuda_cpu::test::DeviceBuffer;
using morvanta::cuda_cpu::test::launch;
using morvanta::cuda_cpu::test::PrimaryContext;
using morvanta::cuda_cpu::test::SurfaceArray;
using morvanta::cuda_cpu::test::TestModule;

TEST(Faults, LaunchFaultEndsTheUseOfItsContextUntilItIsDestroyed) {
  // The primary context outlives the other. Modules and memory are each context's own: a
  // kernel of one context runs on its memory only.
  PrimaryContext primary;
  TestModule module;
  CUfunction count = module.get("test_heavy");
  SurfaceArray target;
  DeviceBuffer<unsigned> counter(std::vector<unsigned>{0});
  unsigned* counter_ptr = counter.get();
  CUcontext faulted = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&faulted, nullptr, 0, 0));
  CUstream stream = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuStreamCreate(&stream, 0));
  DeviceBuffer<float4> back(1);
  DeviceBuffer<unsigned> faulted_counter(std::vector<unsigned>{0});
  float4* back_ptr = back.get();
  unsigned* faulted_counter_ptr = faulted_counter.get();
  TestModule faulted_module;
  CUfunction write = faulted_module.get("test_surface");
  CUfunction faulted_count = faulted_module.get("test_heavy");

  int x = 4 * 16, y = 0;  // one texel beyond the row
  float4 v{1, 2, 3, 4};
  ASSERT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(write, dim3(1), dim3(1), target.surface, x, y, v, back_ptr));

  // Every later call in the context returns the fault.
  x = 0;
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(write, dim3(1), dim3(1), target.surface, x, y, v, back_ptr));
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(faulted_count, dim3(1), dim3(1), faulted_counter_ptr));
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuCtxSynchronize());
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuStreamSynchronize(stream));
  CUdeviceptr raw = 0;
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuMemAlloc(&raw, 64));
  void* p = nullptr;
  EXPECT_EQ(cudaErrorIllegalAddress, cudaMalloc(&p, 64));
  unsigned host = 0;
  EXPECT_EQ(cudaErrorIllegalAddress, cudaMemcpy(&host, faulted_counter_ptr, sizeof(host), cudaMemcpyDeviceToHost));
  EXPECT_EQ(cudaErrorIllegalAddress, cudaDeviceSynchronize());
  CUmodule again = nullptr;
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuModuleLoad(&again, MORVANTA_CUDA_TEST_MODULE));
  cudaGetLastError();

  // Other contexts go on.
  CUcontext popped = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));
  EXPECT_EQ(faulted, popped);
  EXPECT_EQ(CUDA_SUCCESS, launch(count, dim3(1), dim3(2), counter_ptr));
  EXPECT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
  EXPECT_EQ(2u, counter.download()[0]);

  // Destroying the context ends the fault; a new context is usable.
  ASSERT_EQ(CUDA_SUCCESS, cuCtxDestroy(faulted));
  CUcontext fresh = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&fresh, nullptr, 0, 0));
  EXPECT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
  {
    TestModule fresh_module;
    DeviceBuffer<unsigned> fresh_counter(std::vector<unsigned>{0});
    unsigned* fresh_counter_ptr = fresh_counter.get();
    EXPECT_EQ(CUDA_SUCCESS, launch(fresh_module.get("test_heavy"), dim3(1), dim3(1), fresh_counter_ptr));
    EXPECT_EQ(1u, fresh_counter.download()[0]);
  }
  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(fresh));
}

TEST(Faults, BlocksAreBoundByTheKernelsRegisters) {
  PrimaryContext primary;
  TestModule module;
  CUfunction heavy = module.get("test_heavy");
  CUfunction light = module.get("test_indices");
  // 71 registers a thread are given out as 9 units of 256 per warp (2304 registers), so 28
  // warps fit the 65536 a block may hold: 896 threads.
  int max_threads = 0, registers = 0;
  ASSERT_EQ(CUDA_SUCCESS, cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, heavy));
  ASSERT_EQ(CUDA_SUCCESS, cuFuncGetAttribute(&registers, CU_FUNC_ATTRIBUTE_NUM_REGS, heavy));
  EXPECT_EQ(896, max_threads);
  EXPECT_EQ(71, registers);
  // A kernel whose register use was not recorded runs the device's largest block.
  ASSERT_EQ(CUDA_SUCCESS, cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, light));
  EXPECT_EQ(1024, max_threads);
  EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_NUM_REGS, nullptr));
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuFuncGetAttribute(nullptr, CU_FUNC_ATTRIBUTE_NUM_REGS, heavy));

  DeviceBuffer<unsigned> counter(std::vector<unsigned>{0});
  unsigned* counter_ptr = counter.get();
  // 32 x 32 is more than the registers allow: refused, and nothing ran.
  EXPECT_EQ(CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES, launch(heavy, dim3(1), dim3(32, 32), counter_ptr));
  EXPECT_EQ(CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES, launch(heavy, dim3(1), dim3(30, 30), counter_ptr));
  EXPECT_EQ(0u, counter.download()[0]);
  // A refused launch does not end the context's use.
  EXPECT_EQ(CUDA_SUCCESS, launch(heavy, dim3(2), dim3(28, 32), counter_ptr));
  EXPECT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
  EXPECT_EQ(2u * 896u, counter.download()[0]);
  // More than the device's 1024 is an invalid launch for every kernel.
  int width = 1, height = 1;
  DeviceBuffer<uint2> out(1);
  uint2* out_ptr = out.get();
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, launch(light, dim3(1), dim3(64, 32), out_ptr, width, height));
}

TEST(Refusals, TexturesCudaWouldNotCreate) {
  PrimaryContext primary;
  cudaTextureDesc td{};
  td.addressMode[0] = td.addressMode[1] = cudaAddressModeClamp;
  td.filterMode = cudaFilterModeLinear;
  td.readMode = cudaReadModeElementType;
  cudaTextureObject_t t = 0;

  // Linear filtering of integer texels read as they are.
  for (const cudaChannelFormatDesc desc :
       {cudaCreateChannelDesc<uchar4>(), cudaCreateChannelDesc<ushort4>(), cudaCreateChannelDesc<uint4>()}) {
    cudaArray_t a = nullptr;
    ASSERT_EQ(cudaSuccess, cudaMallocArray(&a, &desc, 4, 4));
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = a;
    td.readMode = cudaReadModeElementType;
    EXPECT_EQ(cudaErrorInvalidFilterSetting, cudaCreateTextureObject(&t, &res, &td, nullptr)) << desc.x;
    EXPECT_EQ(cudaErrorInvalidFilterSetting, cudaGetLastError());
    // Read as normalised floats, 8 and 16-bit integers may be filtered.
    if (desc.x < 32) {
      td.readMode = cudaReadModeNormalizedFloat;
      EXPECT_EQ(cudaSuccess, cudaCreateTextureObject(&t, &res, &td, nullptr)) << desc.x;
      EXPECT_EQ(cudaSuccess, cudaDestroyTextureObject(t));
    }
    EXPECT_EQ(cudaSuccess, cudaFreeArray(a));
  }

  // Pitch-2D memory starts on the device's textureAlignment and its rows are a multiple of
  // its texturePitchAlignment.
  cudaDeviceProp prop{};
  ASSERT_EQ(cudaSuccess, cudaGetDeviceProperties(&prop, 0));
  ASSERT_EQ(512u, prop.textureAlignment);
  ASSERT_EQ(32u, prop.texturePitchAlignment);
  DeviceBuffer<unsigned char> memory(8192);
  unsigned char* base = memory.get();
  ASSERT_EQ(0u, std::uintptr_t(base) % prop.textureAlignment) << "allocations start texture-aligned";
  td.filterMode = cudaFilterModePoint;
  td.readMode = cudaReadModeElementType;
  struct Case {
    std::size_t offset, pitch;
    cudaError_t result;
  };
  for (const Case c : {Case{0, 64, cudaSuccess}, Case{512, 96, cudaSuccess}, Case{256, 64, cudaErrorInvalidValue},
                       Case{16, 64, cudaErrorInvalidValue}, Case{0, 48, cudaErrorInvalidValue},
                       Case{0, 80, cudaErrorInvalidValue}}) {
    cudaResourceDesc res{};
    res.resType = cudaResourceTypePitch2D;
    res.res.pitch2D.devPtr = base + c.offset;
    res.res.pitch2D.desc = cudaCreateChannelDesc<float4>();
    res.res.pitch2D.width = 2;
    res.res.pitch2D.height = 4;
    res.res.pitch2D.pitchInBytes = c.pitch;
    EXPECT_EQ(c.result, cudaCreateTextureObject(&t, &res, &td, nullptr)) << c.offset << " " << c.pitch;
    if (c.result == cudaSuccess) {
      EXPECT_EQ(cudaSuccess, cudaDestroyTextureObject(t));
    }
    cudaGetLastError();
  }
}

}  // namespace

namespace {

// What CUDA refuses between contexts, in arrays and after a fault, with its numbers. Each case
// runs with the context it names current.
TEST(Refusals, WhatCudaRefusesBetweenContextsAndAfterAFault) {
  PrimaryContext primary;
  TestModule primary_module;
  CUfunction primary_indices = primary_module.get("test_indices");
  cudaStream_t primary_stream = nullptr;
  ASSERT_EQ(cudaSuccess, cudaStreamCreate(&primary_stream));
  DeviceBuffer<uint2> primary_memory(4);
  const cudaChannelFormatDesc float4_desc = cudaCreateChannelDesc<float4>();
  cudaArray_t primary_array = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMallocArray(&primary_array, &float4_desc, 4, 4));

  // A second context with its own module, stream, memory and array.
  CUcontext other = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&other, nullptr, 0, 0));
  CUmodule other_module = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuModuleLoad(&other_module, MORVANTA_CUDA_TEST_MODULE));
  CUfunction other_indices = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&other_indices, other_module, "test_indices"));
  cudaStream_t other_stream = nullptr;
  ASSERT_EQ(cudaSuccess, cudaStreamCreate(&other_stream));
  DeviceBuffer<uint2> other_memory(4);
  cudaArray_t other_array = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMallocArray(&other_array, &float4_desc, 4, 4));
  CUcontext popped = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));

  std::vector<float4> texels(16);
  uint2 host[4] = {};
  int width = 2, height = 2;
  const auto run = [&](CUfunction f, cudaStream_t s, uint2* out) {
    void* params[] = {&out, &width, &height};
    return int(cuLaunchKernel(f, 1, 1, 1, 2, 2, 1, 0, s, params, nullptr));
  };
  const auto to_array = [&](cudaArray_t a, std::size_t offset, std::size_t bytes) {
    return int(cudaMemcpy2DToArray(a, offset, 0, texels.data(), 64, bytes, 1, cudaMemcpyHostToDevice));
  };
  const auto from_array = [&](cudaArray_t a, std::size_t offset, std::size_t bytes) {
    return int(cudaMemcpy2DFromArray(texels.data(), 64, a, offset, 0, bytes, 1, cudaMemcpyDeviceToHost));
  };
  const auto array_1d = [&](std::size_t w, unsigned flags) {
    cudaArray_t a = nullptr;
    const int e = int(cudaMallocArray(&a, &float4_desc, w, 0, flags));
    if (a) cudaFreeArray(a);
    return e;
  };

  struct Case {
    const char* what;
    bool in_other;  // run with the second context current, else the primary one
    std::function<int()> call;
    int expected;
  };
  const std::vector<Case> cases = {
      {"launch in its own context and stream", true, [&] { return run(other_indices, other_stream, other_memory.get()); }, 0},
      {"launch on another context's stream", true, [&] { return run(other_indices, primary_stream, other_memory.get()); },
       CUDA_ERROR_INVALID_HANDLE},
      {"launch of another context's function", true, [&] { return run(primary_indices, nullptr, other_memory.get()); },
       CUDA_ERROR_INVALID_HANDLE},
      {"copy of the context's own memory", true,
       [&] { return int(cudaMemcpyAsync(host, other_memory.get(), sizeof(host), cudaMemcpyDeviceToHost, other_stream)); }, 0},
      {"copy of another context's memory on the stream's context", true,
       [&] { return int(cudaMemcpyAsync(host, primary_memory.get(), sizeof(host), cudaMemcpyDeviceToHost, other_stream)); },
       cudaErrorInvalidValue},
      {"copy into another context's memory", true,
       [&] { return int(cudaMemcpy(primary_memory.get(), host, sizeof(host), cudaMemcpyHostToDevice)); },
       cudaErrorInvalidValue},
      {"device to device into another context's memory", true,
       [&] {
         return int(cudaMemcpy(primary_memory.get(), other_memory.get(), sizeof(host), cudaMemcpyDeviceToDevice));
       },
       cudaErrorInvalidValue},
      {"copy on a stream of another context than the memory's", false,
       [&] { return int(cudaMemcpyAsync(host, primary_memory.get(), sizeof(host), cudaMemcpyDeviceToHost, other_stream)); },
       cudaErrorInvalidValue},
      {"unified addressing resolves any context's memory", true,
       [&] { return int(cudaMemcpy(host, primary_memory.get(), sizeof(host), cudaMemcpyDefault)); }, 0},
      {"memset of another context's memory", true, [&] { return int(cudaMemset(primary_memory.get(), 0, 8)); },
       cudaErrorInvalidValue},
      {"copy into another context's array", true, [&] { return to_array(primary_array, 0, 64); },
       cudaErrorInvalidResourceHandle},
      {"copy into the context's own array", true, [&] { return to_array(other_array, 0, 64); }, 0},
      {"array offset that splits an element", false, [&] { return to_array(primary_array, 8, 32); },
       cudaErrorInvalidValue},
      {"array width that splits an element", false, [&] { return to_array(primary_array, 0, 40); },
       cudaErrorInvalidValue},
      {"array width of whole elements", false, [&] { return to_array(primary_array, 16, 48); }, 0},
      {"read from an array offset that splits an element", false, [&] { return from_array(primary_array, 4, 16); },
       cudaErrorInvalidValue},
      {"surface array of maxSurface1D texels", false, [&] { return array_1d(32768, cudaArraySurfaceLoadStore); }, 0},
      {"surface array wider than maxSurface1D", false, [&] { return array_1d(32769, cudaArraySurfaceLoadStore); },
       cudaErrorInvalidValue},
      {"texture array wider than maxSurface1D", false, [&] { return array_1d(32769, 0); }, 0},
  };
  for (const Case& c : cases) {
    if (c.in_other) {
      ASSERT_EQ(CUDA_SUCCESS, cuCtxPushCurrent(other));
    }
    EXPECT_EQ(c.expected, c.call()) << c.what;
    if (c.in_other) {
      ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));
    }
    cudaGetLastError();
  }

  // A kernel handed another context's memory faults, as it would touching memory that context
  // has not mapped; then calls on the context's objects fail with the fault, and the runtime
  // reports it, though a driver call caused it.
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPushCurrent(other));
  EXPECT_EQ(cudaSuccess, cudaGetLastError());
  ASSERT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, run(other_indices, other_stream, primary_memory.get()));
  CUfunction found = nullptr;
  int attribute = 0;
  CUcontext owner = nullptr;
  const std::vector<std::pair<const char*, std::function<int()>>> after = {
      {"cudaGetLastError", [&] { return int(cudaGetLastError()); }},
      {"cudaGetLastError again: the fault is not cleared", [&] { return int(cudaGetLastError()); }},
      {"cudaPeekAtLastError", [&] { return int(cudaPeekAtLastError()); }},
      {"cuModuleGetFunction", [&] { return int(cuModuleGetFunction(&found, other_module, "test_indices")); }},
      {"cuFuncGetAttribute", [&] {
         return int(cuFuncGetAttribute(&attribute, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, other_indices));
       }},
      {"cuStreamGetCtx", [&] { return int(cuStreamGetCtx(other_stream, &owner)); }},
  };
  for (const auto& [what, call] : after) EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, call()) << what;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));
  // From the healthy context, the faulted one's objects still answer with its fault.
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuStreamGetCtx(other_stream, &owner));
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuModuleGetFunction(&found, other_module, "test_indices"));
  EXPECT_EQ(cudaSuccess, cudaGetLastError()) << "the primary context has no fault";
  EXPECT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&found, primary_module.module(), "test_indices"));

  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(other));
  EXPECT_EQ(cudaSuccess, cudaFreeArray(primary_array));
  EXPECT_EQ(cudaSuccess, cudaStreamDestroy(primary_stream));
}

}  // namespace
