#pragma once
// The grain kernels' random engines: one MT19937 per drawing file (the grain generator's and
// the scan grain's), seeded once at load, never reseeded, shared by every instance. Renders
// of different instances run in parallel, so each engine carries its own mutex, taken
// innermost around each draw and released before anything else is locked.
#include <cstdint>
#include <mutex>
#include <random>

namespace morvanta::constants {

class GrainRandomEngine {
 public:
  explicit GrainRandomEngine(std::uint32_t seed) : engine_(seed) {}
  GrainRandomEngine(const GrainRandomEngine&) = delete;
  GrainRandomEngine& operator=(const GrainRandomEngine&) = delete;

  // One value of [0, 1) in double precision (53 bits from two 32-bit draws), narrowed to
  // float: the result lies in [0, 1] and may be exactly 1.
  float draw() {
    std::lock_guard guard(mutex_);
    return static_cast<float>(distribution_(engine_));
  }

 private:
  std::mutex mutex_;
  std::mt19937 engine_;
  std::uniform_real_distribution<double> distribution_{0.0, 1.0};
};

}  // namespace morvanta::constants
