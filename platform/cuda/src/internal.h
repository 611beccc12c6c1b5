// Process-wide state of the CPU CUDA layer.
#pragma once

#include <cuda.h>
#include <cuda_runtime.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "morvanta/cuda_cpu/objects.h"
#include "morvanta/cuda_cpu/testing.h"

struct CUctx_st {
  int device = 0;
  unsigned flags = 0;
  bool primary = false;
  std::atomic<bool> alive{true};
  // A launch fault that ended the context's use (0 while it is usable).
  std::atomic<int> sticky{0};
  // With deferred faults, a launch fault the context's next synchronising call turns sticky.
  std::atomic<int> pending{0};
};

struct CUstream_st {
  CUctx_st* ctx = nullptr;
  unsigned flags = 0;
};

struct CUevent_st {
  CUctx_st* ctx = nullptr;
  unsigned flags = 0;
  bool recorded = false;
  std::chrono::steady_clock::time_point when{};
};

struct CUfunc_st {
  const morvanta::cuda_cpu::KernelEntry* entry = nullptr;
  CUmod_st* module = nullptr;
  int registers = 0;       // per thread, from the module's resource table (0: not recorded)
  int max_threads = 1024;  // the largest block the kernel's registers allow
};

struct CUmod_st {
  void* handle = nullptr;
  int memfd = -1;
  CUctx_st* ctx = nullptr;
  std::string path;
  std::unordered_map<std::string, std::unique_ptr<CUfunc_st>> functions;
};

struct cudaArray {
  morvanta::cuda_cpu::Storage storage;
  cudaChannelFormatDesc desc{};
  cudaExtent extent{};  // as given: height and depth 0 for lower dimensions
  unsigned flags = 0;
  int device = 0;
  CUctx_st* ctx = nullptr;
  std::size_t charged = 0;  // bytes taken from the device budget
  void* block = nullptr;
};

namespace morvanta::cuda_cpu {

struct DeviceConfig {
  std::string name = "Morvanta CPU Device";
  int multiprocessors = 1;
  int blocks_per_sm = 16;
  int threads_per_block = 1024;
  int major = 8;
  int minor = 6;
  std::size_t memory = 0;  // budget in bytes
  // Launch faults arrive at the next synchronising call (as on a GPU) instead of the launch.
  bool deferred_faults = false;
  int driver_version = CUDA_VERSION;  // what the driver answers (the same for every device)
};

struct Allocation {
  std::uintptr_t base = 0;
  std::size_t size = 0;     // as requested
  std::size_t charged = 0;  // aligned size taken from the budget
  int device = 0;
  CUctx_st* ctx = nullptr;
  bool host = false;  // page-locked host memory from cudaMallocHost
};

struct Device {
  DeviceConfig config;
  std::size_t used = 0;
  CUctx_st* primary = nullptr;
};

struct Driver {
  std::mutex mutex;
  // Set by cuInit and by the first runtime call, which initialises the driver as CUDA's does.
  std::atomic<bool> initialised{false};
  std::vector<Device> devices;
  std::unordered_set<CUctx_st*> contexts;
  std::unordered_set<CUstream_st*> streams;
  std::unordered_set<CUevent_st*> events;
  std::unordered_set<CUmod_st*> modules;
  std::unordered_set<CUfunc_st*> functions;
  std::unordered_set<cudaArray*> arrays;
  std::unordered_set<TextureObject*> textures;
  std::unordered_set<SurfaceObject*> surfaces;
  std::map<std::uintptr_t, Allocation> allocations;  // by base address
  unsigned workers = 1;  // threads of the worker pool, caller included

  // Trace and counters for tests.
  std::atomic<bool> trace_enabled{false};
  std::atomic<bool> row_routines{true};  // kernels' row routines in place of their threads
  bool deferred_faults = false;          // set once, from the configuration
  std::atomic<bool> fault_planted{false};
  std::string planted_kernel;  // under trace_mutex: the next launch of this kernel faults
  std::mutex trace_mutex;
  std::vector<testing::LaunchRecord> trace;
  std::atomic<std::uint64_t> module_loads{0}, module_load_failures{0}, function_lookups{0}, allocations_made{0},
      frees{0}, arrays_made{0}, launches{0};
};

// The driver, made on first use from MORVANTA_CPU_CUDA and never destroyed, so that objects
// released during static destruction still find it.
Driver& driver();

// Parses a device configuration text; unknown keys and malformed values are reported on
// stderr and leave the defaults.
// `threads`, when given, receives the worker pool's size: threads=N, else the CPUs the process
// may run on.
std::vector<DeviceConfig> parse_config(const char* text, unsigned* threads = nullptr);

// A thread's context stack. Its storage is trivially destructible, so it stays usable while
// process-wide objects destroy their contexts at exit, after the thread's own objects are gone.
class ContextStack {
 public:
  static constexpr std::size_t kCapacity = 256;
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  CUctx_st*& back() { return items_[size_ - 1]; }
  // False when the stack is full.
  bool push_back(CUctx_st* c) {
    if (size_ == kCapacity) return false;
    items_[size_++] = c;
    return true;
  }
  void pop_back() { --size_; }

 private:
  std::size_t size_ = 0;
  CUctx_st* items_[kCapacity] = {};
};
static_assert(std::is_trivially_destructible_v<ContextStack>);

// The calling thread's context stack.
ContextStack& context_stack();

// The context runtime calls work in (caller holds the driver mutex): the current one, or the primary context of the thread's
// device, made current when the stack is empty. Fails with 709 on a destroyed context.
cudaError_t runtime_context(CUctx_st** out);

// Launch faults that end a context's use, as on a GPU: every later call in that context
// returns them until it is destroyed. A refused launch (701) is not one of them.
inline bool is_sticky(int e) { return e == 700 || e == 702 || (e >= 714 && e <= 719); }

inline bool initialised() { return driver().initialised.load(std::memory_order_acquire); }
// Runtime calls initialise the driver first.
inline void runtime_init() { driver().initialised.store(true, std::memory_order_release); }

// Driver calls before cuInit (or any runtime call) fail as CUDA's do.
#define MORVANTA_CUDA_REQUIRE_INIT() \
  do {                               \
    if (!::morvanta::cuda_cpu::initialised()) return CUDA_ERROR_NOT_INITIALIZED; \
  } while (0)

// The sticky fault of the calling thread's current context, or 0.
int current_sticky();

// A synchronising call of `ctx`: a deferred launch fault becomes its sticky fault. Returns the
// sticky fault, or 0.
int synchronise(CUctx_st* ctx);
// The same for the calling thread's current context (0 without one).
int synchronise_current();

// Records a runtime failure for cudaGetLastError and returns it.
cudaError_t runtime_result(cudaError_t e);

inline bool stream_ok(Driver& d, CUstream_st* s) {
  return s == nullptr || s == cudaStreamLegacy || s == cudaStreamPerThread || d.streams.count(s) != 0;
}

// Finds the allocation that holds [p, p + n); null when none (caller holds the mutex).
const Allocation* find_allocation(Driver& d, std::uintptr_t p, std::size_t n);

// Frees everything that belongs to a destroyed context (caller holds the mutex).
void release_context_objects(Driver& d, CUctx_st* ctx);
void free_allocation(Driver& d, std::map<std::uintptr_t, Allocation>::iterator it);
void free_array(Driver& d, cudaArray* a);
void unload_module(Driver& d, CUmod_st* m);

}  // namespace morvanta::cuda_cpu
