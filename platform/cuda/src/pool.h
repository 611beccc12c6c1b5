// Freed blocks of device memory and arrays, kept by size for the next request of that size,
// as a GPU runtime's caching allocator keeps them: a frame that frees and makes the same
// textures as the last one costs no system calls and no page faults. Pooled blocks belong to
// no device: the budget is charged and returned by the callers exactly as before.
#pragma once

#include <cstddef>

namespace morvanta::cuda_cpu::pool {

// An aligned block of `bytes` (a multiple of `alignment`): a kept one of that size when there
// is one, else a new one; null when the machine has no room even after the pool is emptied.
void* take(std::size_t bytes, std::size_t alignment);

// Returns a block from take(); kept for reuse while the pool stays under its bound.
void give(void* block, std::size_t bytes);

// Bytes the pool keeps now.
std::size_t kept_bytes();

// Frees every kept block.
void release_all();

}  // namespace morvanta::cuda_cpu::pool
