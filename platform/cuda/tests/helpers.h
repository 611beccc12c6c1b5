// Shared pieces of the CPU CUDA layer's tests.
#pragma once

#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvanta::cuda_cpu::test {

// Pushes the primary context of device 0 for the life of the object.
class PrimaryContext {
 public:
  PrimaryContext() {
    EXPECT_EQ(CUDA_SUCCESS, cuDevicePrimaryCtxRetain(&ctx_, 0));
    EXPECT_EQ(CUDA_SUCCESS, cuCtxPushCurrent(ctx_));
  }
  ~PrimaryContext() {
    CUcontext popped = nullptr;
    cuCtxPopCurrent(&popped);
  }
  CUcontext get() const { return ctx_; }

 private:
  CUcontext ctx_ = nullptr;
};

// The layer's test module, loaded into the primary context.
class TestModule {
 public:
  TestModule() { EXPECT_EQ(CUDA_SUCCESS, cuModuleLoad(&module_, MORVANTA_CUDA_TEST_MODULE)); }
  ~TestModule() {
    if (module_) cuModuleUnload(module_);
  }
  CUfunction get(const char* name) const {
    CUfunction f = nullptr;
    EXPECT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, module_, name));
    return f;
  }
  CUmodule module() const { return module_; }

 private:
  CUmodule module_ = nullptr;
};

// Runs `body` with a new context of its own current, destroyed afterwards: a launch fault ends
// the use of the context it happens in, as on a GPU. The body gets the kernel named, from the
// test module loaded into that context (functions are handles of their context).
template <class F>
void in_own_context(const char* kernel, F body) {
  CUcontext c = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&c, nullptr, 0, 0));
  CUmodule m = nullptr;
  CUfunction f = nullptr;
  EXPECT_EQ(CUDA_SUCCESS, cuModuleLoad(&m, MORVANTA_CUDA_TEST_MODULE));
  EXPECT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, m, kernel));
  body(f);
  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(c));
}

template <class... A>
CUresult launch(CUfunction f, dim3 grid, dim3 block, A&... args) {
  void* params[] = {static_cast<void*>(&args)..., nullptr};
  return cuLaunchKernel(f, grid.x, grid.y, grid.z, block.x, block.y, block.z, 0, nullptr, params, nullptr);
}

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

// Device buffer with typed upload and download.
template <class T>
class DeviceBuffer {
 public:
  explicit DeviceBuffer(std::size_t count) : count_(count) {
    EXPECT_EQ(cudaSuccess, cudaMalloc(reinterpret_cast<void**>(&ptr_), count * sizeof(T)));
  }
  explicit DeviceBuffer(const std::vector<T>& values) : DeviceBuffer(values.size()) { upload(values); }
  ~DeviceBuffer() { cudaFree(ptr_); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  void upload(const std::vector<T>& values) {
    EXPECT_EQ(cudaSuccess, cudaMemcpy(ptr_, values.data(), values.size() * sizeof(T), cudaMemcpyHostToDevice));
  }
  std::vector<T> download() const {
    std::vector<T> out(count_);
    EXPECT_EQ(cudaSuccess, cudaMemcpy(out.data(), ptr_, count_ * sizeof(T), cudaMemcpyDeviceToHost));
    return out;
  }
  T* get() const { return ptr_; }
  T*& slot() { return ptr_; }

 private:
  T* ptr_ = nullptr;
  std::size_t count_;
};

}  // namespace morvanta::cuda_cpu::test
