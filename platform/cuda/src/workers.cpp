#include "workers.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "internal.h"
#include "morvanta/cuda_cpu/testing.h"

#if defined(__SANITIZE_THREAD__)
#define MORVANTA_CUDA_OWN_POOL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORVANTA_CUDA_OWN_POOL 1
#endif
#endif

#if MORVANTA_CUDA_OWN_POOL
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#else
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

namespace morvanta::cuda_cpu {

unsigned process_cpus() {
  // A render node's CPU set or `taskset` narrows the mask; hardware_concurrency() ignores it.
  for (std::size_t cpus = 1024; cpus <= (std::size_t(1) << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? unsigned(count) : 1u;
    if (errno != EINVAL) break;  // EINVAL: the kernel's mask is larger than ours
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned worker_count() { return std::max(1u, driver().workers); }

namespace testing {
unsigned worker_threads() { return worker_count(); }
}  // namespace testing

#if MORVANTA_CUDA_OWN_POOL

namespace {

// One call of parallel_for. Pieces are taken with relaxed atomics and counted done with release
// ones (never acquire): nothing orders one piece before another, as blocks on a GPU are
// unordered, so a race between two pieces stays visible; only the caller, which acquires the
// count, sees every piece finished.
struct Job {
  std::uint64_t count = 0;
  std::uint64_t grain = 1;
  const std::function<void(std::uint64_t, std::uint64_t)>* body = nullptr;
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;

  // Runs pieces until none is left.
  void work() {
    for (;;) {
      const std::uint64_t begin = next.fetch_add(grain, std::memory_order_relaxed);
      if (begin >= count) return;
      const std::uint64_t end = std::min(count, begin + grain);
      (*body)(begin, end);
      if (done.fetch_add(end - begin, std::memory_order_release) + (end - begin) == count) {
        std::lock_guard lock(mutex);
        finished.notify_all();
      }
    }
  }
};

class Pool {
 public:
  Pool() {
    // The caller works too; at least one worker, so that pieces also run off the caller.
    const unsigned n = std::max(1u, worker_count() - 1);
    for (unsigned i = 0; i < n; ++i) std::thread([this] { run(); }).detach();
  }

  void submit(const std::shared_ptr<Job>& job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(job);
    }
    wake_.notify_all();
  }

  void retire(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(mutex_);
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
  }

 private:
  void run() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = jobs_.front();
        // A job whose pieces are all handed out leaves the queue; its caller waits for it.
        if (job->next.load(std::memory_order_relaxed) >= job->count) {
          jobs_.pop_front();
          continue;
        }
      }
      job->work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
};

// Never destroyed: launches may still run while the process exits.
Pool& pool() {
  static Pool* made = new Pool;
  return *made;
}

}  // namespace

void parallel_for(std::uint64_t count, std::uint64_t grain,
                  const std::function<void(std::uint64_t, std::uint64_t)>& body) {
  if (count == 0) return;
  auto job = std::make_shared<Job>();
  job->count = count;
  job->grain = std::max<std::uint64_t>(1, grain);
  job->body = &body;
  pool().submit(job);
  job->work();
  {
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == job->count; });
  }
  pool().retire(job);
}

#else

namespace {
// oneTBB sizes its own arena by the process's mask already; a pool of another size (threads=N)
// gets an arena of that size. Never destroyed: launches may run while the process exits.
tbb::task_arena* own_arena() {
  struct Own {
    tbb::global_control* allowed = nullptr;
    tbb::task_arena* arena = nullptr;
  };
  static const Own made = [] {
    Own own;
    const int wanted = int(worker_count());
    const int machine = tbb::info::default_concurrency();
    if (wanted == machine) return own;
    // More threads than the mask's CPUs: oneTBB keeps fewer workers unless allowed more.
    if (wanted > machine)
      own.allowed = new tbb::global_control(tbb::global_control::max_allowed_parallelism, std::size_t(wanted));
    own.arena = new tbb::task_arena(wanted);
    return own;
  }();
  return made.arena;
}
}  // namespace

void parallel_for(std::uint64_t count, std::uint64_t grain,
                  const std::function<void(std::uint64_t, std::uint64_t)>& body) {
  const auto run = [&] {
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, count, std::max<std::uint64_t>(1, grain)),
                      [&](const tbb::blocked_range<std::uint64_t>& r) { body(r.begin(), r.end()); });
  };
  if (tbb::task_arena* arena = own_arena()) arena->execute(run);
  else run();
}

#endif

}  // namespace morvanta::cuda_cpu
