#pragma once
// The distributions the film-damage and overscan engines draw with, written out so that a
// seed gives the same sequence with every standard library:
//  - uniform integer in [a, b]: unbiased multiply-and-reject on one 64-bit draw (Lemire);
//  - canonical float in [0, 1): one 64-bit draw x 2^-64 in single precision, a result of 1
//    (rounding) replaced by the largest float below 1; uniform in [a, b) is a + canonical x (b - a);
//  - normal: Marsaglia's polar method, the spare value kept for the next call.
#include <cmath>
#include <cstdint>
#include <random>

namespace morvanta::random {

using engine64 = std::mt19937_64;

inline std::uint64_t uniform_integer(engine64& engine, std::uint64_t a, std::uint64_t b) {
  if (b <= a) return a;
  const std::uint64_t range = b - a + 1;
  if (range == 0) return engine();  // the whole 64-bit range
  unsigned __int128 m = static_cast<unsigned __int128>(engine()) * range;
  auto low = static_cast<std::uint64_t>(m);
  if (low < range) {
    const std::uint64_t threshold = (0 - range) % range;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(engine()) * range;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return a + static_cast<std::uint64_t>(m >> 64);
}

inline float canonical(engine64& engine) {
  const float v = static_cast<float>(engine()) * 0x1p-64f;
  return v < 1.0f ? v : 0x1.fffffep-1f;
}

inline float uniform_real(engine64& engine, float a, float b) { return a + canonical(engine) * (b - a); }

class normal_distribution {
 public:
  normal_distribution(float mean, float stddev) : mean_(mean), stddev_(stddev) {}

  float operator()(engine64& engine) {
    if (has_spare_) {
      has_spare_ = false;
      return mean_ + stddev_ * spare_;
    }
    float u, v, s;
    do {
      u = 2.0f * canonical(engine) - 1.0f;
      v = 2.0f * canonical(engine) - 1.0f;
      s = u * u + v * v;
    } while (s >= 1.0f || s == 0.0f);
    const float m = std::sqrt(-2.0f * std::log(s) / s);
    spare_ = v * m;
    has_spare_ = true;
    return mean_ + stddev_ * u * m;
  }

  void reset() { has_spare_ = false; }

 private:
  float mean_, stddev_;
  float spare_ = 0.0f;
  bool has_spare_ = false;
};

}  // namespace morvanta::random
