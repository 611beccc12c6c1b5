#pragma once
// A value that wanders between two bounds from frame to frame: random keyframes a fixed
// number of frames apart, linearly interpolated, starting from a base value.
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <shared_mutex>
#include <vector>

namespace morvanta {

class RandomTimeCurveProtocol {
 public:
  virtual float get_min() const = 0;
  virtual float get_max() const = 0;
  virtual void set(float min, float max, int period, int length, bool period_jitter) = 0;
  virtual void set(float min, float max, int period, int length) { set(min, max, period, length, false); }
  virtual void set(float min, float max) { set(min, max, 1, 24); }
  virtual float get_next_value() const = 0;
  virtual ~RandomTimeCurveProtocol() = default;
};

template <class Distribution>
class RandomTimeCurveImpl : public RandomTimeCurveProtocol {
 public:
  RandomTimeCurveImpl(float min, float max, float base, int period, int length, bool period_jitter);

  using RandomTimeCurveProtocol::set;
  float get_min() const override { return min_.load(std::memory_order_relaxed); }
  float get_max() const override { return max_.load(std::memory_order_relaxed); }
  void set(float min, float max, int period, int length, bool period_jitter) override;
  float get_next_value() const override;

 private:
  void rebuild_keyframes() const;

  // The bounds are read without the curve's lock, so they are atomics.
  std::atomic<float> min_;
  std::atomic<float> max_;
  float base_;
  int period_;
  int length_;
  mutable int frame_counter_ = 0;
  mutable int keyframe_index_ = 0;
  mutable std::vector<float> keyframes_;
  bool period_jitter_;
  mutable std::shared_mutex lock_;
};

extern template class RandomTimeCurveImpl<std::uniform_real_distribution<float>>;

class RandomTimeCurve : public RandomTimeCurveProtocol {
 public:
  enum DistributionType : int { uniform_real = 0 };

  RandomTimeCurve(float min, float max, float base, int period, int length, bool period_jitter,
                  DistributionType type = uniform_real);

  using RandomTimeCurveProtocol::set;
  float get_min() const override;
  float get_max() const override;
  void set(float min, float max, int period, int length, bool period_jitter) override;
  void set(float min, float max, int period, int length) override;
  void set(float min, float max) override;
  float get_next_value() const override;

 private:
  std::shared_ptr<RandomTimeCurveImpl<std::uniform_real_distribution<float>>> impl_;
};

namespace detail {
// Puts the process-wide curve engine into a known state; only tests call it.
void reseed_curve_engine_for_testing(std::uint32_t seed);
}  // namespace detail

}  // namespace morvanta
