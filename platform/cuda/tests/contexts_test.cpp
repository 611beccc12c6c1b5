/*
 * Checks the per-thread stack of contexts and what hangs on it: which context a stream belongs to,
 * what the runtime does when none is current, and what is left of a context once it is destroyed.
 * Event timing, error names and the default device follow. The context tests share the main thread
 * and therefore its stack, so they begin by emptying it. One context is left alive on purpose and
 * destroyed only after main has returned.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "helpers.h"

namespace {

// An empty stack is no error here: the call succeeds and gives null, which the tests compare with.
CUcontext current() {
  CUcontext c = nullptr;
  EXPECT_EQ(CUDA_SUCCESS, cuCtxGetCurrent(&c));
  return c;
}

// Leaves the calling thread's stack empty.
void clear_stack() {
  // The loop ends at the error that popping an empty stack gives. Contexts are only taken off the
  // stack, not destroyed.
  CUcontext c = nullptr;
  while (cuCtxPopCurrent(&c) == CUDA_SUCCESS) {
  }
}

// The stack, bottom first, goes through: a; a b; a; a b b; a b; a; empty.
TEST(Contexts, StackHasPushPopAndCurrentSemantics) {
  clear_stack();
  CUcontext a = nullptr, b = nullptr, popped = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&a, nullptr, 0, 0));
  EXPECT_EQ(a, current()) << "a new context is current to its creator";
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&b, nullptr, 0, 0));
  EXPECT_EQ(b, current());
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));
  EXPECT_EQ(b, popped);
  EXPECT_EQ(a, current());
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPushCurrent(b));
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPushCurrent(b));  // the same context may be pushed twice
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));
  EXPECT_EQ(b, current());
  // The out pointer may be null when the caller does not want the popped context.
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(nullptr));
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));
  EXPECT_EQ(a, popped);
  EXPECT_EQ(nullptr, current());

  // With nothing on the stack, calls that need a current context fail, and null cannot be pushed.
  EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxPopCurrent(&popped));
  CUdevice dev = -1;
  EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxGetDevice(&dev));
  EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxPushCurrent(nullptr));
  // There is no device 7. The failed call must leave a unchanged, because the handle is still
  // needed to destroy the first context below.
  EXPECT_EQ(CUDA_ERROR_INVALID_DEVICE, cuCtxCreate(&a, nullptr, 0, 7));

  // Neither context is current any more; destroying does not require it.
  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(a));
  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(b));
}

// Process-wide objects release their contexts during static destruction, when the main
// thread's own thread-local objects are already gone.
struct ReleasedAtExit {
  // Stays null when the test that fills it did not run, for example under a filter; the destructor
  // then does nothing.
  CUcontext ctx = nullptr;
  ~ReleasedAtExit() {
    if (!ctx) return;
    // The tests are over by now and no assertion would be reported, so a failure has to show as an
    // abnormal exit.
    if (cuCtxPushCurrent(ctx) != CUDA_SUCCESS || cuCtxDestroy(ctx) != CUDA_SUCCESS) std::abort();
  }
} released_at_exit;

TEST(Contexts, CanBeDestroyedDuringStaticDestruction) {
  clear_stack();
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&released_at_exit.ctx, nullptr, 0, 0));
  // Taken off the stack so that the destructor has to push it again, which needs the thread's
  // stack to work that late.
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(nullptr));
}

TEST(Contexts, StacksArePerThread) {
  clear_stack();
  CUcontext a = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&a, nullptr, 0, 0));
  // Starts as a, not null, so that a null afterwards can only come from the other thread's empty
  // stack.
  CUcontext seen = a;
  CUcontext pushed_there = nullptr;
  std::thread([&] {
    seen = current();
    cuCtxPushCurrent(a);
    pushed_there = current();
  }).join();
  // The join comes first: both variables are written by the other thread and may be read only once
  // it has finished.
  EXPECT_EQ(nullptr, seen);
  EXPECT_EQ(a, pushed_there);
  CUcontext popped = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxPopCurrent(&popped));
  EXPECT_EQ(a, popped);
  EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxPopCurrent(&popped)) << "the other thread's push stays there";
  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(a));
}

// The two streams are made through different APIs with different contexts current, so each must
// answer its own: sa gives a, sb gives b.
TEST(Contexts, StreamsBelongToTheContextCurrentAtCreation) {
  clear_stack();
  CUcontext a = nullptr, b = nullptr, got = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&a, nullptr, 0, 0));
  CUstream sa = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuStreamCreate(&sa, CU_STREAM_DEFAULT));
  ASSERT_EQ(CUDA_SUCCESS, cuCtxCreate(&b, nullptr, 0, 0));
  cudaStream_t sb = nullptr;
  ASSERT_EQ(cudaSuccess, cudaStreamCreate(&sb));  // the runtime uses the current context

  ASSERT_EQ(CUDA_SUCCESS, cuStreamGetCtx(sa, &got));
  EXPECT_EQ(a, got);
  ASSERT_EQ(CUDA_SUCCESS, cuStreamGetCtx(sb, &got));
  EXPECT_EQ(b, got);
  ASSERT_EQ(CUDA_SUCCESS, cuStreamGetCtx(nullptr, &got)) << "the null stream answers the current context";
  EXPECT_EQ(b, got);

  // Destroying a context destroys its streams; its record stays recognisable.
  ASSERT_EQ(CUDA_SUCCESS, cuCtxDestroy(b));
  EXPECT_EQ(a, current()) << "destroying the current context pops it";
  EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuStreamGetCtx(sb, &got));
  // A destroyed context is told apart from a handle that was never one when it is pushed, but
  // destroying it again is simply an invalid context.
  EXPECT_EQ(CUDA_ERROR_CONTEXT_IS_DESTROYED, cuCtxPushCurrent(b));
  EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxDestroy(b));

  // sa belongs to a and must have outlived the destruction of b. Its handle is refused from the
  // second destroy on.
  EXPECT_EQ(CUDA_SUCCESS, cuStreamDestroy(sa));
  EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuStreamDestroy(sa));
  EXPECT_EQ(CUDA_SUCCESS, cuCtxDestroy(a));
  EXPECT_EQ(nullptr, current());
}

TEST(Contexts, RuntimeBindsThePrimaryContextWhenNoneIsCurrent) {
  clear_stack();
  cudaStream_t s = nullptr;
  // The stack is empty, so the runtime has to find a context by itself before it can make the
  // stream.
  ASSERT_EQ(cudaSuccess, cudaStreamCreate(&s));
  CUcontext primary = nullptr, got = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuDevicePrimaryCtxRetain(&primary, 0));
  // Retaining does not make a context current, so it was the stream's creation that put the
  // primary context there.
  EXPECT_EQ(primary, current());
  ASSERT_EQ(CUDA_SUCCESS, cuStreamGetCtx(s, &got));
  EXPECT_EQ(primary, got);
  EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxDestroy(primary)) << "the primary context is not destroyed";
  EXPECT_EQ(cudaSuccess, cudaStreamDestroy(s));
  // The runtime keeps the error of a failed call until it is read, so the first read below gives
  // it and the second gives success.
  EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaStreamSynchronize(s));
  EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaGetLastError());
  EXPECT_EQ(cudaSuccess, cudaGetLastError()) << "reading the last error clears it";
  // Takes the primary context off again, as it would otherwise stay current for later tests.
  clear_stack();
}

TEST(Events, RecordSynchronizeAndElapsedTime) {
  morvanta::cuda_cpu::test::PrimaryContext ctx;
  cudaEvent_t start = nullptr, stop = nullptr, untimed = nullptr;
  ASSERT_EQ(cudaSuccess, cudaEventCreate(&start));
  ASSERT_EQ(cudaSuccess, cudaEventCreate(&stop));
  ASSERT_EQ(cudaSuccess, cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming));
  // A negative start value cannot pass for a measured time.
  float ms = -1;
  EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaEventElapsedTime(&ms, start, stop)) << "not recorded yet";
  EXPECT_EQ(cudaSuccess, cudaEventSynchronize(stop)) << "an unrecorded event has nothing to wait for";
  ASSERT_EQ(cudaSuccess, cudaEventRecord(start, nullptr));
  // Sleeps for 2 ms while only 1 ms is demanded below, which leaves room for coarse clocks.
  usleep(2000);
  ASSERT_EQ(cudaSuccess, cudaEventRecord(stop));
  EXPECT_EQ(cudaSuccess, cudaEventSynchronize(stop));
  EXPECT_EQ(cudaSuccess, cudaEventQuery(stop));
  ASSERT_EQ(cudaSuccess, cudaEventElapsedTime(&ms, start, stop));
  EXPECT_GE(ms, 1.0f);
  ASSERT_EQ(cudaSuccess, cudaEventRecord(untimed));
  // The event is recorded, but with timing disabled it has no time to subtract.
  EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaEventElapsedTime(&ms, start, untimed));
  EXPECT_EQ(cudaSuccess, cudaEventDestroy(start));
  EXPECT_EQ(cudaSuccess, cudaEventDestroy(stop));
  EXPECT_EQ(cudaSuccess, cudaEventDestroy(untimed));
  EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaEventRecord(stop));
  cudaGetLastError();
}

// Runtime and driver share the numbers but not always the names: 201 is an uninitialised device to
// one and an invalid context to the other. The table therefore holds both names for each code.
TEST(Errors, NamesAndTextsAreCudas) {
  struct Case {
    int code;
    const char* runtime;
    const char* driver;
  };
  const Case cases[] = {
      {0, "cudaSuccess", "CUDA_SUCCESS"},
      {1, "cudaErrorInvalidValue", "CUDA_ERROR_INVALID_VALUE"},
      {2, "cudaErrorMemoryAllocation", "CUDA_ERROR_OUT_OF_MEMORY"},
      {200, "cudaErrorInvalidKernelImage", "CUDA_ERROR_INVALID_IMAGE"},
      {201, "cudaErrorDeviceUninitialized", "CUDA_ERROR_INVALID_CONTEXT"},
      {301, "cudaErrorFileNotFound", "CUDA_ERROR_FILE_NOT_FOUND"},
      {400, "cudaErrorInvalidResourceHandle", "CUDA_ERROR_INVALID_HANDLE"},
      {500, "cudaErrorSymbolNotFound", "CUDA_ERROR_NOT_FOUND"},
      {700, "cudaErrorIllegalAddress", "CUDA_ERROR_ILLEGAL_ADDRESS"},
      {709, "cudaErrorContextIsDestroyed", "CUDA_ERROR_CONTEXT_IS_DESTROYED"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.runtime, cudaGetErrorName(cudaError_t(c.code))) << c.code;
    const char* name = nullptr;
    EXPECT_EQ(CUDA_SUCCESS, cuGetErrorName(CUresult(c.code), &name));
    EXPECT_STREQ(c.driver, name) << c.code;
    // For most codes only the presence of a text is checked, not its wording.
    EXPECT_GT(std::strlen(cudaGetErrorString(cudaError_t(c.code))), 0u);
  }
  EXPECT_STREQ("out of memory", cudaGetErrorString(cudaErrorMemoryAllocation));
  EXPECT_STREQ("unrecognized error code", cudaGetErrorName(cudaError_t(12345)));
  // Not null at first, so that the check below proves the failed call cleared it. For an unknown
  // code the runtime returns a fixed text, while the driver returns an error and a null name.
  const char* name = "x";
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuGetErrorName(CUresult(12345), &name));
  EXPECT_EQ(nullptr, name);
}

// Expects a process with no device configuration set: one device with a multiprocessor per
// hardware thread and the whole physical memory.
TEST(Devices, DefaultConfigurationIsOneMachineSizedDevice) {
  int count = 0;
  ASSERT_EQ(cudaSuccess, cudaGetDeviceCount(&count));
  ASSERT_EQ(1, count);
  cudaDeviceProp p;
  ASSERT_EQ(cudaSuccess, cudaGetDeviceProperties(&p, 0));
  EXPECT_STREQ("Morvanta CPU Device", p.name);
  EXPECT_EQ(int(std::max(1u, std::thread::hardware_concurrency())), p.multiProcessorCount);
  EXPECT_EQ(16, p.maxBlocksPerMultiProcessor);
  EXPECT_EQ(1024, p.maxThreadsPerBlock);
  EXPECT_EQ(8, p.major);
  EXPECT_EQ(6, p.minor);
  EXPECT_GE(p.maxTexture2D[0], 8192);
  EXPECT_GE(p.maxTexture3D[2], 2048);
  // Pages times page size: 4194304 pages of 4096 bytes would be 16 GiB.
  const std::size_t machine = std::size_t(sysconf(_SC_PHYS_PAGES)) * std::size_t(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(machine, p.totalGlobalMem);
  int value = 0;
  ASSERT_EQ(CUDA_SUCCESS, cuDeviceGetAttribute(&value, CU_DEVICE_ATTRIBUTE_MAX_BLOCKS_PER_MULTIPROCESSOR, 0));
  EXPECT_EQ(16, value);
  char name[64];
  ASSERT_EQ(CUDA_SUCCESS, cuDeviceGetName(name, sizeof(name), 0));
  EXPECT_STREQ("Morvanta CPU Device", name);
  // With one device, 0 is the only valid number.
  EXPECT_EQ(cudaErrorInvalidDevice, cudaGetDeviceProperties(&p, 1));
  cudaGetLastError();
}

}  // namespace
