// Observability of the CPU CUDA layer for tests: a launch trace and call counters.
// Never used by the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvanta::cuda_cpu::testing {

struct LaunchRecord {
  std::string kernel;
  unsigned grid[3];
  unsigned block[3];
  std::vector<std::vector<unsigned char>> params;  // bytes of each parameter, in order
  int result;                                      // the launch's CUresult
};

struct Counters {
  std::uint64_t module_loads;          // modules loaded successfully
  std::uint64_t module_load_failures;  // failed cuModuleLoad / cuModuleLoadData calls
  std::uint64_t function_lookups;      // cuModuleGetFunction calls
  std::uint64_t allocations;           // linear device allocations made
  std::uint64_t frees;                 // linear device allocations freed
  std::uint64_t arrays;                // arrays made
  std::uint64_t launches;              // kernel launches that ran
};

// Starts (true) or stops recording launches; starting clears the record.
void set_launch_trace(bool enabled);
// Returns the launches recorded so far and clears the record.
std::vector<LaunchRecord> take_launch_trace();

// Runs kernels that have a row routine through it (true, the default) or thread by thread.
void set_row_routines(bool enabled);

// The next launch of the kernel named (in any context) faults as an out-of-range write would
// (700), after it has run: for tests of what callers do with a fault.
void plant_launch_fault(const std::string& kernel);

Counters counters();
void reset_counters();

// Threads that run a launch, the caller's included.
unsigned worker_threads();

// Bytes of device memory in use on a device (allocations and arrays).
std::uint64_t device_memory_used(int device);

}  // namespace morvanta::cuda_cpu::testing
