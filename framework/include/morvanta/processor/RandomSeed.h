#pragma once
// Seeds for the process-wide random engines of the pipeline.
#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace morvanta {

// One random device per engine-owning file, opened at load and kept until the process ends.
// A device that cannot be opened or read must not take the host down: the seed then comes
// from the clock, and the fallback is logged once.
class RandomSeedSource {
 public:
  RandomSeedSource(const std::string& token, const char* owner);
  RandomSeedSource(const RandomSeedSource&) = delete;
  RandomSeedSource& operator=(const RandomSeedSource&) = delete;

  // One 32-bit seed value.
  std::uint32_t next();

  bool has_device() const { return device_ != nullptr; }

 private:
  std::unique_ptr<std::random_device> device_;
  std::string owner_;
  std::uint64_t fallback_state_ = 0;
};

}  // namespace morvanta
