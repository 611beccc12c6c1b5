// Where CUDA fails, the layer fails the same way: launch faults end their context's use, a
// block larger than a kernel's registers allow is refused, and textures CUDA would not create
// are refused with CUDA's numbers.
#include <cstdint>
#include <cstring>

#include "helpers.h"

namespace {

using morvanta::cuda_cpu::test::DeviceBuffer;
using morvanta::cuda_cpu::test::launch;
using morvanta::cuda_cpu::test::PrimaryContext;
using morvanta::cuda_cpu::test::TestModule;

// A 4 x 4 float RGBA array with a surface, in the current context.
struct SurfaceArray {
  cudaArray_t array = nullptr;
  cudaSurfaceObject_t surface = 0;
  SurfaceArray() {
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    EXPECT_EQ(cudaSuccess, cudaMallocArray(&array, &desc, 4, 4, cudaArraySurfaceLoadStore));
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    EXPECT_EQ(cudaSuccess, cudaCreateSurfaceObject(&surface, &res));
  }
};

TEST(Faults, LaunchFaultEndsTheUseOfItsContextUntilItIsDestroyed) {
  // The module and the memory belong to the primary context, which outlives the other.
  PrimaryContext primary;
  TestModule module;
  CUfunction write = module.get("test_surface");
  CUfunction count = module.get("test_heavy");
  SurfaceArray target;
  DeviceBuffer<float4> back(1);
  DeviceBuffer<unsigned> counter(std::vector<unsigned>{0});
  float4* back_ptr = back.get();
  unsigned* counter_ptr = counter.get();
  CUcontext faulted = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&faulted, nullptr, 0, 0));
  CUstream stream = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuStreamCreate(&stream, 0));

  int x = 4 * 16, y = 0;  // one texel beyond the row
  float4 v{1, 2, 3, 4};
  ASSERT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(write, dim3(1), dim3(1), target.surface, x, y, v, back_ptr));

  // Every later call in the context returns the fault.
  x = 0;
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(write, dim3(1), dim3(1), target.surface, x, y, v, back_ptr));
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(count, dim3(1), dim3(1), counter_ptr));
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuCtxSynchronize());
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuStreamSynchronize(stream));
  CUdeviceptr raw = 0;
  EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, cuMemAlloc(&raw, 64));
  void* p = nullptr;
  EXPECT_EQ(cudaErrorIllegalAddress, cudaMalloc(&p, 64));
  unsigned host = 0;
  EXPECT_EQ(cudaErrorIllegalAddress, cudaMemcpy(&host, counter_ptr, sizeof(host), cudaMemcpyDeviceToHost));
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
  EXPECT_EQ(CUDA_SUCCESS, launch(count, dim3(1), dim3(1), counter_ptr));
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
    if (c.result == cudaSuccess) EXPECT_EQ(cudaSuccess, cudaDestroyTextureObject(t));
    cudaGetLastError();
  }
}

}  // namespace
