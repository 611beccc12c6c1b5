/*
 * Computes filter weights on the CPU: full and one-sided Gaussians, box widths that stand in for a
 * Gaussian, and a resampling kernel. The functions share no state and write into vectors owned by
 * the caller. Inputs without a finite support give no weights instead of an error, so callers must
 * expect empty results.
 */
#include "morvanta/gpu/KernelMath.h"

#include <cfloat>
#include <cmath>

namespace morvanta::math {

void make_gaussian_kernel(std::vector<float>& weights, std::uint64_t size, float sigma) {
    weights.resize(size);
    if (static_cast<std::int32_t>(size) <= 0) return;
    // An odd size is symmetric about the centre; an even one has an extra weight on the left, size
    // 4 covering offsets -2 to 1. Size 3 with sigma 1 gives about 0.274, 0.452, 0.274.
    const std::int64_t centre = static_cast<std::int64_t>(size / 2);
    float sum = 0.0f;
    for (std::uint64_t i = 0; i < size; ++i) {
        const float e = static_cast<float>(static_cast<std::int64_t>(i) - centre) / sigma;
        weights[i] = std::exp(-0.5f * e * e);
        sum += weights[i];
    }
    for (auto& w : weights) w /= sum;
}

void make_gaussian_kernel(std::pair<std::vector<float>, std::vector<float>>& result, float sigma,
                          float epsilon, std::int32_t max_size) {
    auto& weights = result.first;
    auto& tails = result.second;
    // The distance at which the Gaussian falls to epsilon. Sigma 2 and epsilon 0.01 give 6.07,
    // rounded up to 7, so n is 8 with the centre at index 0. An epsilon of 0 makes the reach
    // infinite and one above 1 makes it NaN; both leave the two vectors empty.
    const float reach = std::ceil(std::sqrt(-2.0f * std::log(epsilon)) * sigma);
    // A NaN or out-of-range reach would make the integer conversion undefined: no weights then.
    const std::int32_t n =
        (std::isfinite(reach) && reach < 1e6f) ? static_cast<std::int32_t>(reach) + 1 : 0;
    const std::int32_t cap = max_size >= 17 ? max_size : 16;
    const std::int32_t length = n <= 0 ? 0 : (n <= cap ? n : cap);
    weights.resize(static_cast<std::size_t>(length));
    tails.resize(static_cast<std::size_t>(length));
    if (n <= 0) return;

    for (std::int32_t i = 0; i < length; ++i) {
        const double di = i;
        weights[i] = static_cast<float>(std::exp(-0.5 * di * di / sigma / sigma));
    }

    // Smooth the cut: from where sqrt(weight) stops falling faster than linearly, let the
    // square root of the tail go linearly to zero at index `length`.
    if (n < cap && n >= 4) {
        const std::int32_t half = length / 2;
        std::int32_t j = length;
        std::int32_t k = 1;
        float previous = FLT_MAX;
        for (;;) {
            if (j <= half) {
                j = half;
                break;
            }
            // Slope of the line from zero at index `length` to the square root of this weight. The
            // walk goes inwards while the slope falls. With the 8 weights of sigma 2 it is 0.047
            // at index 7 and 0.053 at index 6, so it stops at once and no weight changes.
            const float ratio = std::sqrt(weights[j - 1]) / static_cast<float>(k);
            --j;
            ++k;
            if (!(previous > ratio)) break;
            previous = ratio;
        }
        const float v = previous;
        for (std::int32_t i = j + 2; i < length; ++i) {
            const float d = static_cast<float>(length - i);
            weights[i] = d * d * v * v;
        }
    }

    float sum;
    if (n < cap) {
        float side = 0.0f;
        // The weights hold one side only, so all but the centre count twice.
        for (std::int32_t i = 1; i < length; ++i) side += weights[i];
        sum = weights[0] + 2.0f * side;
    } else {
        sum = sigma * 2.5066283f;  // area of the untruncated Gaussian
    }
    // Half the total plus half the centre weight: once weight 0 is taken off, tails[i] is the
    // share lying beyond index i on one side. If the length was capped, it includes the part that
    // was cut off.
    float c = 0.5f + 0.5f * weights[0] / sum;
    for (std::int32_t i = 0; i < length; ++i) {
        weights[i] /= sum;
        c -= weights[i];
        tails[i] = c;
    }
}

void make_gaussian_boxes(std::vector<float>& boxes, float sigma, std::uint64_t count) {
    if (count == 0) return;
    const float n = static_cast<float>(count);
    const float s = 12.0f * sigma * sigma;
    // A box of width w has variance (w * w - 1) / 12; this is the width at which `count` equal
    // boxes add up to sigma squared.
    const float ideal = std::floor(std::sqrt(s / n + 1.0f));
    if (!std::isfinite(ideal) || ideal > 1e6f) return;
    const std::int32_t d = static_cast<std::int32_t>(ideal);
    const std::int32_t lower = (d % 2 != 0) ? d : d - 1;
    const std::int32_t upper = lower + 2;
    const float fl = static_cast<float>(lower);
    // Number of boxes that take the lower odd width. Sigma 2 with 4 boxes gives an ideal width of
    // 3 and m = 3, so 3, 3, 3, 5, whose variances add up to exactly 4. The widths are appended:
    // what `boxes` held before stays.
    const float m =
        std::round((s - n * fl * fl - 4.0f * n * fl - 3.0f * n) / (-4.0f * fl - 4.0f));
    for (std::uint64_t i = 0; i < count; ++i)
        boxes.push_back(static_cast<float>(i) < m ? fl : static_cast<float>(upper));
}

void magic_resampler(float scale, std::vector<float>& weights) {
    weights.clear();
    if (scale == 0.0f) {
        weights.push_back(1.0f);
        return;
    }
    const float reach = std::ceil(1.5f * scale);
    // A scale without a finite kernel support makes no weights.
    if (!std::isfinite(reach) || std::fabs(reach) > 1e7f) return;
    std::int32_t a = static_cast<std::int32_t>(reach);
    if (a < 5) a = 4;
    const std::int32_t b = static_cast<std::int32_t>(std::ceil(static_cast<float>(a) * 0.5f));
    // h comes out odd in both cases. Scale 1 gives a = 4, b = 2 and h = 7, so 15 weights, of which
    // only the middle three are not zero.
    const std::int32_t h = (b % 2 != 0) ? b + 4 : b + 5;
    weights.reserve(static_cast<std::size_t>(2 * h + 1));
    float sum = 0.0f;
    for (std::int32_t i = -h; i <= h; ++i) {
        const float t = static_cast<float>(i) / scale;
        float w;
        if (t <= -1.5f)
            w = 0.0f;
        else if (t < -0.5f)
            w = (t + 1.5f) * (t + 1.5f) * 0.5f;
        else if (t <= 0.5f)
            w = 1.3333334f - t * t;
        else if (t < 1.5f)
            w = (t - 1.5f) * (t - 1.5f) * 0.5f;
        else
            w = 0.0f;
        weights.push_back(w);
        sum += w;
    }
    for (auto& w : weights) w /= sum;
}

}  // namespace morvanta::math
