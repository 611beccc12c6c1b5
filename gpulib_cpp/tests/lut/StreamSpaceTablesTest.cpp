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

// Trilinear lookup with the coordinate clamped to the cube, as the stream transform samples.
Rgb lookup(const float* data, Rgb c) {
    float f[3];
    std::size_t i0[3], i1[3];
    for (int k = 0; k < 3; ++k) {
        const float x = std::clamp(c[k], 0.0f, 1.0f) * float(n - 1);
        i0[k] = std::min<std::size_t>(std::size_t(x), n - 2);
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

Rgb apply(const colour::Matrix3& m, Rgb v) {
    Rgb r{};
    for (int i = 0; i < 3; ++i) r[i] = float(m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]);
    return r;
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

TEST(StreamSpaceTables, EntriesSampleTheFormulasRedFastest) {
    using namespace colour;
    const auto v = [](std::size_t i) { return float(i) / 64.0f; };
    // Inverse tables lead into the working space. Cineon keeps the primaries: each channel
    // follows its own grid index.
    for (auto [r, g, b] : {std::array<std::size_t, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {64, 64, 64}, {10, 33, 57}}) {
        const Rgb e = entry(ocio::CineonLog::inverse::__lut__data__, r, g, b);
        EXPECT_NEAR(e[0], kvx_encode(cineon_decode(v(r))), 1e-6);
        EXPECT_NEAR(e[1], kvx_encode(cineon_decode(v(g))), 1e-6);
        EXPECT_NEAR(e[2], kvx_encode(cineon_decode(v(b))), 1e-6);
    }
    // ACEScct into the working space; the forward table goes back.
    const auto m = ap1_to_rec2020();
    for (auto [r, g, b] : {std::array<std::size_t, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {64, 64, 64}, {40, 7, 21}}) {
        const Rgb lin = apply(m, {acescct_decode(v(r)), acescct_decode(v(g)), acescct_decode(v(b))});
        const Rgb e = entry(ocio::KVX2020::inverse::__lut__data__, r, g, b);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[k], kvx_encode(lin[k]), 1e-5) << r << " " << g << " " << b;
        const Rgb back = apply(inverse(m), {kvx_decode(v(r)), kvx_decode(v(g)), kvx_decode(v(b))});
        const Rgb f = entry(ocio::KVX2020::forward::__lut__data__, r, g, b);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], acescct_encode(back[k]), 1e-5) << r << " " << g << " " << b;
    }
    // Grey stays grey through a gamut change (white maps to white); 18% grey lands at 0.397.
    const Rgb grey = entry(ocio::CVLWGIntermediate::inverse::__lut__data__, 30, 30, 30);
    EXPECT_NEAR(grey[0], grey[1], 1e-5);
    EXPECT_NEAR(grey[1], grey[2], 1e-5);
    EXPECT_NEAR(grey[0], kvx_encode(intermediate_decode(v(30))), 1e-5);
    EXPECT_NEAR(kvx_encode(0.18f), 0.320f, 1e-3);
    EXPECT_NEAR(kvx_decode(kvx_encode(-0.01f)), -0.01f, 1e-6);
}

// One table then the other takes every grid colour back, wherever the first table's result lies
// inside the second's cube (for Cineon into the working space the whole cube; elsewhere the
// colours that leave the other gamut or range, beyond Rec.2020 for ACEScct, are lost). The error is
// measured in linear light, relative to the colour's brightest channel (at least 18% grey): a
// 65-point grid across a gamut change in log encodings cannot do much better for saturated
// highlights, where one channel is the small difference of two large ones.
TEST(StreamSpaceTables, EachTableOfAPairUndoesTheOther) {
    constexpr float tolerance = 1e-2f;
    struct Pair {
        const char* name;
        const float* first;
        const float* second;
        float (*decode)(float);  // of the first table's grid
        double min_covered;      // share of the cube whose first result lies inside the second's cube
    } pairs[] = {
        {"CineonLog", ocio::CineonLog::inverse::__lut__data__, ocio::CineonLog::forward::__lut__data__,
         colour::cineon_decode, 1.0},
        {"KVX2020", ocio::KVX2020::inverse::__lut__data__, ocio::KVX2020::forward::__lut__data__,
         colour::acescct_decode, 0.35},
        {"CVLWGIntermediate", ocio::CVLWGIntermediate::inverse::__lut__data__,
         ocio::CVLWGIntermediate::forward::__lut__data__, colour::intermediate_decode, 0.12},
        {"CVLWGRec709", ocio::CVLWGRec709::inverse::__lut__data__, ocio::CVLWGRec709::forward::__lut__data__,
         colour::rec709_decode, 0.45},
        {"CineonLog from the working space", ocio::CineonLog::forward::__lut__data__,
         ocio::CineonLog::inverse::__lut__data__, colour::kvx_decode, 0.3},
        {"KVX2020 from the working space", ocio::KVX2020::forward::__lut__data__, ocio::KVX2020::inverse::__lut__data__,
         colour::kvx_decode, 0.99},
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
        EXPECT_GE(double(covered) / double(n * n * n), p.min_covered) << p.name;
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
