// Kernel modules and launches. A CPU module is a shared object built from the kernel sources
// with the device-code header; it exports a table of its kernels and their parameter layouts.
#include <dlfcn.h>
#include <elf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <thread>

#include "internal.h"
#include "module_select.h"
#include "workers.h"

namespace morvanta::cuda_cpu {
namespace {

constexpr std::size_t kMaxParamBytes = 32764;

bool looks_like_elf(const void* p, std::size_t n) {
  return n >= sizeof(Elf64_Ehdr) && std::memcmp(p, ELFMAG, SELFMAG) == 0;
}

// The largest block of a kernel that uses `registers` per thread, as CUDA works it out for a
// device of compute capability 7.5: registers are given out per warp, 32 threads' worth
// rounded up to 256, from the 65536 a block may hold.
int threads_for_registers(std::uint32_t registers) {
  if (registers == 0) return 1024;
  const std::uint32_t per_warp = (registers * 32 + 255) / 256 * 256;
  const std::uint32_t warps = 65536 / per_warp;
  return int(std::min<std::uint32_t>(1024, warps * 32));
}

// Whether the file holds every byte its ELF headers name: the program and section header
// tables, each segment's file bytes and each section's. dlopen maps the segments, and a
// mapping past the end of the file faults (SIGBUS) when touched instead of failing.
bool complete_elf(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st {};
  Elf64_Ehdr eh{};
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && std::fread(&eh, sizeof(eh), 1, f) == 1 &&
            std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64;
  const std::uint64_t size = ok ? std::uint64_t(st.st_size) : 0;
  // [offset, offset + length) lies inside the file, without overflow.
  const auto inside = [size](std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  const auto read_at = [f](std::uint64_t offset, void* to, std::size_t n) {
    return fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fread(to, n, 1, f) == 1;
  };
  if (ok && eh.e_phnum > 0) {
    ok = eh.e_phentsize == sizeof(Elf64_Phdr) && inside(eh.e_phoff, std::uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr));
    for (unsigned i = 0; ok && i < eh.e_phnum; ++i) {
      Elf64_Phdr ph{};
      ok = read_at(eh.e_phoff + std::uint64_t(i) * sizeof(ph), &ph, sizeof(ph)) && inside(ph.p_offset, ph.p_filesz);
    }
  }
  if (ok && eh.e_shnum > 0) {
    ok = eh.e_shentsize == sizeof(Elf64_Shdr) && inside(eh.e_shoff, std::uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr));
    for (unsigned i = 0; ok && i < eh.e_shnum; ++i) {
      Elf64_Shdr sh{};
      ok = read_at(eh.e_shoff + std::uint64_t(i) * sizeof(sh), &sh, sizeof(sh)) &&
           (sh.sh_type == SHT_NOBITS || inside(sh.sh_offset, sh.sh_size));
    }
  }
  std::fclose(f);
  return ok;
}

// Opens a shared object as a module (caller holds the mutex).
CUresult open_module(Driver& d, const std::string& path, int memfd, CUctx_st* ctx, CUmodule* out) {
  if (!complete_elf(path)) return CUDA_ERROR_INVALID_IMAGE;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // A shared object that cannot be opened (missing symbols, no static TLS left) would
    // otherwise look just like a file that is no module at all.
    const char* why = dlerror();
    std::fprintf(stderr, "CPU CUDA module not loaded: %s\n", why ? why : path.c_str());
    return CUDA_ERROR_INVALID_IMAGE;
  }
  auto query = reinterpret_cast<ModuleQuery>(dlsym(handle, kModuleSymbol));
  const ModuleTable* table = query ? query() : nullptr;
  if (!table || table->magic != kModuleMagic || table->abi != kAbiVersion) {
    dlclose(handle);
    return CUDA_ERROR_INVALID_IMAGE;
  }
  auto* m = new CUmod_st;
  m->handle = handle;
  m->memfd = memfd;
  m->ctx = ctx;
  m->path = path;
  auto resources_query = reinterpret_cast<ResourcesQuery>(dlsym(handle, kResourcesSymbol));
  const ResourceTable* resources = resources_query ? resources_query() : nullptr;
  if (resources && resources->magic != kModuleMagic) resources = nullptr;
  for (std::uint32_t i = 0; i < table->count; ++i) {
    const KernelEntry* e = table->entries[i];
    auto f = std::make_unique<CUfunc_st>();
    f->entry = e;
    f->module = m;
    for (std::uint32_t k = 0; resources && k < resources->count; ++k) {
      if (std::strcmp(resources->entries[k].name, e->name) == 0) {
        f->registers = int(resources->entries[k].registers);
        f->max_threads = threads_for_registers(resources->entries[k].registers);
      }
    }
    d.functions.insert(f.get());
    m->functions.emplace(e->name, std::move(f));
  }
  d.modules.insert(m);
  *out = m;
  return CUDA_SUCCESS;
}

CUresult current_context(CUctx_st** out) {
  auto& stack = context_stack();
  if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  if (!stack.back()->alive) return CUDA_ERROR_CONTEXT_IS_DESTROYED;
  if (const int e = stack.back()->sticky.load(std::memory_order_relaxed)) return CUresult(e);
  *out = stack.back();
  return CUDA_SUCCESS;
}

// After a launch fault, calls on the context's objects, or while it is current, return it.
int sticky_of(const CUctx_st* owner) {
  if (const int e = current_sticky()) return e;
  return owner ? owner->sticky.load(std::memory_order_relaxed) : 0;
}

// Whether a launch of `kernel` is the one a test planted a fault in (and takes the plant).
bool take_planted_fault(Driver& d, const char* kernel) {
  if (!d.fault_planted.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(d.trace_mutex);
  if (d.planted_kernel != kernel) return false;
  d.planted_kernel.clear();
  d.fault_planted = false;
  return true;
}

}  // namespace

void unload_module(Driver& d, CUmod_st* m) {
  for (auto& [name, f] : m->functions) d.functions.erase(f.get());
  d.modules.erase(m);
  dlclose(m->handle);
  if (m->memfd >= 0) close(m->memfd);
  delete m;
}

}  // namespace morvanta::cuda_cpu

using namespace morvanta::cuda_cpu;

extern "C" {

CUresult cuModuleLoad(CUmodule* module, const char* fname) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  if (!module || !fname) return CUDA_ERROR_INVALID_VALUE;
  CUctx_st* ctx = nullptr;
  if (CUresult r = current_context(&ctx)) return r;
  std::lock_guard lock(d.mutex);
  struct stat st {};
  if (stat(fname, &st) != 0) {
    ++d.module_load_failures;
    return CUDA_ERROR_FILE_NOT_FOUND;
  }
  // Anything that is not one of our shared objects (a GPU fatbin, say) is not an image here.
  unsigned char head[SELFMAG] = {};
  FILE* f = S_ISREG(st.st_mode) ? std::fopen(fname, "rb") : nullptr;
  const std::size_t got = f ? std::fread(head, 1, sizeof(head), f) : 0;
  if (f) std::fclose(f);
  CUresult r = CUDA_ERROR_INVALID_IMAGE;
  if (got == SELFMAG && std::memcmp(head, ELFMAG, SELFMAG) == 0)
    r = open_module(d, select_module_path(fname), -1, ctx, module);
  if (r == CUDA_SUCCESS) ++d.module_loads;
  else ++d.module_load_failures;
  return r;
}

CUresult cuModuleLoadData(CUmodule* module, const void* image) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  if (!module || !image) return CUDA_ERROR_INVALID_VALUE;
  CUctx_st* ctx = nullptr;
  if (CUresult r = current_context(&ctx)) return r;
  std::lock_guard lock(d.mutex);
  if (!looks_like_elf(image, sizeof(Elf64_Ehdr))) {
    ++d.module_load_failures;
    return CUDA_ERROR_INVALID_IMAGE;
  }
  // The image's length follows from its headers: the section table ends a linked object.
  Elf64_Ehdr eh;
  std::memcpy(&eh, image, sizeof(eh));
  if (eh.e_ident[EI_CLASS] != ELFCLASS64) {
    ++d.module_load_failures;
    return CUDA_ERROR_INVALID_IMAGE;
  }
  const std::size_t size = std::max<std::size_t>(std::size_t(eh.e_shoff) + std::size_t(eh.e_shnum) * eh.e_shentsize,
                                                 std::size_t(eh.e_phoff) + std::size_t(eh.e_phnum) * eh.e_phentsize);
  const int fd = memfd_create("morvanta-cuda-module", MFD_CLOEXEC);
  if (fd < 0) {
    ++d.module_load_failures;
    return CUDA_ERROR_OPERATING_SYSTEM;
  }
  const auto* bytes = static_cast<const unsigned char*>(image);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n <= 0) break;
    written += std::size_t(n);
  }
  CUresult r = CUDA_ERROR_INVALID_IMAGE;
  if (written == size) r = open_module(d, "/proc/self/fd/" + std::to_string(fd), fd, ctx, module);
  if (r != CUDA_SUCCESS) close(fd);
  if (r == CUDA_SUCCESS) ++d.module_loads;
  else ++d.module_load_failures;
  return r;
}

CUresult cuModuleUnload(CUmodule hmod) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!hmod || !d.modules.count(hmod)) return CUDA_ERROR_INVALID_HANDLE;
  unload_module(d, hmod);
  return CUDA_SUCCESS;
}

CUresult cuModuleGetFunction(CUfunction* hfunc, CUmodule hmod, const char* name) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  ++d.function_lookups;
  if (!hfunc || !name) return CUDA_ERROR_INVALID_VALUE;
  std::lock_guard lock(d.mutex);
  if (!hmod || !d.modules.count(hmod)) return CUDA_ERROR_INVALID_HANDLE;
  if (const int e = sticky_of(hmod->ctx)) return CUresult(e);
  auto it = hmod->functions.find(name);
  if (it == hmod->functions.end()) return CUDA_ERROR_NOT_FOUND;
  *hfunc = it->second.get();
  return CUDA_SUCCESS;
}

CUresult cuFuncGetAttribute(int* pi, CUfunction_attribute attrib, CUfunction hfunc) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!pi) return CUDA_ERROR_INVALID_VALUE;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!hfunc || !d.functions.count(hfunc)) return CUDA_ERROR_INVALID_HANDLE;
  if (const int e = sticky_of(hfunc->module->ctx)) return CUresult(e);
  switch (attrib) {
    case CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK: {
      const CUctx_st* ctx = hfunc->module->ctx;
      const int device_limit = d.devices[std::size_t(ctx ? ctx->device : 0)].config.threads_per_block;
      *pi = std::min(hfunc->max_threads, device_limit);
      return CUDA_SUCCESS;
    }
    case CU_FUNC_ATTRIBUTE_NUM_REGS:
      *pi = hfunc->registers;
      return CUDA_SUCCESS;
    default:
      return CUDA_ERROR_INVALID_VALUE;
  }
}

CUresult cuFuncGetParamInfo(CUfunction func, size_t paramIndex, size_t* paramOffset, size_t* paramSize) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!func || !d.functions.count(func)) return CUDA_ERROR_INVALID_HANDLE;
  const KernelEntry* e = func->entry;
  if (paramIndex >= e->param_count) return CUDA_ERROR_INVALID_VALUE;
  if (paramOffset) *paramOffset = e->param_offsets[paramIndex];
  if (paramSize) *paramSize = e->param_sizes[paramIndex];
  return CUDA_SUCCESS;
}

CUresult cuLaunchKernel(CUfunction f, unsigned int gridDimX, unsigned int gridDimY, unsigned int gridDimZ,
                        unsigned int blockDimX, unsigned int blockDimY, unsigned int blockDimZ,
                        unsigned int sharedMemBytes, CUstream hStream, void** kernelParams, void** extra) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  CUctx_st* ctx = nullptr;
  if (CUresult r = current_context(&ctx)) return r;
  const KernelEntry* entry = nullptr;
  int max_threads = 1024;
  int kernel_threads = 1024;
  {
    std::lock_guard lock(d.mutex);
    if (!f || !d.functions.count(f)) return CUDA_ERROR_INVALID_HANDLE;
    if (!stream_ok(d, hStream)) return CUDA_ERROR_INVALID_HANDLE;
    // A function and a stream are handles of their context: in another one CUDA does not
    // know them (cudaErrorInvalidResourceHandle, as the runtime reports it).
    if (f->module->ctx != ctx) return CUDA_ERROR_INVALID_HANDLE;
    const bool named = hStream && hStream != cudaStreamLegacy && hStream != cudaStreamPerThread;
    if (named && hStream->ctx != ctx) return CUDA_ERROR_INVALID_HANDLE;
    entry = f->entry;
    max_threads = d.devices[std::size_t(ctx->device)].config.threads_per_block;
    kernel_threads = f->max_threads;
  }
  if (gridDimX == 0 || gridDimY == 0 || gridDimZ == 0 || blockDimX == 0 || blockDimY == 0 || blockDimZ == 0)
    return CUDA_ERROR_INVALID_VALUE;
  if (gridDimY > 65535 || gridDimZ > 65535 || blockDimX > 1024 || blockDimY > 1024 || blockDimZ > 64)
    return CUDA_ERROR_INVALID_VALUE;
  const std::uint64_t threads = std::uint64_t(blockDimX) * blockDimY * blockDimZ;
  if (threads > std::uint64_t(max_threads)) return CUDA_ERROR_INVALID_VALUE;
  // More threads than the kernel's registers allow: refused, and the context goes on.
  if (threads > std::uint64_t(kernel_threads)) return CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES;
  if (sharedMemBytes > 49152) return CUDA_ERROR_INVALID_VALUE;
  if (extra) return kernelParams ? CUDA_ERROR_INVALID_VALUE : CUDA_ERROR_NOT_SUPPORTED;
  if (entry->param_count > 0 && !kernelParams) return CUDA_ERROR_INVALID_VALUE;
  if (entry->params_bytes > kMaxParamBytes) return CUDA_ERROR_INVALID_VALUE;
  for (std::uint32_t i = 0; i < entry->param_count; ++i)
    if (!kernelParams[i]) return CUDA_ERROR_INVALID_VALUE;
  // Behind a deferred fault the context runs nothing more; the launch is still accepted.
  if (ctx->pending.load(std::memory_order_relaxed)) return CUDA_SUCCESS;

  // Parameters are captured at the launch, by the kernel's own layout.
  alignas(64) unsigned char local[4096];
  std::vector<unsigned char> heap;
  unsigned char* params = local;
  if (entry->params_bytes > sizeof(local)) {
    heap.resize(entry->params_bytes + 64);
    params = heap.data() + (64 - std::uintptr_t(heap.data()) % 64) % 64;
  }
  for (std::uint32_t i = 0; i < entry->param_count; ++i)
    std::memcpy(params + entry->param_offsets[i], kernelParams[i], entry->param_sizes[i]);

  // Another context's device memory is not mapped in this one: a kernel handed a pointer into
  // it faults when it touches it (700), so the launch runs nothing and faults.
  bool foreign = false;
  {
    std::lock_guard lock(d.mutex);
    for (std::uint32_t i = 0; i < entry->param_count && !foreign; ++i) {
      if (entry->param_sizes[i] != sizeof(std::uintptr_t)) continue;
      std::uintptr_t p = 0;
      std::memcpy(&p, params + entry->param_offsets[i], sizeof(p));
      const Allocation* a = p ? find_allocation(d, p, 0) : nullptr;
      foreign = a && a->ctx != ctx;
    }
  }

  std::atomic<int> fault{0};
  LaunchShape shape;
  shape.grid = dim3(gridDimX, gridDimY, gridDimZ);
  shape.block = dim3(blockDimX, blockDimY, blockDimZ);
  shape.fault = &fault;
  const std::uint64_t blocks = std::uint64_t(gridDimX) * gridDimY * gridDimZ;
  const KernelRun run = entry->run_rows && d.row_routines.load(std::memory_order_relaxed) ? entry->run_rows : entry->run;
  // Small launches run on the caller's thread; the rest share the worker pool with every
  // other launch in the process.
  if (foreign) {
    fault = 1;
  } else if (blocks * threads <= 4096) {
    run(&shape, params, 0, blocks);
  } else if (std::uint64_t rows = std::uint64_t(gridDimY) * gridDimZ; rows >= 64) {
    // Whole grid rows per task: each task walks its part of the image line by line. A few
    // tasks per worker, sized from the grid and the pool, keep every core busy to the end.
    const std::uint64_t per_row = gridDimX;
    const std::uint64_t workers = worker_count();
    const std::uint64_t grain = std::max<std::uint64_t>(1, rows / (workers * 4));
    parallel_for(rows, grain, [&](std::uint64_t begin, std::uint64_t end) {
      run(&shape, params, begin * per_row, end * per_row);
    });
  } else {
    const std::uint64_t grain = std::max<std::uint64_t>(1, 2048 / threads);
    parallel_for(blocks, grain, [&](std::uint64_t begin, std::uint64_t end) { run(&shape, params, begin, end); });
  }
  ++d.launches;
  if (take_planted_fault(d, entry->name)) fault = 1;
  CUresult result = fault.load() ? CUDA_ERROR_ILLEGAL_ADDRESS : CUDA_SUCCESS;
  // A fault ends the context's use, as on a GPU: at once, or from the context's next
  // synchronising call when faults are deferred, and then the launch itself succeeded.
  if (is_sticky(int(result))) {
    int expected = 0;
    (d.deferred_faults ? ctx->pending : ctx->sticky).compare_exchange_strong(expected, int(result));
    if (d.deferred_faults) result = CUDA_SUCCESS;
  }
  if (d.trace_enabled) {
    testing::LaunchRecord rec;
    rec.kernel = entry->name;
    rec.grid[0] = gridDimX;
    rec.grid[1] = gridDimY;
    rec.grid[2] = gridDimZ;
    rec.block[0] = blockDimX;
    rec.block[1] = blockDimY;
    rec.block[2] = blockDimZ;
    for (std::uint32_t i = 0; i < entry->param_count; ++i) {
      const unsigned char* p = params + entry->param_offsets[i];
      rec.params.emplace_back(p, p + entry->param_sizes[i]);
    }
    rec.result = int(result);
    std::lock_guard lock(d.trace_mutex);
    if (d.trace_enabled) d.trace.push_back(std::move(rec));
  }
  return result;
}

}  // extern "C"
