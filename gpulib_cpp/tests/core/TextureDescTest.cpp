/*
 * Checks texture descriptions as lookup keys, through their hash and equality, and how a view port
 * is limited to the unit square. The hash may collide, so equality has to decide between
 * descriptions with the same sum.
 */
#include "morvanta/gpu/TextureHolder.h"

#include <gtest/gtest.h>

using morvanta::TextureDesc;

namespace {
TextureDesc desc(std::uint64_t w, std::uint64_t h, std::uint64_t d, TextureDesc::Type type) {
    TextureDesc t;
    t.width = w;
    t.height = h;
    t.depth = d;
    t.channels = 4;
    t.pixel_format = TextureDesc::rgba32f;
    t.type = type;
    t.mem_flags = 1;
    return t;
}
}  // namespace

TEST(GpuTextureDesc, HashIsADecimalFieldSum) {
    // The sum fits depth * 10^10 + width * 10^7 + height * 10^4: 10000000000 + 19200000000 +
    // 10800000 = 29210800000, and the smaller fields add the last 1114.
    EXPECT_EQ(desc(1920, 1080, 1, TextureDesc::type_2d).get_hash(), 29210801114ull);
    EXPECT_EQ(desc(65, 65, 65, TextureDesc::type_3d).get_hash(), 650650652114ull);
    // Not collision-free: width 1 with height 1000 meets width 2 with height 0.
    EXPECT_EQ(desc(1, 1000, 1, TextureDesc::type_2d).get_hash(),
              desc(2, 0, 1, TextureDesc::type_2d).get_hash());
    // Negative flags scale in 32 bits and widen without sign.
    TextureDesc neg = desc(0, 0, 0, TextureDesc::type_1d);
    neg.channels = 0;
    neg.pixel_format = TextureDesc::rgba16f;
    neg.mem_flags = -1;
    // The result is 4294967286, not the 64-bit pattern of -10.
    EXPECT_EQ(neg.get_hash(), static_cast<std::uint64_t>(static_cast<std::uint32_t>(-10)));
}

TEST(GpuTextureDesc, EqualityIgnoresTheLabel) {
    TextureDesc a = desc(16, 8, 1, TextureDesc::type_2d);
    TextureDesc b = a;
    b.label = "ping";
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.get_hash(), b.get_hash());
    b.mem_flags = 2;
    EXPECT_TRUE(a != b);
    TextureDesc c = a;
    c.pixel_format = TextureDesc::rgba16f;
    EXPECT_NE(a, c);
}

TEST(GpuViewPortHolder, ClampsOriginAndCutsSize) {
    const morvanta::ViewPortHolder v({-0.5f, 1.5f}, {2.0f, 2.0f}, {100.0f, 50.0f}, {200.0f, 80.0f});
    // The origin is clamped to 0..1 first, then the size is cut to what remains: 1 - 0 = 1 in
    // width and 1 - 1 = 0 in height. The source and original sizes pass through unchanged.
    EXPECT_EQ(v.get_origin().x, 0.0f);
    EXPECT_EQ(v.get_origin().y, 1.0f);
    EXPECT_EQ(v.get_size().width, 1.0f);
    EXPECT_EQ(v.get_size().height, 0.0f);
    EXPECT_EQ(v.get_source_size().width, 100.0f);
    EXPECT_EQ(v.get_original_size().height, 80.0f);

    const auto inside = morvanta::ViewPortHolder::Make({0.25f, 0.5f}, {0.5f, 0.25f}, {}, {});
    EXPECT_EQ(inside->get_size().width, 0.5f);
    EXPECT_EQ(inside->get_size().height, 0.25f);
}
