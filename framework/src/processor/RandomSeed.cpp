/*
 * Hands out 32-bit seeds, read from std::random_device while that works and otherwise generated
 * from the clocks. The constructor opens the device or seeds fallback_state_; next() reads the
 * device and, on an exception, switches to the same fallback and steps it with mix(). The switch
 * is one-way, and next() takes no lock of its own.
 */
#include "morvanta/processor/RandomSeed.h"

#include <chrono>
#include <exception>

#include "morvanta/Log.h"

namespace morvanta {

namespace {

std::uint64_t clock_seed() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(wall) << 1);
}

// splitmix64: spreads successive fallback seeds apart.
std::uint32_t mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 16);
}

}  // namespace

RandomSeedSource::RandomSeedSource(const std::string& token, const char* owner) : owner_(owner ? owner : "") {
  try {
    device_ = std::make_unique<std::random_device>(token);
  } catch (const std::exception& e) {
    fallback_state_ = clock_seed();
    log::warning(true, "%s: random device '%s' is not available (%s), seeding from the clock", owner_.c_str(),
                 token.c_str(), e.what());
  }
}

std::uint32_t RandomSeedSource::next() {
  if (device_) {
    try {
      return static_cast<std::uint32_t>((*device_)());
    } catch (const std::exception& e) {
      // Dropping the device sends later calls straight to mix(), so this warning comes at most
      // once per source.
      device_.reset();
      fallback_state_ = clock_seed();
      log::warning(true, "%s: random device cannot be read (%s), seeding from the clock", owner_.c_str(), e.what());
    }
  }
  return mix(fallback_state_);
}

}  // namespace morvanta
