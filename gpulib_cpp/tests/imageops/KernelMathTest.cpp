/*
 * Checks the weight tables behind the blurs and resampling, using plain float vectors and no GPU
 * queue. Results are compared with literal values, with the Gaussian formula, or with properties
 * such as unit sum and symmetry. The functions write into a vector or pair owned by the caller,
 * and the tests reuse these between calls on purpose: the Gaussian and resampler tables replace
 * the old contents, while the box widths are appended to them.
 */
#include "morvanta/gpu/KernelMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace morvanta::math;

namespace {

// A size mismatch returns from this helper before the loop can read past the end of got, but the
// calling test goes on. A tolerance of zero demands exact equality.
void expect_weights(const std::vector<float>& got, const std::vector<float>& want, float tol = 1e-6f) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "index " << i;
}

float sum(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0f); }

}  // namespace

TEST(GaussianKernel, FixedLengthWeightTables) {
    std::vector<float> w;
    make_gaussian_kernel(w, 5, 1.0f);
    expect_weights(w, {0.054489f, 0.244201f, 0.402620f, 0.244201f, 0.054489f});
    // Even sizes put the centre at size/2: one more weight on the left.
    make_gaussian_kernel(w, 4, 1.0f);
    // The distances are -2, -1, 0 and 1, so the sum is 0.1353 + 0.6065 + 1 + 0.6065 = 2.3484 and
    // the centre weight 1 / 2.3484 = 0.4258.
    expect_weights(w, {0.057629f, 0.258274f, 0.425822f, 0.258274f});
    make_gaussian_kernel(w, 0, 1.0f);
    EXPECT_TRUE(w.empty());
    // A zero sigma still gives the requested length, but not finite weights: callers need a
    // positive sigma.
    make_gaussian_kernel(w, 3, 0.0f);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_FALSE(std::isfinite(w[0]));
}

TEST(GaussianKernel, HalfKernelTailsAreOneSidedMass) {
    std::pair<std::vector<float>, std::vector<float>> r;
    make_gaussian_kernel(r, 3.0f, 0.01f, 32);
    // n = ceil(sqrt(-2 ln 0.01) * 3) + 1 = 11 weights, not capped.
    ASSERT_EQ(r.first.size(), 11u);
    ASSERT_EQ(r.second.size(), 11u);
    const auto& w = r.first;
    // The symmetric kernel sums to one.
    EXPECT_NEAR(w[0] + 2.0f * std::accumulate(w.begin() + 1, w.end(), 0.0f), 1.0f, 1e-6f);
    for (size_t i = 0; i < w.size(); ++i) {
        float beyond = 0.0f;
        for (size_t j = i + 1; j < w.size(); ++j) beyond += w[j];
        EXPECT_NEAR(r.second[i], beyond, 1e-6f) << i;
    }
    EXPECT_NEAR(r.second.back(), 0.0f, 1e-6f);
    // The smoothed tail: the square root of the last weight lies on the line through
    // sqrt(w[9]) that reaches zero at index 11; the weights before it are the Gaussian's.
    EXPECT_NEAR(std::sqrt(w[9]) / std::sqrt(w[10]), 2.0f, 1e-5f);
    // Dividing by w[0] cancels the normalisation, leaving exp(-4.5), about 0.0111, for index 9 at
    // sigma 3.
    EXPECT_NEAR(w[9] / w[0], std::exp(-0.5 * 81.0 / 9.0), 1e-6);
}

TEST(GaussianKernel, HalfKernelCappedUsesUntruncatedArea) {
    std::pair<std::vector<float>, std::vector<float>> r;
    const float sigma = 10.0f;
    make_gaussian_kernel(r, sigma, 0.001f, 8);  // below 17: capped at 16
    ASSERT_EQ(r.first.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        const double raw = std::exp(-0.5 * double(i) * double(i) / sigma / sigma);
        EXPECT_NEAR(r.first[i], raw / (sigma * 2.5066283), 1e-7) << i;
    }
    EXPECT_GT(r.second.back(), 0.05f);  // the mass beyond the cap stays in the tails
    // Without a cap the length would be ceil(3.717 * 10) + 1 = 39. A cap of 20 is above the
    // minimum and is used as it is.
    make_gaussian_kernel(r, sigma, 0.001f, 20);
    EXPECT_EQ(r.first.size(), 20u);
}

TEST(GaussianBoxes, WidthTablesAndAppend) {
    std::vector<float> boxes;
    // The ideal equal width is sqrt(12 * 4 / 3 + 1) = 4.12, between the odd widths 3 and 5. The
    // quotient 1.5 rounds to two boxes of 3, leaving one of 5.
    make_gaussian_boxes(boxes, 2.0f, 3);
    expect_weights(boxes, {3, 3, 5}, 0.0f);
    boxes.clear();
    make_gaussian_boxes(boxes, 1.0f, 4);  // quotient 2.5 rounds away from zero
    expect_weights(boxes, {1, 1, 1, 3}, 0.0f);
    make_gaussian_boxes(boxes, 2.0f, 3);
    expect_weights(boxes, {1, 1, 1, 3, 3, 3, 5}, 0.0f);
    make_gaussian_boxes(boxes, 2.0f, 0);
    EXPECT_EQ(boxes.size(), 7u);
}

TEST(MagicResampler, WeightTables) {
    std::vector<float> w;
    magic_resampler(0.0f, w);
    expect_weights(w, {1.0f}, 0.0f);

    magic_resampler(1.0f, w);
    ASSERT_EQ(w.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        if (i < 6 || i > 8) {
            EXPECT_EQ(w[i], 0.0f) << i;
        }
    }
    EXPECT_NEAR(w[6], 0.078947f, 1e-6f);
    EXPECT_NEAR(w[7], 0.842105f, 1e-6f);
    EXPECT_NEAR(w[8], 0.078947f, 1e-6f);

    magic_resampler(2.0f, w);
    ASSERT_EQ(w.size(), 15u);
    expect_weights(std::vector<float>(w.begin() + 5, w.begin() + 10),
                   {0.033333f, 0.288889f, 0.355556f, 0.288889f, 0.033333f});
    EXPECT_NEAR(sum(w), 1.0f, 1e-6f);
}

TEST(MagicResampler, CountsGrowWithScale) {
    struct Case {
        float scale;
        size_t count;
    };
    for (const Case c : {Case{0.5f, 15}, Case{3.0f, 15}, Case{4.0f, 15}, Case{10.0f, 27},
                         Case{20.0f, 39}}) {
        std::vector<float> w;
        magic_resampler(c.scale, w);
        EXPECT_EQ(w.size(), c.count) << c.scale;
        EXPECT_NEAR(sum(w), 1.0f, 1e-5f) << c.scale;
        for (size_t i = 0; i < w.size(); ++i) EXPECT_FLOAT_EQ(w[i], w[w.size() - 1 - i]);
    }
    // Old values go in first, so that an empty result shows the vector was cleared.
    std::vector<float> w{1, 2, 3};
    magic_resampler(std::nanf(""), w);
    EXPECT_TRUE(w.empty());
}
