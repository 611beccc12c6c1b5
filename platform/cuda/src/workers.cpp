#include "workers.h"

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
#include <tbb/parallel_for.h>
#endif

namespace morvanta::cuda_cpu {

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
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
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

void parallel_for(std::uint64_t count, std::uint64_t grain,
                  const std::function<void(std::uint64_t, std::uint64_t)>& body) {
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, count, std::max<std::uint64_t>(1, grain)),
                    [&](const tbb::blocked_range<std::uint64_t>& r) { body(r.begin(), r.end()); });
}

#endif

}  // namespace morvanta::cuda_cpu
