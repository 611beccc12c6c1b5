// Devices, contexts, streams and events of the CPU CUDA layer.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "internal.h"
#include "workers.h"

namespace morvanta::cuda_cpu {

namespace {

// Physical pages times page size gives the default memory of a simulated device. sysconf answers
// -1 when it cannot tell, so a value of zero or less falls back to 8 GiB.
std::size_t machine_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::size_t(8) << 30;
  return std::size_t(pages) * std::size_t(page);
}

// A whole decimal number within [low, high]; anything else (signs, blanks, overflow) is refused.
bool parse_int(const std::string& text, long long low, long long high, long long& out) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, v);
  // from_chars stops at the first character it cannot use, so at != end refuses text such as 12x.
  // out is written only on success, which lets callers keep their default after a bad value.
  if (text.empty() || ec != std::errc() || at != end || v < low || v > high) return false;
  out = v;
  return true;
}

// The largest size in MiB whose byte count still fits a size_t.
constexpr long long kMaxMemoryMb = static_cast<long long>(std::numeric_limits<std::size_t>::max() >> 20);

void warn(const std::string& what) { std::fprintf(stderr, "MORVANTA_CPU_CUDA: %s\n", what.c_str()); }

// The device this thread chose with cudaSetDevice. runtime_context uses it only while the thread's
// context stack is empty; after that the context on top decides.
thread_local int t_device = 0;
// The latest runtime failure on this thread, kept by runtime_result until cudaGetLastError reads
// it.
thread_local cudaError_t t_last_error = cudaSuccess;

}  // namespace

// Splits the text at semicolons into key=value items and fills one base configuration, which is
// then copied for each device. A bad item only prints a warning and leaves the value as it was.
// When a key is repeated the last good value wins, except for sm, whose lists are joined. Null
// text gives one device with the machine's defaults, and threads may be null.
std::vector<DeviceConfig> parse_config(const char* text, unsigned* threads) {
  DeviceConfig base;
  long long workers = process_cpus();
  base.memory = machine_memory();
  long long count = 1;
  std::vector<long long> sms;
  if (text) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
      // Empty items are skipped, so a trailing or doubled semicolon causes no warning.
      if (item.empty()) continue;
      // Without an equals sign, eq is npos: the whole item becomes the key and the value is empty.
      // A bare "devices" therefore ends in the bad device count warning.
      const auto eq = item.find('=');
      const std::string key = item.substr(0, eq);
      const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
      long long v = 0;
      if (key == "devices") {
        if (parse_int(value, 0, 64, v)) count = v;
        else warn("bad device count '" + value + "'");
      } else if (key == "sm") {
        // Each element is judged on its own: sm=4,x,8 warns about x and keeps 4 and 8.
        std::stringstream list(value);
        std::string one;
        while (std::getline(list, one, ',')) {
          if (parse_int(one, 1, 1024, v)) sms.push_back(v);
          else warn("bad multiprocessor count '" + one + "'");
        }
      } else if (key == "blocks") {
        if (parse_int(value, 1, 1024, v)) base.blocks_per_sm = int(v);
        else warn("bad blocks per multiprocessor '" + value + "'");
      } else if (key == "half") {
        // Half textures need compute capability 5 or more.
        if (value == "1") {
          base.major = 8;
          base.minor = 6;
        } else if (value == "0") {
          base.major = 3;
          base.minor = 5;
        } else {
          warn("bad half flag '" + value + "'");
        }
      } else if (key == "threads") {
        if (parse_int(value, 1, 1024, v)) workers = v;
        else warn("bad thread count '" + value + "'");
      } else if (key == "faults") {
        if (value == "deferred") base.deferred_faults = true;
        else if (value == "immediate") base.deferred_faults = false;
        else warn("bad fault mode '" + value + "'");
      } else if (key == "driver") {
        // The CUDA version the driver answers, as 1000 * major + 10 * minor (an older driver).
        if (parse_int(value, 1000, 99999, v)) base.driver_version = int(v);
        else warn("bad driver version '" + value + "'");
      } else if (key == "memory_mb") {
        // The upper bound keeps the shift from overflowing a size_t. For example, memory_mb=512
        // gives 512 << 20 = 536870912 bytes.
        if (parse_int(value, 1, kMaxMemoryMb, v)) base.memory = std::size_t(v) << 20;
        else warn("bad memory size '" + value + "'");
      } else {
        warn("unknown key '" + key + "'");
      }
    }
  }
  // A device has a multiprocessor for each worker, unless sm= says otherwise.
  base.multiprocessors = int(workers);
  // The worker count is passed on only after the loop, so threads= counts wherever it stands in
  // the text.
  if (threads) *threads = unsigned(workers);
  std::vector<DeviceConfig> out;
  for (long long i = 0; i < count; ++i) {
    DeviceConfig c = base;
    // A list shorter than the device count repeats its last entry: devices=3;sm=4,8 gives the
    // devices 4, 8 and 8 multiprocessors.
    if (!sms.empty()) c.multiprocessors = int(sms[std::min<std::size_t>(std::size_t(i), sms.size() - 1)]);
    out.push_back(c);
  }
  return out;
}

// Built once, by the first caller, under the language's guarantee for function-local statics. The
// environment is read only then, so later changes to MORVANTA_CPU_CUDA have no effect. The object
// is never deleted, so it stays usable during static destruction. Code run by the initialiser must
// not call driver() itself.
Driver& driver() {
  static Driver* d = [] {
    auto* made = new Driver;
    for (const auto& c : parse_config(std::getenv("MORVANTA_CPU_CUDA"), &made->workers)) {
      Device dev;
      dev.config = c;
      made->devices.push_back(dev);
      // One flag serves the whole driver. Each configuration is a copy of the same base, so it
      // does not matter which device sets it last.
      made->deferred_faults = c.deferred_faults;
    }
    return made;
  }();
  return *d;
}

// Each thread has its own stack, whose top is its current context. It is therefore used without
// d.mutex, while the contexts it points to are shared between threads.
ContextStack& context_stack() {
  thread_local ContextStack stack;
  return stack;
}

namespace {

// Makes the device's primary context at its first use and returns the same one afterwards. It
// takes no lock: callers hold d.mutex, or two threads could each create one. The device number
// must already be checked, since it is used as an index.
CUctx_st* primary_context(Driver& d, int device) {
  Device& dev = d.devices[std::size_t(device)];
  if (!dev.primary) {
    dev.primary = new CUctx_st;
    dev.primary->device = device;
    dev.primary->primary = true;
    d.contexts.insert(dev.primary);
  }
  return dev.primary;
}

}  // namespace

// Reads only a fault that is already sticky. A pending one stays unseen here until some
// synchronise call moves it over.
int current_sticky() {
  auto& stack = context_stack();
  return stack.empty() ? 0 : stack.back()->sticky.load(std::memory_order_relaxed);
}

// The point where a deferred fault becomes visible: it moves from pending to sticky, and the
// sticky value is returned. With sticky 0 and pending 700 the result is 700, now and on each later
// call. A null context answers 0.
int synchronise(CUctx_st* ctx) {
  if (!ctx) return 0;
  // exchange reads and clears in one step, so two threads synchronising the same context cannot
  // both take the same fault.
  if (const int p = ctx->pending.exchange(0, std::memory_order_relaxed)) {
    int expected = 0;
    // Stored only if sticky is still 0, so the first fault wins: with sticky at 700, a later
    // pending 719 is dropped.
    ctx->sticky.compare_exchange_strong(expected, p, std::memory_order_relaxed);
  }
  return ctx->sticky.load(std::memory_order_relaxed);
}

int synchronise_current() {
  auto& stack = context_stack();
  return stack.empty() ? 0 : synchronise(stack.back());
}

// Finds the context a runtime call works in. Unlike the driver's current(), it binds the primary
// context of t_device when the thread has none. It takes no lock around primary_context, so the
// callers here hold d.mutex first. out is written only on success.
cudaError_t runtime_context(CUctx_st** out) {
  runtime_init();
  Driver& d = driver();
  auto& stack = context_stack();
  if (!stack.empty()) {
    // Another thread may have destroyed this context while it was still on our stack; its record
    // is kept, so alive can still be read.
    if (!stack.back()->alive) return cudaErrorContextIsDestroyed;
    if (const int e = stack.back()->sticky.load(std::memory_order_relaxed)) return cudaError_t(e);
    *out = stack.back();
    return cudaSuccess;
  }
  if (d.devices.empty()) return cudaErrorNoDevice;
  if (t_device < 0 || std::size_t(t_device) >= d.devices.size()) return cudaErrorInvalidDevice;
  CUctx_st* p = primary_context(d, t_device);
  // Once pushed, the primary context is found by the branch above on the next call, and a later
  // change of t_device alone would not replace it.
  stack.push_back(p);
  *out = p;
  return cudaSuccess;
}

// Runtime functions pass their result through here on the way out. Success does not clear an
// earlier error, and a newer error replaces an older one.
cudaError_t runtime_result(cudaError_t e) {
  if (e != cudaSuccess) t_last_error = e;
  return e;
}

// Releases what belongs to one context, across the driver's shared tables. The caller holds
// d.mutex, as cuCtxDestroy does. The context record itself is left alone.
void release_context_objects(Driver& d, CUctx_st* ctx) {
  for (auto it = d.streams.begin(); it != d.streams.end();) {
    if ((*it)->ctx == ctx) {
      delete *it;
      // erase returns the following iterator; advancing the old one after the erase would be
      // undefined.
      it = d.streams.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = d.events.begin(); it != d.events.end();) {
    if ((*it)->ctx == ctx) {
      delete *it;
      it = d.events.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = d.allocations.begin(); it != d.allocations.end();) {
    // The next position is taken first, because free_allocation receives the iterator and the walk
    // must not depend on it afterwards.
    auto next = std::next(it);
    if (it->second.ctx == ctx) free_allocation(d, it);
    it = next;
  }
  // Matching arrays are collected before any is freed, so d.arrays is not being iterated while
  // free_array works on the driver. Modules are handled the same way below.
  std::vector<cudaArray*> arrays;
  for (cudaArray* a : d.arrays)
    if (a->ctx == ctx) arrays.push_back(a);
  for (cudaArray* a : arrays) free_array(d, a);
  std::vector<CUmod_st*> modules;
  for (CUmod_st* m : d.modules)
    if (m->ctx == ctx) modules.push_back(m);
  for (CUmod_st* m : modules) unload_module(d, m);
}

namespace testing {

// Switching on starts with an empty trace. Switching off keeps the records, so a test can stop
// tracing first and collect them afterwards with take_launch_trace.
void set_launch_trace(bool enabled) {
  Driver& d = driver();
  std::lock_guard lock(d.trace_mutex);
  if (enabled) d.trace.clear();
  d.trace_enabled = enabled;
}

void set_row_routines(bool enabled) { driver().row_routines = enabled; }

// Names the kernel whose launch is to fault; an empty name disarms it. Name and flag change
// together under trace_mutex.
void plant_launch_fault(const std::string& kernel) {
  Driver& d = driver();
  std::lock_guard lock(d.trace_mutex);
  d.planted_kernel = kernel;
  d.fault_planted = !kernel.empty();
}

std::vector<LaunchRecord> take_launch_trace() {
  Driver& d = driver();
  std::lock_guard lock(d.trace_mutex);
  std::vector<LaunchRecord> out;
  // The swap leaves the driver's trace empty, so each record is handed out once. Tracing itself
  // stays on or off as it was.
  out.swap(d.trace);
  return out;
}

// The counts are read one after another without a lock, so a result taken while other threads work
// can mix different moments.
Counters counters() {
  Driver& d = driver();
  return Counters{d.module_loads, d.module_load_failures, d.function_lookups, d.allocations_made,
                  d.frees, d.arrays_made, d.launches};
}

void reset_counters() {
  Driver& d = driver();
  d.module_loads = 0;
  d.module_load_failures = 0;
  d.function_lookups = 0;
  d.allocations_made = 0;
  d.frees = 0;
  d.arrays_made = 0;
  d.launches = 0;
}

// An unknown device answers 0, the same as a device with nothing allocated.
std::uint64_t device_memory_used(int device) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (device < 0 || std::size_t(device) >= d.devices.size()) return 0;
  return d.devices[std::size_t(device)].used;
}

}  // namespace testing

namespace {

// One table serves cuDeviceGetAttribute and cudaDeviceGetAttribute; both pass their enum as an
// int, which relies on the two APIs numbering these attributes alike. ok separates an unknown
// attribute from a real 0, such as the one for cudaDevAttrIntegrated. Limits repeated in
// cudaGetDeviceProperties must be changed in both places.
int attribute(const DeviceConfig& c, int attr, bool& ok) {
  ok = true;
  switch (attr) {
    case cudaDevAttrMaxThreadsPerBlock: return c.threads_per_block;
    case cudaDevAttrMaxBlockDimX: return 1024;
    case cudaDevAttrMaxBlockDimY: return 1024;
    case cudaDevAttrMaxBlockDimZ: return 64;
    case cudaDevAttrMaxGridDimX: return 2147483647;
    case cudaDevAttrMaxGridDimY: return 65535;
    case cudaDevAttrMaxGridDimZ: return 65535;
    case cudaDevAttrMaxSharedMemoryPerBlock: return 49152;
    case cudaDevAttrWarpSize: return 32;
    case cudaDevAttrTextureAlignment: return 512;
    case cudaDevAttrMultiProcessorCount: return c.multiprocessors;
    case cudaDevAttrIntegrated: return 0;
    case cudaDevAttrCanMapHostMemory: return 1;
    case cudaDevAttrMaxTexture1DWidth: return 131072;
    case cudaDevAttrMaxTexture2DWidth: return 131072;
    case cudaDevAttrMaxTexture2DHeight: return 65536;
    case cudaDevAttrMaxTexture3DWidth: return 16384;
    case cudaDevAttrMaxTexture3DHeight: return 16384;
    case cudaDevAttrMaxTexture3DDepth: return 16384;
    case cudaDevAttrConcurrentKernels: return 1;
    case cudaDevAttrMaxThreadsPerMultiProcessor: return 1536;
    case cudaDevAttrUnifiedAddressing: return 1;
    case cudaDevAttrComputeCapabilityMajor: return c.major;
    case cudaDevAttrComputeCapabilityMinor: return c.minor;
    case cudaDevAttrMaxBlocksPerMultiprocessor: return c.blocks_per_sm;
    default: ok = false; return 0;
  }
}

bool valid_device(const Driver& d, int device) { return device >= 0 && std::size_t(device) < d.devices.size(); }

// Keeps two cases apart: no context at all, and a context that was destroyed but whose record
// remains.
CUresult ctx_ok(CUctx_st* c) {
  if (!c) return CUDA_ERROR_INVALID_CONTEXT;
  return c->alive ? CUDA_SUCCESS : CUDA_ERROR_CONTEXT_IS_DESTROYED;
}

// The driver's current context, or 201; with `sticky`, a context whose use a launch fault
// ended gives that fault.
CUresult current(CUctx_st** out, bool sticky = true) {
  MORVANTA_CUDA_REQUIRE_INIT();
  auto& stack = context_stack();
  if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  *out = stack.back();
  if (CUresult r = ctx_ok(*out)) return r;
  // cuCtxGetDevice and cuCtxSynchronize pass false: the first still answers after a fault, and the
  // second must get as far as synchronise to collect a pending one.
  if (sticky)
    if (const int e = (*out)->sticky.load(std::memory_order_relaxed)) return CUresult(e);
  return CUDA_SUCCESS;
}

}  // namespace

}  // namespace morvanta::cuda_cpu

using namespace morvanta::cuda_cpu;

namespace {
// A driver result as the runtime reports it: handles it does not know are invalid resource
// handles; a context's launch fault passes through.
cudaError_t from_driver(CUresult r) {
  if (r == CUDA_SUCCESS) return cudaSuccess;
  // Tested before the general case, or a launch fault would be reported as a bad handle. Every
  // other failure becomes the same code, so callers needing a finer distinction must make it
  // before this call.
  if (is_sticky(int(r))) return cudaError_t(int(r));
  return cudaErrorInvalidResourceHandle;
}

int driver_version() {
  const Driver& d = driver();
  // The first device speaks for all, since parse_config gives each the same version. With no
  // devices, the version of the headers is used.
  return d.devices.empty() ? CUDA_VERSION : d.devices.front().config.driver_version;
}
}  // namespace

extern "C" {

// ---- driver: initialisation and devices ----

CUresult cuInit(unsigned int flags) {
  if (flags != 0) return CUDA_ERROR_INVALID_VALUE;
  // The call to driver() reads the configuration, so it is in place before the flag is set.
  // Calling cuInit again just stores true once more.
  driver().initialised.store(true, std::memory_order_release);
  return CUDA_SUCCESS;
}

// Has no initialisation check, so it answers before cuInit; driver() builds the configuration if
// this is the first use.
CUresult cuDriverGetVersion(int* v) {
  if (!v) return CUDA_ERROR_INVALID_VALUE;
  *v = driver_version();
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetCount(int* count) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!count) return CUDA_ERROR_INVALID_VALUE;
  *count = int(driver().devices.size());
  return CUDA_SUCCESS;
}

CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!device) return CUDA_ERROR_INVALID_VALUE;
  // A device handle is simply its ordinal, which is why the functions taking a CUdevice check it
  // again before using it as an index.
  if (!valid_device(driver(), ordinal)) return CUDA_ERROR_INVALID_DEVICE;
  *device = ordinal;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int len, CUdevice dev) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  if (!name || len <= 0) return CUDA_ERROR_INVALID_VALUE;
  if (!valid_device(d, dev)) return CUDA_ERROR_INVALID_DEVICE;
  // snprintf cuts a long name to len - 1 characters and still ends it with a zero.
  std::snprintf(name, std::size_t(len), "%s", d.devices[std::size_t(dev)].config.name.c_str());
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetAttribute(int* pi, CUdevice_attribute attrib, CUdevice dev) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  if (!pi) return CUDA_ERROR_INVALID_VALUE;
  if (!valid_device(d, dev)) return CUDA_ERROR_INVALID_DEVICE;
  bool ok = false;
  const int v = attribute(d.devices[std::size_t(dev)].config, int(attrib), ok);
  if (!ok) return CUDA_ERROR_INVALID_VALUE;
  *pi = v;
  return CUDA_SUCCESS;
}

CUresult cuDeviceTotalMem(size_t* bytes, CUdevice dev) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  if (!bytes) return CUDA_ERROR_INVALID_VALUE;
  if (!valid_device(d, dev)) return CUDA_ERROR_INVALID_DEVICE;
  *bytes = d.devices[std::size_t(dev)].config.memory;
  return CUDA_SUCCESS;
}

CUresult cuDevicePrimaryCtxRetain(CUcontext* pctx, CUdevice dev) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  if (!pctx) return CUDA_ERROR_INVALID_VALUE;
  if (!valid_device(d, dev)) return CUDA_ERROR_INVALID_DEVICE;
  // The lock covers the possible creation of the primary context. Each call returns the same
  // context, keeps no count, and does not make it current.
  std::lock_guard lock(d.mutex);
  *pctx = primary_context(d, dev);
  return CUDA_SUCCESS;
}

CUresult cuDevicePrimaryCtxRelease(CUdevice dev) {
  MORVANTA_CUDA_REQUIRE_INIT();
  // The primary context lives as long as the process.
  return valid_device(driver(), dev) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_DEVICE;
}

// ---- driver: contexts ----

CUresult cuCtxCreate(CUcontext* pctx, CUctxCreateParams*, unsigned int flags, CUdevice dev) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  if (!pctx) return CUDA_ERROR_INVALID_VALUE;
  if (!valid_device(d, dev)) return CUDA_ERROR_INVALID_DEVICE;
  auto* c = new CUctx_st;
  c->device = dev;
  c->flags = flags;
  {
    // The lock covers only the registry. The push below works on this thread's own stack.
    std::lock_guard lock(d.mutex);
    d.contexts.insert(c);
  }
  if (!context_stack().push_back(c)) {  // a new context is current to its creator
    // When the push fails, the registered record stays but is marked dead, the same state
    // cuCtxDestroy leaves, and pctx is not written.
    std::lock_guard lock(d.mutex);
    c->alive = false;
    return CUDA_ERROR_OUT_OF_MEMORY;
  }
  *pctx = c;
  return CUDA_SUCCESS;
}

CUresult cuCtxDestroy(CUcontext ctx) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // The registry lookup comes before ctx->alive is read, so an unknown pointer is refused without
  // being dereferenced. A second destroy finds the record but fails on alive.
  if (!ctx || !d.contexts.count(ctx) || !ctx->alive) return CUDA_ERROR_INVALID_CONTEXT;
  if (ctx->primary) return CUDA_ERROR_INVALID_CONTEXT;
  release_context_objects(d, ctx);
  ctx->alive = false;  // the record stays so that stale handles are recognised
  auto& stack = context_stack();
  // Only the top of the calling thread's stack is removed. Entries deeper down or on other threads
  // remain, and using them gives CUDA_ERROR_CONTEXT_IS_DESTROYED.
  if (!stack.empty() && stack.back() == ctx) stack.pop_back();
  return CUDA_SUCCESS;
}

CUresult cuCtxPushCurrent(CUcontext ctx) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  {
    std::lock_guard lock(d.mutex);
    if (!ctx || !d.contexts.count(ctx)) return CUDA_ERROR_INVALID_CONTEXT;
    if (!ctx->alive) return CUDA_ERROR_CONTEXT_IS_DESTROYED;
  }
  // The same context may be pushed more than once; each push needs its own pop. false from
  // push_back means the stack could not take another entry.
  return context_stack().push_back(ctx) ? CUDA_SUCCESS : CUDA_ERROR_OUT_OF_MEMORY;
}

CUresult cuCtxPopCurrent(CUcontext* pctx) {
  MORVANTA_CUDA_REQUIRE_INIT();
  auto& stack = context_stack();
  if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  CUctx_st* top = stack.back();
  // Popping only ends the context's turn as current; it is not destroyed, and pctx may be null if
  // the caller does not want it.
  stack.pop_back();
  if (pctx) *pctx = top;
  return CUDA_SUCCESS;
}

CUresult cuCtxSetCurrent(CUcontext ctx) {
  MORVANTA_CUDA_REQUIRE_INIT();
  auto& stack = context_stack();
  if (!ctx) {
    // A null context pops the top, so the one beneath becomes current. On an empty stack this
    // still succeeds.
    if (!stack.empty()) stack.pop_back();
    return CUDA_SUCCESS;
  }
  Driver& d = driver();
  {
    std::lock_guard lock(d.mutex);
    if (!d.contexts.count(ctx)) return CUDA_ERROR_INVALID_CONTEXT;
    if (!ctx->alive) return CUDA_ERROR_CONTEXT_IS_DESTROYED;
  }
  // Replaces the top instead of pushing, so the depth is unchanged: with A below B, setting C
  // leaves A below C.
  if (stack.empty()) stack.push_back(ctx);
  else stack.back() = ctx;
  return CUDA_SUCCESS;
}

// Having no current context is a success with a null result, not an error.
CUresult cuCtxGetCurrent(CUcontext* pctx) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!pctx) return CUDA_ERROR_INVALID_VALUE;
  auto& stack = context_stack();
  *pctx = stack.empty() ? nullptr : stack.back();
  return CUDA_SUCCESS;
}

CUresult cuCtxGetDevice(CUdevice* device) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!device) return CUDA_ERROR_INVALID_VALUE;
  CUctx_st* c = nullptr;
  if (CUresult r = current(&c, false)) return r;
  *device = c->device;
  return CUDA_SUCCESS;
}

CUresult cuCtxSynchronize(void) {
  MORVANTA_CUDA_REQUIRE_INIT();
  CUctx_st* c = nullptr;
  // Skipping the sticky check lets synchronise run, and it returns the sticky fault itself.
  if (CUresult r = current(&c, false)) return r;
  return CUresult(synchronise(c));
}

// ---- driver: streams and events ----

CUresult cuStreamCreate(CUstream* phStream, unsigned int flags) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!phStream) return CUDA_ERROR_INVALID_VALUE;
  CUctx_st* c = nullptr;
  // A faulted context is refused here, so no new stream can be made in it. This runs before
  // d.mutex is taken, as it needs only this thread's stack.
  if (CUresult r = current(&c)) return r;
  auto* s = new CUstream_st{c, flags};
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // From here d.streams tracks the stream, which is deleted by cuStreamDestroy or, with its
  // context, by release_context_objects.
  d.streams.insert(s);
  *phStream = s;
  return CUDA_SUCCESS;
}

CUresult cuStreamDestroy(CUstream hStream) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // The handle is looked up by address before it is touched, so destroying a stream twice gives
  // CUDA_ERROR_INVALID_HANDLE instead of a double delete. The built-in stream handles cannot be
  // destroyed.
  if (!hStream || !d.streams.count(hStream)) return CUDA_ERROR_INVALID_HANDLE;
  d.streams.erase(hStream);
  delete hStream;
  return CUDA_SUCCESS;
}

CUresult cuStreamGetCtx(CUstream hStream, CUcontext* pctx) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!pctx) return CUDA_ERROR_INVALID_VALUE;
  Driver& d = driver();
  // These three values are markers, not pointers to a CUstream_st. They must be handled before
  // hStream is dereferenced below, and they stand for the calling thread's current context.
  if (hStream == nullptr || hStream == cudaStreamLegacy || hStream == cudaStreamPerThread) {
    CUctx_st* c = nullptr;
    if (CUresult r = current(&c)) return r;
    *pctx = c;
    return CUDA_SUCCESS;
  }
  std::lock_guard lock(d.mutex);
  if (!d.streams.count(hStream)) return CUDA_ERROR_INVALID_HANDLE;
  if (const int e = hStream->ctx->sticky.load(std::memory_order_relaxed)) return CUresult(e);
  *pctx = hStream->ctx;
  return CUDA_SUCCESS;
}

CUresult cuStreamSynchronize(CUstream hStream) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!stream_ok(d, hStream)) return CUDA_ERROR_INVALID_HANDLE;
  // A created stream synchronises its own context, which need not be the current one; the built-in
  // streams use the current context. The lock stays held so the stream cannot be deleted
  // meanwhile.
  const bool own = hStream && hStream != cudaStreamLegacy && hStream != cudaStreamPerThread;
  return CUresult(own ? synchronise(hStream->ctx) : synchronise_current());
}

// Same as synchronising: there is no separate "not ready" answer, and a query also turns a pending
// fault sticky.
CUresult cuStreamQuery(CUstream hStream) { return cuStreamSynchronize(hStream); }

CUresult cuEventCreate(CUevent* phEvent, unsigned int flags) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!phEvent) return CUDA_ERROR_INVALID_VALUE;
  CUctx_st* c = nullptr;
  if (CUresult r = current(&c)) return r;
  auto* e = new CUevent_st;
  e->ctx = c;
  e->flags = flags;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  d.events.insert(e);
  *phEvent = e;
  return CUDA_SUCCESS;
}

CUresult cuEventRecord(CUevent hEvent, CUstream hStream) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!hEvent || !d.events.count(hEvent) || !stream_ok(d, hStream)) return CUDA_ERROR_INVALID_HANDLE;
  // A fault returns before the event is touched, so an earlier recorded time stays in place.
  if (const int e = hEvent->ctx->sticky.load(std::memory_order_relaxed)) return CUresult(e);
  hEvent->recorded = true;
  // The time is the host's steady clock at the moment of this call; recording again overwrites it.
  hEvent->when = std::chrono::steady_clock::now();
  return CUDA_SUCCESS;
}

// Looks at the event's context, not at the event: one that was never recorded gives the same
// answer as a recorded one.
CUresult cuEventSynchronize(CUevent hEvent) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!hEvent || !d.events.count(hEvent)) return CUDA_ERROR_INVALID_HANDLE;
  return CUresult(synchronise(hEvent->ctx));
}

CUresult cuEventQuery(CUevent hEvent) { return cuEventSynchronize(hEvent); }

CUresult cuEventElapsedTime(float* ms, CUevent hStart, CUevent hEnd) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!ms) return CUDA_ERROR_INVALID_VALUE;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!hStart || !hEnd || !d.events.count(hStart) || !d.events.count(hEnd)) return CUDA_ERROR_INVALID_HANDLE;
  // The flags are joined with OR, so one event made without timing is enough to refuse the pair.
  if ((hStart->flags | hEnd->flags) & CU_EVENT_DISABLE_TIMING) return CUDA_ERROR_INVALID_HANDLE;
  // Both times must exist before they are subtracted. The difference is signed: an end recorded
  // 1.5 ms before the start gives -1.5.
  if (!hStart->recorded || !hEnd->recorded) return CUDA_ERROR_INVALID_HANDLE;
  *ms = std::chrono::duration<float, std::milli>(hEnd->when - hStart->when).count();
  return CUDA_SUCCESS;
}

CUresult cuEventDestroy(CUevent hEvent) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!hEvent || !d.events.count(hEvent)) return CUDA_ERROR_INVALID_HANDLE;
  d.events.erase(hEvent);
  delete hEvent;
  return CUDA_SUCCESS;
}

// ---- runtime: errors, versions, devices ----

// A context's launch fault is the runtime's error too, whichever API launched: reading it
// does not clear it, since it ends the context's use.
cudaError_t cudaGetLastError(void) {
  // The thread's own error is returned first and cleared. If a call failed with an invalid value,
  // one read gives that error and the next gives success, or the current context's sticky fault if
  // it has one.
  const cudaError_t e = t_last_error;
  t_last_error = cudaSuccess;
  return e != cudaSuccess ? e : cudaError_t(current_sticky());
}

// The same order of answers as cudaGetLastError, but t_last_error is kept for the next read.
cudaError_t cudaPeekAtLastError(void) {
  return t_last_error != cudaSuccess ? t_last_error : cudaError_t(current_sticky());
}

cudaError_t cudaDriverGetVersion(int* v) {
  if (!v) return runtime_result(cudaErrorInvalidValue);
  *v = driver_version();
  return cudaSuccess;
}

// Answers the version of the headers; the driver= setting changes only cudaDriverGetVersion and
// cuDriverGetVersion.
cudaError_t cudaRuntimeGetVersion(int* v) {
  if (!v) return runtime_result(cudaErrorInvalidValue);
  *v = CUDART_VERSION;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count) {
  runtime_init();
  if (!count) return runtime_result(cudaErrorInvalidValue);
  *count = int(driver().devices.size());
  // The count has already been written as 0, so a caller that ignores the error still reads a
  // valid number.
  if (*count == 0) return runtime_result(cudaErrorNoDevice);
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  runtime_init();
  Driver& d = driver();
  if (!prop) return runtime_result(cudaErrorInvalidValue);
  if (!valid_device(d, device)) return runtime_result(cudaErrorInvalidDevice);
  const DeviceConfig& c = d.devices[std::size_t(device)].config;
  // Fields not set below read as 0. This must stay ahead of the assignments.
  std::memset(prop, 0, sizeof(*prop));
  std::snprintf(prop->name, sizeof(prop->name), "%s", c.name.c_str());
  // Ordinal plus one gives each device a different, nonzero identifier: device 0 has 1. At most 64
  // devices can be configured, so it fits a char. pciBusID below is formed the same way.
  prop->uuid.bytes[0] = char(device + 1);
  prop->totalGlobalMem = c.memory;
  prop->sharedMemPerBlock = 49152;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->memPitch = 2147483647;
  // This and the other limits must match what attribute() returns, or a program would get
  // different answers from the two queries.
  prop->maxThreadsPerBlock = c.threads_per_block;
  prop->maxThreadsDim[0] = 1024;
  prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 2147483647;
  prop->maxGridSize[1] = 65535;
  prop->maxGridSize[2] = 65535;
  prop->totalConstMem = 65536;
  prop->major = c.major;
  prop->minor = c.minor;
  prop->textureAlignment = 512;
  prop->texturePitchAlignment = 32;
  prop->multiProcessorCount = c.multiprocessors;
  prop->canMapHostMemory = 1;
  prop->maxTexture1D = 131072;
  prop->maxTexture2D[0] = 131072;
  prop->maxTexture2D[1] = 65536;
  prop->maxTexture2DLinear[0] = 131072;
  prop->maxTexture2DLinear[1] = 65000;
  prop->maxTexture2DLinear[2] = 2097120;
  prop->maxTexture3D[0] = 16384;
  prop->maxTexture3D[1] = 16384;
  prop->maxTexture3D[2] = 16384;
  prop->maxSurface1D = 32768;
  prop->maxSurface2D[0] = 131072;
  prop->maxSurface2D[1] = 65536;
  prop->maxSurface3D[0] = 16384;
  prop->maxSurface3D[1] = 16384;
  prop->maxSurface3D[2] = 16384;
  prop->surfaceAlignment = 512;
  prop->concurrentKernels = 1;
  prop->pciBusID = device + 1;
  prop->asyncEngineCount = 2;
  prop->unifiedAddressing = 1;
  prop->memoryBusWidth = 256;
  prop->l2CacheSize = 4 << 20;
  prop->maxThreadsPerMultiProcessor = 1536;
  prop->sharedMemPerMultiprocessor = 102400;
  prop->regsPerMultiprocessor = 65536;
  prop->managedMemory = 1;
  prop->maxBlocksPerMultiProcessor = c.blocks_per_sm;
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
  runtime_init();
  Driver& d = driver();
  if (!value) return runtime_result(cudaErrorInvalidValue);
  if (!valid_device(d, device)) return runtime_result(cudaErrorInvalidDevice);
  bool ok = false;
  const int v = attribute(d.devices[std::size_t(device)].config, int(attr), ok);
  if (!ok) return runtime_result(cudaErrorInvalidValue);
  *value = v;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  runtime_init();
  Driver& d = driver();
  // Checked before t_device changes, so a refused number leaves the earlier choice in force.
  if (!valid_device(d, device)) return runtime_result(cudaErrorInvalidDevice);
  t_device = device;
  // Bind the device's primary context, as the runtime does.
  std::lock_guard lock(d.mutex);
  CUctx_st* p = primary_context(d, device);
  auto& stack = context_stack();
  // Like cuCtxSetCurrent, this replaces the top entry. A context the driver API had made current
  // there leaves this stack but is not destroyed.
  if (stack.empty()) stack.push_back(p);
  else stack.back() = p;
  return cudaSuccess;
}

// The current context's device takes precedence over t_device. After cudaSetDevice(0), pushing a
// context of device 1 through the driver API makes this answer 1. It binds no context itself.
cudaError_t cudaGetDevice(int* device) {
  runtime_init();
  if (!device) return runtime_result(cudaErrorInvalidValue);
  auto& stack = context_stack();
  *device = !stack.empty() ? stack.back()->device : t_device;
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize(void) {
  runtime_init();
  CUctx_st* c = nullptr;
  std::lock_guard lock(driver().mutex);
  // Must come before runtime_context: it turns a pending fault sticky, and runtime_context then
  // returns it. In the other order this call would report success and leave the fault to a later
  // one.
  synchronise_current();
  return runtime_result(runtime_context(&c));
}

// ---- runtime: streams and events ----

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags) {
  runtime_init();
  if (!pStream) return runtime_result(cudaErrorInvalidValue);
  Driver& d = driver();
  // Taken before runtime_context, which may create and register the primary context. So a thread
  // with no context can make a stream here, where cuStreamCreate would answer
  // CUDA_ERROR_INVALID_CONTEXT.
  std::lock_guard lock(d.mutex);
  CUctx_st* c = nullptr;
  if (cudaError_t e = runtime_context(&c)) return runtime_result(e);
  auto* s = new CUstream_st{c, flags};
  d.streams.insert(s);
  *pStream = s;
  return cudaSuccess;
}

cudaError_t cudaStreamCreate(cudaStream_t* pStream) { return cudaStreamCreateWithFlags(pStream, cudaStreamDefault); }

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  runtime_init();
  // The driver call takes d.mutex itself, so it must not be held here. The same goes for the other
  // wrappers around cu functions below.
  return runtime_result(from_driver(cuStreamDestroy(stream)));
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  runtime_init();
  return runtime_result(from_driver(cuStreamSynchronize(stream)));
}

cudaError_t cudaStreamQuery(cudaStream_t stream) { return cudaStreamSynchronize(stream); }

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
  runtime_init();
  if (!event) return runtime_result(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  CUctx_st* c = nullptr;
  // As for streams, this binds the primary context if the thread has none, and it refuses a
  // context that is destroyed or has faulted.
  if (cudaError_t e = runtime_context(&c)) return runtime_result(e);
  auto* ev = new CUevent_st;
  ev->ctx = c;
  ev->flags = flags;
  d.events.insert(ev);
  *event = ev;
  return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  runtime_init();
  return runtime_result(from_driver(cuEventRecord(event, stream)));
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  runtime_init();
  return runtime_result(from_driver(cuEventSynchronize(event)));
}

cudaError_t cudaEventQuery(cudaEvent_t event) { return cudaEventSynchronize(event); }

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  runtime_init();
  const CUresult r = cuEventElapsedTime(ms, start, end);
  // A null ms is picked out first, because from_driver would turn it into an invalid resource
  // handle. Events that are unknown, unrecorded or made without timing do take that path.
  if (r == CUDA_ERROR_INVALID_VALUE) return runtime_result(cudaErrorInvalidValue);
  return runtime_result(from_driver(r));
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  runtime_init();
  return runtime_result(from_driver(cuEventDestroy(event)));
}

}  // extern "C"
