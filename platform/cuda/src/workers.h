#pragma once
// The worker pool that runs launches and large copies. Normally oneTBB's; under ThreadSanitizer
// a pool of the layer's own std::threads, so that the sanitizer sees every hand-over between
// threads (oneTBB is not instrumented) and a race in a kernel is reported as one.
#include <cstdint>
#include <functional>

namespace morvanta::cuda_cpu {

// The CPUs this process may run on (its affinity mask), at least 1.
unsigned process_cpus();

// Threads that run a launch, the caller's included: threads=N of MORVANTA_CPU_CUDA, else
// process_cpus() when the driver was made.
unsigned worker_count();

// Runs body(begin, end) over pieces of [0, count) of at least `grain` items, on the pool and
// the calling thread; returns when every piece has run. Pieces run in no particular order.
void parallel_for(std::uint64_t count, std::uint64_t grain, const std::function<void(std::uint64_t, std::uint64_t)>& body);

}  // namespace morvanta::cuda_cpu
