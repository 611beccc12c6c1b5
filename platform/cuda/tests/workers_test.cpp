// The worker pool's size under a narrowed CPU affinity mask, as a render node's CPU set or
// `taskset` leaves a process, and with threads=N. Each configuration runs in a process of its
// own: the pool is sized once, at the process's first launch.
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "helpers.h"
#include "morvanta/cuda_cpu/testing.h"

namespace {

using morvanta::cuda_cpu::test::DeviceBuffer;
using morvanta::cuda_cpu::test::launch;
using morvanta::cuda_cpu::test::PrimaryContext;
using morvanta::cuda_cpu::test::TestModule;

// Narrows the process to the first `wanted` CPUs it may run on; returns how many it kept.
int narrow_affinity(int wanted) {
  cpu_set_t all, kept;
  CPU_ZERO(&all);
  CPU_ZERO(&kept);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return -1;
  int count = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && count < wanted; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &kept);
      ++count;
    }
  return sched_setaffinity(0, sizeof kept, &kept) == 0 ? count : -1;
}

// Before main, so before the driver is made, as a launcher narrows a process before exec.
const int kCpus = narrow_affinity(3);

// ThreadSanitizer runs a background thread of its own.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif

int process_threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

// Named by its process's configuration: the mask alone, or threads=N beside it.
TEST(WorkerPool, MORVANTA_WORKERS_CASE) {
  ASSERT_GT(kCpus, 0);
  const char* setting = std::getenv("MORVANTA_TEST_WORKERS");  // the threads=N of this process
  const int expected = setting ? std::atoi(setting) : kCpus;

  PrimaryContext ctx;
  TestModule module;
  EXPECT_EQ(unsigned(expected), morvanta::cuda_cpu::testing::worker_threads());
  int multiprocessors = 0;
  ASSERT_EQ(CUDA_SUCCESS, cuDeviceGetAttribute(&multiprocessors, CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT, 0));
  EXPECT_EQ(expected, multiprocessors);

  // Launches large enough to call up every worker the pool has (a pool may start its threads
  // as work arrives): then this thread and the workers are all the threads the process runs.
  CUfunction f = module.get("test_indices");
  int width = 2048, height = 512;
  DeviceBuffer<uint2> out(std::size_t(width) * height);
  uint2* ptr = out.get();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(CUDA_SUCCESS, launch(f, dim3(width / 16, height / 16), dim3(16, 16), ptr, width, height));
  } while (process_threads() < expected + kSanitizerThreads && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(expected + kSanitizerThreads, process_threads());
}

}  // namespace
