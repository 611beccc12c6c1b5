// The working form's arithmetic on the CPU: the inline exp2, log2 and power that every row
// routine vectorises against the C library in double precision, with their edge cases, and
// the KVX decode and encode against their formulas on both sides of the break.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morvanta/kernels/device.h"
#include "morvanta/kernels/working_space.h"

namespace {

namespace working = morvanta::kernels::working;

// Every 1/4096 of the range, plus the integers and half-integers where the reduction turns.
template <class Fn>
void sweep(double from, double to, Fn&& fn) {
  for (double x = from; x < to; x += 1.0 / 4096) fn(float(x));
  for (double x = std::ceil(from); x < to; x += 0.5)
    for (const float y : {float(x), std::nextafter(float(x), -1e30f), std::nextafter(float(x), 1e30f)})
      if (y >= from && y < to) fn(y);
}

TEST(WorkingFormArithmetic, Exp2FollowsTheLibrary) {
  double worst = 0;
  sweep(-126.0, 127.0, [&](float x) { worst = std::max(worst, std::fabs(working::exp2_of(x) / std::exp2(double(x)) - 1)); });
  EXPECT_LT(worst, 3e-7);
  // The top of the range, where the exponent stops at 127.
  for (float x : {127.0f, 127.5f, 127.9f, 127.99f}) EXPECT_NEAR(working::exp2_of(x) / std::exp2(double(x)), 1.0, 6e-6) << x;
  EXPECT_EQ(working::exp2_of(0.0f), 1.0f);
  EXPECT_EQ(working::exp2_of(8.0f), 256.0f);
  EXPECT_EQ(working::exp2_of(-127.0f), 0.0f);
  EXPECT_EQ(working::exp2_of(128.0f), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(working::exp2_of(std::numeric_limits<float>::quiet_NaN())));
}

TEST(WorkingFormArithmetic, Log2AndPowerFollowTheLibrary) {
  double worst = 0;
  sweep(-40.0, 40.0, [&](float e) {
    const float x = std::exp2(e);
    worst = std::max(worst, std::fabs(working::log2_of(x) - std::log2(double(x))) / std::max(1.0, std::fabs(double(e))));
  });
  EXPECT_LT(worst, 3e-7);
  EXPECT_EQ(working::log2_of(1.0f), 0.0f);
  EXPECT_NEAR(working::log2_of(1e-40f), std::log2(double(1e-40f)), 1e-5);  // subnormal
  EXPECT_EQ(working::log2_of(0.0f), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(working::log2_of(-1.0f)));
  for (const auto& [a, b] : {std::pair{0.18f, 0.45f}, {2.5f, 1.0f / 0.45f}, {1e-3f, 2.2f}, {100.0f, 0.5f}})
    EXPECT_NEAR(working::pow_of(a, b) / std::pow(double(a), double(b)), 1.0, 1e-6) << a << "^" << b;
}

TEST(WorkingFormArithmetic, DecodeAndEncodeAreTheKvxFormula) {
  // V = (log2 L + 10) / 18 above the break, the tangent line below it; codes above the float
  // range's light decode to 2^127, NaN to NaN.
  for (double v = -0.5; v <= 1.5; v += 1.0 / 1024) {
    const double expected = v > 1.0 / 6 ? std::exp2(18 * v - 10) : (v - working::kvx_offset) / working::kvx_slope;
    EXPECT_NEAR(working::code_to_linear(float(v)), expected, 4e-7 * std::max(1.0, std::fabs(expected))) << v;
  }
  EXPECT_EQ(working::code_to_linear(1.0f), 256.0f);
  EXPECT_TRUE(std::isnan(working::code_to_linear(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(working::code_to_linear(100.0f), std::exp2(127.0f));
  EXPECT_EQ(working::code_to_linear(std::numeric_limits<float>::infinity()), std::exp2(127.0f));
  EXPECT_EQ(working::code_to_linear(-std::numeric_limits<float>::infinity()), -std::numeric_limits<float>::infinity());

  // And back: the encode of light from -0.01 to 2^40, NaN and infinity kept.
  for (double e = -40; e <= 40; e += 1.0 / 256)
    for (const double l : {std::exp2(e), -std::exp2(e) * 1e-2}) {
      const double expected = l > working::kvx_break ? (std::log2(l) + 10) / 18 : working::kvx_slope * l + working::kvx_offset;
      EXPECT_NEAR(working::linear_to_code(float(l)), expected, 2e-7 * std::max(1.0, std::fabs(expected))) << l;
    }
  EXPECT_NEAR(working::linear_to_code(1.0f), 10.0 / 18, 1e-7);
  EXPECT_EQ(working::linear_to_code(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(working::linear_to_code(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
