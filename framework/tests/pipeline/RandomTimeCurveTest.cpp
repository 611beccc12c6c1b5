/*
 * Checks random curves that yield one value per frame: they start at a base, run linearly between
 * random keyframes spaced by the period, and get new keyframes after period times length frames.
 * The curves draw from one shared engine, so a test that compares two runs reseeds it before each.
 * The last test covers the seed source, which must still deliver values when its device cannot be
 * opened.
 */
#include "morvanta/processor/RandomTimeCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "morvanta/processor/RandomSeed.h"

namespace morvanta {
namespace {

std::vector<float> take(const RandomTimeCurveProtocol& curve, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(curve.get_next_value());
  return values;
}

class RandomTimeCurveTest : public ::testing::Test {
 protected:
  // The engine outlives a test, so without this the draws would depend on which tests ran before.
  void SetUp() override { detail::reseed_curve_engine_for_testing(1234u); }
};

TEST_F(RandomTimeCurveTest, StartsAtBaseAndStepsThroughKeyframesWithPeriodOne) {
  RandomTimeCurve curve(-1.0f, 1.0f, 0.25f, 1, 24, false);
  const auto values = take(curve, 49);
  EXPECT_EQ(values[0], 0.25f);
  for (int i = 1; i < 24; ++i) {
    EXPECT_GE(values[i], -1.0f);
    EXPECT_LT(values[i], 1.0f);
  }
  // After 24 frames new keyframes are drawn, again from the base value.
  EXPECT_EQ(values[24], 0.25f);
  EXPECT_EQ(values[48], 0.25f);
  EXPECT_NE(std::vector<float>(values.begin() + 1, values.begin() + 24),
            std::vector<float>(values.begin() + 25, values.begin() + 48));
}

TEST_F(RandomTimeCurveTest, InterpolatesLinearlyBetweenKeyframes) {
  // Four frames per interval and three intervals give 12 frames, so frames 4 and 8 sit on the
  // first two drawn keyframes. The base 0 lies outside the drawn range and is used as given: frame
  // 2 is k1 * 2 / 4.
  RandomTimeCurve curve(2.0f, 3.0f, 0.0f, 4, 3, false);
  const auto v = take(curve, 12);
  const float k1 = v[4];
  EXPECT_GE(k1, 2.0f);
  for (int f = 0; f < 4; ++f) EXPECT_NEAR(v[f], k1 * f / 4.0f, 1e-5f) << f;
  const float k2 = v[8];
  for (int f = 4; f < 8; ++f) EXPECT_NEAR(v[f], k1 + (k2 - k1) * (f - 4) / 4.0f, 1e-5f) << f;
}

TEST_F(RandomTimeCurveTest, PeriodsBelowTwoBehaveAsOne) {
  std::vector<std::vector<float>> runs;
  for (int period : {1, 0, -5}) {
    detail::reseed_curve_engine_for_testing(99u);
    RandomTimeCurve curve(-1.0f, 1.0f, 0.0f, period, 5, false);
    runs.push_back(take(curve, 12));
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);

  detail::reseed_curve_engine_for_testing(99u);
  // Built with period 7 and then set to -2, the curve must match one built with period 1, so
  // construction must not use up draws that shift the later ones.
  RandomTimeCurve reset(-1.0f, 1.0f, 0.0f, 7, 5, false);
  reset.set(-1.0f, 1.0f, -2, 5);
  EXPECT_EQ(take(reset, 12), runs[0]);
}

TEST_F(RandomTimeCurveTest, UnchangedParametersKeepThePhase) {
  detail::reseed_curve_engine_for_testing(7u);
  RandomTimeCurve plain(-0.5f, 0.5f, 0.0f, 3, 6, false);
  const auto expected = take(plain, 30);

  detail::reseed_curve_engine_for_testing(7u);
  RandomTimeCurve touched(-0.5f, 0.5f, 0.0f, 3, 6, false);
  std::vector<float> values;
  // 30 frames pass the 3 * 6 = 18 frames of one keyframe set, so the comparison also covers a
  // redraw.
  for (int i = 0; i < 30; ++i) {
    touched.set(-0.5f, 0.5f, 3, 6, false);
    values.push_back(touched.get_next_value());
  }
  EXPECT_EQ(values, expected);
}

TEST_F(RandomTimeCurveTest, AParameterChangeRestartsFromTheBase) {
  struct Change {
    const char* what;
    float min, max;
    int period, length;
    bool jitter;
  };
  const Change changes[] = {
      {"length alone", -0.5f, 0.5f, 3, 7, false}, {"period", -0.5f, 0.5f, 4, 6, false},
      {"bounds", -0.25f, 0.5f, 3, 6, false},     {"jitter", -0.5f, 0.5f, 3, 6, true},
  };
  for (const auto& c : changes) {
    RandomTimeCurve curve(-0.5f, 0.5f, 0.125f, 3, 6, false);
    // Moves the phase off the start, so that reading the base afterwards proves a restart.
    take(curve, 5);
    curve.set(c.min, c.max, c.period, c.length, c.jitter);
    EXPECT_EQ(curve.get_next_value(), 0.125f) << c.what;
    EXPECT_EQ(curve.get_min(), c.min) << c.what;
    EXPECT_EQ(curve.get_max(), c.max) << c.what;
  }
}

TEST_F(RandomTimeCurveTest, JitteredValuesStayBetweenTheirKeyframes) {
  // A jitter step shorter than the period must not push the interpolation past its keyframe.
  RandomTimeCurve curve(-0.5f, 1.3f, 1.0f, 8, 12, true);
  for (float v : take(curve, 5000)) {
    EXPECT_GE(v, -0.5f);
    EXPECT_LE(v, 1.3f);
  }
}

TEST_F(RandomTimeCurveTest, ShortLengthsStillYieldValues) {
  for (int length : {0, -3}) {
    RandomTimeCurve curve(-1.0f, 1.0f, 0.5f, 2, length, false);
    const auto v = take(curve, 6);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[2], 0.5f);  // one interval of two frames, then new keyframes
    for (float x : v) EXPECT_TRUE(x >= -1.0f && x <= 1.0f);
  }
}

TEST_F(RandomTimeCurveTest, CurvesOfSeveralThreadsShareTheEngine) {
  // Instances render on their own threads; every draw goes through the one engine's lock
  // (the thread sanitizer build checks that no two draws overlap).
  std::vector<std::thread> threads;
  // Workers count violations, and the main thread checks the sum after the joins.
  std::atomic<int> outside{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&outside, t] {
      RandomTimeCurve a(-1.0f, 1.0f, 0.0f, 3, 8, true), b(0.0f, 2.0f, 1.0f, 1 + t, 5, false);
      for (int i = 0; i < 2000; ++i) {
        const float x = a.get_next_value(), y = b.get_next_value();
        if (x < -1.0f || x > 1.0f || y < 0.0f || y > 2.0f) ++outside;
        // The length becomes 6, 7 and 5 at i = 100, 200 and 300, so b restarts while other threads
        // draw.
        if (i % 100 == 0) b.set(0.0f, 2.0f, 1 + t, 5 + i % 3);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(outside.load(), 0);
}

TEST(RandomSeedSourceTest, MissingDeviceFallsBackToClockSeeds) {
  RandomSeedSource broken("no-such-random-device", "test");
  EXPECT_FALSE(broken.has_device());
  const auto a = broken.next();
  // Two calls right after each other must differ even without a device.
  const auto b = broken.next();
  EXPECT_NE(a, b);

  RandomSeedSource working("default", "test");
  EXPECT_TRUE(working.has_device());
}

}  // namespace
}  // namespace morvanta
