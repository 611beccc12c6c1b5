/*
 * Produces one value per call by interpolating between random keyframes. set() changes range and
 * timing and drops the keyframes only when something differs; get_next_value() rebuilds them when
 * they are missing or the cycle of length * period frames is over, then interpolates and advances
 * the frame. Curves share one engine, so lock_ guards a curve's own position while
 * curve_engine_mutex guards the draws, with lock_ taken first. RandomTimeCurve forwards to the
 * shared implementation.
 */
#include "morvanta/processor/RandomTimeCurve.h"

#include <algorithm>
#include <mutex>

#include "morvanta/processor/RandomSeed.h"

namespace morvanta {

namespace {

// Seeded once at load from the system's random device; shared by every curve of the
// process. Curves of different instances advance on different host threads, so every draw
// is made under the engine's own lock, taken inside the curve's lock.
RandomSeedSource curve_seed_source("default", "RandomTimeCurve");
// Must stay below curve_seed_source: objects in one source file are constructed in order of
// definition, and this one calls next() while being constructed.
std::mt19937 curve_engine(curve_seed_source.next());
std::mutex curve_engine_mutex;

int sane_period(int period) { return period < 2 ? 1 : period; }
// A curve needs at least one interval to interpolate over.
int sane_length(int length) { return length < 1 ? 1 : length; }

}  // namespace

namespace detail {
void reseed_curve_engine_for_testing(std::uint32_t seed) {
  std::lock_guard guard(curve_engine_mutex);
  curve_engine.seed(seed);
}
}  // namespace detail

template <class Distribution>
RandomTimeCurveImpl<Distribution>::RandomTimeCurveImpl(float min, float max, float base, int period, int length,
                                                       bool period_jitter)
    : min_(min),
      max_(max),
      base_(base),
      period_(sane_period(period)),
      length_(sane_length(length)),
      period_jitter_(period_jitter) {}

template <class Distribution>
void RandomTimeCurveImpl<Distribution>::set(float min, float max, int period, int length, bool period_jitter) {
  std::unique_lock guard(lock_);
  // Emptying keyframes_ is what restarts the curve: the next get_next_value() sees it, rebuilds
  // and goes back to frame 0. Unchanged settings leave the position alone, so set() can be called
  // before every frame.
  const bool changed = min != min_.load(std::memory_order_relaxed) || max != max_.load(std::memory_order_relaxed) ||
                       period_jitter != period_jitter_;
  if (changed) {
    min_.store(min, std::memory_order_relaxed);
    max_.store(max, std::memory_order_relaxed);
  }
  period_jitter_ = period_jitter;
  const int previous_period = period_;
  period_ = sane_period(period);
  length = sane_length(length);
  if (length != length_) {
    length_ = length;
    keyframes_.clear();
  } else if (period_ != previous_period || changed) {
    keyframes_.clear();
  }
}

// Called with lock_ held. The extra interval gives the last segment an end point: period 3 and
// length 4 give 15 slots, and the highest read is 9 + 3 = 12.
template <class Distribution>
void RandomTimeCurveImpl<Distribution>::rebuild_keyframes() const {
  const int period = period_;
  const std::size_t size = static_cast<std::size_t>(length_ + 1) * static_cast<std::size_t>(period);
  // With jitter a step may end on any slot, so each slot gets a value; without it, only multiples
  // of the period are read.
  const std::size_t step = period_jitter_ ? 1 : static_cast<std::size_t>(period);
  keyframes_.assign(size, 0.0f);
  Distribution values(min_.load(std::memory_order_relaxed), max_.load(std::memory_order_relaxed));
  std::lock_guard engine_guard(curve_engine_mutex);
  for (std::size_t index = 0; index < size; index += step) {
    if (index == 0 || index == size - 1)
      keyframes_[index] = base_;
    else
      keyframes_[index] = values(curve_engine);
  }
}

template <class Distribution>
float RandomTimeCurveImpl<Distribution>::get_next_value() const {
  // One distribution for every curve of this template type, so it is used only under
  // curve_engine_mutex.
  static std::uniform_real_distribution<float> period_jitter(0.0f, 1.0f);

  std::unique_lock guard(lock_);
  const int period = period_;
  const int length = length_;
  if (frame_counter_ == 0 || frame_counter_ >= length * period || keyframes_.empty()) {
    rebuild_keyframes();
    frame_counter_ = 0;
    keyframe_index_ = 0;
  }

  float j1 = 1.0f;
  float j2 = 1.0f;
  if (period_jitter_) {
    std::lock_guard engine_guard(curve_engine_mutex);
    j1 = period_jitter(curve_engine);
    j2 = period_jitter(curve_engine);
  }
  const int step = static_cast<int>(static_cast<float>(period) * j1);

  if (frame_counter_ != 0 && frame_counter_ % period == 0) keyframe_index_ += step;

  const float a = keyframes_[static_cast<std::size_t>(keyframe_index_)];
  const float b = keyframes_[static_cast<std::size_t>(keyframe_index_ + step)];
  // The step can truncate to 0, as period 4 with j1 = 0.2 does; a and b are then equal and the
  // period only keeps the division off zero.
  const float span = static_cast<float>(step == 0 ? period : step);
  // A shortened jitter step can leave the frame beyond the interval; never extrapolate.
  const float t = std::clamp(static_cast<float>(frame_counter_ - keyframe_index_) / span, 0.0f, 1.0f);
  ++frame_counter_;
  guard.unlock();

  return a + (b - a) * j2 * t;
}

// The member definitions live in this source file, so each distribution used needs an
// instantiation here.
template class RandomTimeCurveImpl<std::uniform_real_distribution<float>>;

RandomTimeCurve::RandomTimeCurve(float min, float max, float base, int period, int length, bool period_jitter,
                                 DistributionType)
    : impl_(std::make_shared<RandomTimeCurveImpl<std::uniform_real_distribution<float>>>(min, max, base, period,
                                                                                        length, period_jitter)) {}

float RandomTimeCurve::get_min() const { return impl_->get_min(); }
float RandomTimeCurve::get_max() const { return impl_->get_max(); }
void RandomTimeCurve::set(float min, float max, int period, int length, bool period_jitter) {
  impl_->set(min, max, period, length, period_jitter);
}
void RandomTimeCurve::set(float min, float max, int period, int length) { impl_->set(min, max, period, length); }
void RandomTimeCurve::set(float min, float max) { set(min, max, 1, 24); }
float RandomTimeCurve::get_next_value() const { return impl_->get_next_value(); }

}  // namespace morvanta
