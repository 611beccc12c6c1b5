#include "morvanta/gpu/lut/StreamSpaceTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "morvanta/gpu/lut/ColourFormulas.h"

using namespace morvanta;

namespace {

constexpr std::size_t n = 65;

struct Table {
    const char* name;
    const MRVT_LutParams& params;
    const float* data;
};

#define TABLE(space, dir) Table{#space "." #dir, ocio::space::dir::lut::params, ocio::space::dir::__lut__data__}

const Table tables[] = {
    TABLE(CineonLog, forward),         TABLE(CineonLog, inverse),   TABLE(CVLWGIntermediate, forward),
    TABLE(CVLWGIntermediate, inverse), TABLE(CVLWGRec709, forward), TABLE(CVLWGRec709, inverse),
    TABLE(KVX2020, forward),           TABLE(KVX2020, inverse),
};

using Rgb = std::array<float, 3>;

// Trilinear lookup as the stream transform samples: beyond the cube the edge cell goes on.
Rgb lookup(const float* data, Rgb c) {
    float f[3];
    std::size_t i0[3], i1[3];
    for (int k = 0; k < 3; ++k) {
        const float x = c[k] * float(n - 1);
        i0[k] = std::size_t(std::clamp(std::floor(x), 0.0f, float(n - 2)));
        i1[k] = i0[k] + 1;
        f[k] = x - float(i0[k]);
    }
    Rgb out{};
    for (int corner = 0; corner < 8; ++corner) {
        const std::size_t r = corner & 1 ? i1[0] : i0[0], g = corner & 2 ? i1[1] : i0[1], b = corner & 4 ? i1[2] : i0[2];
        const float w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
        const float* e = data + 4 * (r + n * g + n * n * b);
        for (int k = 0; k < 3; ++k) out[k] += w * e[k];
    }
    return out;
}

Rgb entry(const float* data, std::size_t r, std::size_t g, std::size_t b) {
    const float* e = data + 4 * (r + n * g + n * n * b);
    return {e[0], e[1], e[2]};
}


}  // namespace

TEST(StreamSpaceTables, DescriptorsPointAtThe65CubeTables) {
    for (const Table& t : tables) {
        EXPECT_TRUE(t.params.enabled) << t.name;
        EXPECT_EQ(t.params.size, 65u) << t.name;
        EXPECT_EQ(t.params.channels, 4u) << t.name;
        EXPECT_EQ(t.params.data, t.data) << t.name;
        for (std::size_t i = 0; i < n * n * n; ++i) ASSERT_EQ(t.data[4 * i + 3], 1.0f) << t.name << " entry " << i;
    }
    EXPECT_EQ(ocio::KVX2020::inverse::__lut__size__, 65u);
    EXPECT_EQ(ocio::KVX2020::inverse::__lut__channels__, 4u);
    EXPECT_EQ(sizeof(ocio::CineonLog::forward::__lut__data__), 4394000u);
}

// Published values: ACEScct (ACES S-2016-001) and Cineon printing density (685 white, 95
// black, 0.002 density per code, 0.6 gamma), and the working form's own definition.
struct Anchor {
    float linear, acescct, cineon, working;
};
constexpr Anchor anchors[] = {
    {0.0f, 0.0729055341958355f, 0.0928641251f, 0.0865169422f},
    {0.0078125f, 0.155251141552511f, 0.161616573f, 0.166666667f},
    {0.18f, 0.4135884024924423f, 0.457319613f, 0.418114934f},
    {1.0f, 0.5547945205479452f, 0.669599218f, 0.555555556f},
    {222.8609442f, 1.0f, 1.35679580f, 0.988888889f},
};

TEST(StreamSpaceTables, TablesMapThePublishedCodeValues) {
    for (const Anchor& a : anchors) {
        SCOPED_TRACE(a.linear);
        // ACEScct shares the working primaries: grey goes to grey, code to code.
        const Rgb w = lookup(ocio::KVX2020::inverse::__lut__data__, {a.acescct, a.acescct, a.acescct});
        for (float c : w) EXPECT_NEAR(c, a.working, 2e-6f);
        const Rgb back = lookup(ocio::KVX2020::forward::__lut__data__, {a.working, a.working, a.working});
        for (float c : back) EXPECT_NEAR(c, a.acescct, 2e-6f);
        const Rgb cin = lookup(ocio::CineonLog::forward::__lut__data__, {a.working, a.working, a.working});
        for (float c : cin) EXPECT_NEAR(c, a.cineon, 5e-4f);
    }
    // Channels are independent: a saturated AP1 colour keeps its zero channels exactly.
    const Rgb red = lookup(ocio::KVX2020::inverse::__lut__data__, {0.5547945f, 0.0729055f, 0.0729055f});
    EXPECT_NEAR(red[0], 0.5555556f, 2e-6f);
    EXPECT_NEAR(red[1], 0.0865169f, 2e-6f);
    EXPECT_NEAR(red[2], 0.0865169f, 2e-6f);
}

// The ACEScct and Cineon pairs are per-channel curves: one table then the other gives every
// code back. ACEScct and the working form are both log2 curves with the same linear toe, so
// their tables are straight lines and hold beyond the cube too.
TEST(StreamSpaceTables, PerChannelPairsPassEveryCodeThrough) {
    struct Pair {
        const char* name;
        const float* into;
        const float* back;
        int from, to;  // the codes tried, in 1/200
        float tolerance;
    } pairs[] = {
        {"KVX2020", ocio::KVX2020::inverse::__lut__data__, ocio::KVX2020::forward::__lut__data__, -40, 280, 1e-4f},
        {"CineonLog", ocio::CineonLog::inverse::__lut__data__, ocio::CineonLog::forward::__lut__data__, 0, 200, 2e-3f},
    };
    for (const Pair& p : pairs) {
        float worst = 0.0f;
        for (int i = p.from; i <= p.to; ++i)
            for (float other : {0.0f, 0.3f, 1.0f}) {
                const Rgb x = {float(i) / 200.0f, other, float(p.to - i + p.from) / 200.0f};
                const Rgb back = lookup(p.back, lookup(p.into, x));
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(back[k] - x[k]));
            }
        EXPECT_LE(worst, p.tolerance) << p.name;
    }
}

// Across a gamut change (CVL WG and AP1) one table then the other takes every grid colour back
// wherever the first table's result lies inside the second's cube. The error is measured in
// linear light, relative to the colour's brightest channel (at least 18% grey): a 65-point grid
// across a gamut change in log encodings cannot do much better for saturated highlights, where
// one channel is the small difference of two large ones.
TEST(StreamSpaceTables, EachTableOfAPairUndoesTheOther) {
    constexpr float tolerance = 1e-2f;
    struct Pair {
        const char* name;
        const float* first;
        const float* second;
        float (*decode)(float);  // of the first table's grid
        double min_covered;      // share of the cube whose first result lies inside the second's cube
    } pairs[] = {
        {"CVLWGIntermediate", ocio::CVLWGIntermediate::inverse::__lut__data__,
         ocio::CVLWGIntermediate::forward::__lut__data__, colour::intermediate_decode, 0.12},
        {"CVLWGRec709", ocio::CVLWGRec709::inverse::__lut__data__, ocio::CVLWGRec709::forward::__lut__data__,
         colour::rec709_decode, 0.45},
    };
    for (const Pair& p : pairs) {
        std::size_t covered = 0;
        float worst = 0.0f;
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t g = 0; g < n; ++g)
                for (std::size_t r = 0; r < n; ++r) {
                    const Rgb y = entry(p.first, r, g, b);
                    if (std::any_of(y.begin(), y.end(), [](float c) { return c < 0.0f || c > 1.0f; })) continue;
                    ++covered;
                    const Rgb back = lookup(p.second, y);
                    const Rgb x = {float(r) / 64, float(g) / 64, float(b) / 64};
                    const float scale = std::max({p.decode(x[0]), p.decode(x[1]), p.decode(x[2]), 0.18f});
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::fabs(p.decode(back[k]) - p.decode(x[k])) / scale);
                }
        EXPECT_GE(double(covered) / double(n * n * n), p.min_covered) << p.name << " " << double(covered) / double(n * n * n);
        EXPECT_LE(worst, tolerance) << p.name;
    }
}

// Along the neutral axis the tables are plain 1D curves and come back much closer.
TEST(StreamSpaceTables, NeutralRoundTripIsTight) {
    struct Pair {
        const char* name;
        const float* into;  // the stream into the working space
        const float* back;
    } pairs[] = {
        {"CineonLog", ocio::CineonLog::inverse::__lut__data__, ocio::CineonLog::forward::__lut__data__},
        {"KVX2020", ocio::KVX2020::inverse::__lut__data__, ocio::KVX2020::forward::__lut__data__},
        {"CVLWGIntermediate", ocio::CVLWGIntermediate::inverse::__lut__data__,
         ocio::CVLWGIntermediate::forward::__lut__data__},
        {"CVLWGRec709", ocio::CVLWGRec709::inverse::__lut__data__, ocio::CVLWGRec709::forward::__lut__data__},
    };
    for (const Pair& p : pairs)
        for (int i = 0; i <= 200; ++i) {
            const float v = float(i) / 200.0f;
            const Rgb y = lookup(p.into, {v, v, v});
            if (y[0] < 0.0f || y[0] > 1.0f) continue;
            const Rgb back = lookup(p.back, y);
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(back[k], v, 4e-3) << p.name << " at " << v;
        }
}
