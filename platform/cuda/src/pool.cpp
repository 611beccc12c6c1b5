#include "pool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <map>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MORVANTA_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MORVANTA_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define MORVANTA_POOL_POISON(p, n) ((void)(p), (void)(n))
#define MORVANTA_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace morvanta::cuda_cpu::pool {
namespace {

// Small blocks are cheap to make; only those the C library would map and unmap are kept.
constexpr std::size_t kSmallest = std::size_t(64) << 10;
// A few 4K frames' worth of textures of each of several sizes.
constexpr std::size_t kMostKept = std::size_t(2) << 30;

struct Pool {
  std::mutex mutex;
  std::multimap<std::size_t, void*> blocks;  // by size
  std::size_t kept = 0;
};

// Never destroyed: arrays are freed during static destruction too.
Pool& the_pool() {
  static Pool* const p = new Pool;
  return *p;
}

void free_kept(Pool& p) {
  for (auto& [size, block] : p.blocks) {
    MORVANTA_POOL_UNPOISON(block, size);
    std::free(block);
  }
  p.blocks.clear();
  p.kept = 0;
}

// Blocks of 4 MiB and more are mapped on 2 MiB pages where the system allows it: a 4K float
// texture then needs 64 entries in the TLB instead of 32768 (rows read down a frame no longer
// wait on page walks) and is faulted in 64 times.
constexpr std::size_t kHuge = std::size_t(2) << 20;

void* allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes < 2 * kHuge) return std::aligned_alloc(alignment, bytes);
  const std::size_t whole = (bytes + kHuge - 1) / kHuge * kHuge;
  void* block = std::aligned_alloc(alignment > kHuge ? alignment : kHuge, whole);
#if defined(MADV_HUGEPAGE)
  if (block) ::madvise(block, whole, MADV_HUGEPAGE);  // advice only: without it, small pages
#endif
  return block;
}

}  // namespace

void* take(std::size_t bytes, std::size_t alignment) {
  if (bytes >= kSmallest) {
    Pool& p = the_pool();
    std::lock_guard lock(p.mutex);
    if (auto it = p.blocks.find(bytes); it != p.blocks.end()) {
      void* block = it->second;
      p.blocks.erase(it);
      p.kept -= bytes;
      MORVANTA_POOL_UNPOISON(block, bytes);
      return block;
    }
  }
  if (void* block = allocate(bytes, alignment)) return block;
  // Out of memory with blocks kept: they go back to the system first.
  release_all();
  return allocate(bytes, alignment);
}

void give(void* block, std::size_t bytes) {
  if (!block) return;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer forgets a block's accesses only when it is freed; kept, every reuse by
  // another worker would read as a race. Under TSan blocks go straight back.
  std::free(block);
  return;
#endif
  if (bytes >= kSmallest) {
    Pool& p = the_pool();
    std::lock_guard lock(p.mutex);
    // Over the bound, the largest kept blocks make room first.
    while (p.kept + bytes > kMostKept && !p.blocks.empty()) {
      auto last = std::prev(p.blocks.end());
      if (last->first < bytes) break;
      MORVANTA_POOL_UNPOISON(last->second, last->first);
      std::free(last->second);
      p.kept -= last->first;
      p.blocks.erase(last);
    }
    if (p.kept + bytes <= kMostKept) {
      MORVANTA_POOL_POISON(block, bytes);
      p.blocks.emplace(bytes, block);
      p.kept += bytes;
      return;
    }
  }
  std::free(block);
}

std::size_t kept_bytes() {
  Pool& p = the_pool();
  std::lock_guard lock(p.mutex);
  return p.kept;
}

void release_all() {
  Pool& p = the_pool();
  std::lock_guard lock(p.mutex);
  free_kept(p);
}

}  // namespace morvanta::cuda_cpu::pool
