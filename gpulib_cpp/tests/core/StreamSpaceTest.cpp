/*
 * Checks the default values of a stream space record, how it copies and moves, and the byte block
 * the command encoder makes of it. The layout test gives the fields distinct values, encodes the
 * record and reads the block at fixed offsets, so a field that changes size or place is noticed.
 */
#include "morvanta/gpu/CommandEncoder.h"
#include "morvanta/gpu/StreamSpace.h"

#include <gtest/gtest.h>

#include <cstring>

using morvanta::StreamSpace;

TEST(GpuStreamSpace, DefaultRecord) {
    const StreamSpace s;
    EXPECT_EQ(s.type, 0);
    EXPECT_FALSE(s.expandable);
    EXPECT_TRUE(s.transform_func.is_identity);
    EXPECT_TRUE(s.transform_lut.is_identity);
    EXPECT_TRUE(arma::approx_equal(s.transform_func.forward_matrix, arma::fmat44(arma::fill::eye),
                                   "absdiff", 0.0f));
    EXPECT_TRUE(arma::approx_equal(s.transform_func.inverse_matrix, arma::fmat44(arma::fill::eye),
                                   "absdiff", 0.0f));
    EXPECT_FALSE(s.transform_func.transfer_params_a.enabled);
    for (float v : s.transform_func.transfer_params_b.values) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(s.id, "rec_709_g22");
    EXPECT_EQ(s.name, "Rec.709");
    for (const MRVT_LutParams* lut : {&s.transform_lut.forward, &s.transform_lut.inverse}) {
        EXPECT_FALSE(lut->enabled);
        EXPECT_EQ(lut->size, 1u);
        EXPECT_EQ(lut->channels, 4u);
        // The default table is not null: one entry of four channels, which gives the four zeros
        // read below.
        ASSERT_NE(lut->data, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(lut->data[i], 0.0f);
    }
}

TEST(GpuStreamSpace, MoveAssignmentMovesTextsAndCopiesTheRest) {
    StreamSpace a;
    a.id = "custom_space";
    a.name = "Custom";
    a.type = morvanta::MRVT_StreamSpace_Type_Camera;
    a.transform_func.forward_matrix(1, 0) = 5.0f;
    const float table[4] = {1, 2, 3, 4};
    a.transform_lut.forward.data = table;

    StreamSpace b;
    b = std::move(a);
    EXPECT_EQ(b.id, "custom_space");
    EXPECT_EQ(b.name, "Custom");
    // The standard leaves a moved-from string unspecified; this test asks for more, that both
    // texts end up empty.
    EXPECT_TRUE(a.id.empty());
    EXPECT_TRUE(a.name.empty());
    EXPECT_EQ(b.type, 30);
    EXPECT_EQ(b.transform_func.forward_matrix(1, 0), 5.0f);
    EXPECT_EQ(a.transform_func.forward_matrix(1, 0), 5.0f);
    // Only the pointer is copied. Both records now refer to the same floats, so the table has to
    // outlive them.
    EXPECT_EQ(b.transform_lut.forward.data, table);

    StreamSpace& self = b;
    // A move onto itself must keep the texts, although a move from another record empties its
    // source.
    b = std::move(self);
    EXPECT_EQ(b.id, "custom_space");
    EXPECT_EQ(b.name, "Custom");

    const StreamSpace c(b);
    EXPECT_EQ(c.id, "custom_space");
    EXPECT_EQ(c.transform_lut.forward.data, table);
}

TEST(GpuStreamSpace, KernelBlockLayout) {
    StreamSpace s;
    s.type = morvanta::MRVT_StreamSpace_Type_Camera;
    s.expandable = true;
    s.transform_func.is_identity = false;
    for (int i = 0; i < 16; ++i) {
        // Row i % 4 and column i / 4 make each element hold its column-order index, so (1, 0) is 1
        // and (3, 3) is 15. The inverse matrix adds 100 to tell the two apart.
        s.transform_func.forward_matrix(i % 4, i / 4) = float(i);
        s.transform_func.inverse_matrix(i % 4, i / 4) = float(100 + i);
    }
    s.transform_func.transfer_params_a.enabled = true;
    s.transform_func.transfer_params_a.values[5] = 2.5f;
    s.transform_func.transfer_params_b.values[9] = -1.0f;
    s.transform_lut.is_identity = false;
    s.transform_lut.forward = {true, 65, 4, nullptr};
    s.transform_lut.inverse = {false, 33, 3, nullptr};

    unsigned char block[morvanta::CommandEncoder::stream_space_block_size];
    morvanta::CommandEncoder::stream_space_block(s, block);

    const auto i32 = [&](std::size_t at) {
        std::int32_t v;
        // Offsets such as 6 and 70 are not aligned for a four-byte value, so the bytes are copied
        // out instead of read through a cast pointer.
        std::memcpy(&v, block + at, 4);
        return v;
    };
    const auto f32 = [&](std::size_t at) {
        float v;
        std::memcpy(&v, block + at, 4);
        return v;
    };
    EXPECT_EQ(i32(0), 30);
    EXPECT_EQ(block[4], 1);
    EXPECT_EQ(block[5], 0);
    EXPECT_EQ(f32(6 + 4 * 1), 1.0f);  // column order: element (1, 0) comes second
    EXPECT_EQ(f32(6 + 4 * 15), 15.0f);
    // The forward matrix takes 16 * 4 = 64 bytes from offset 6, so the inverse starts at 70 and
    // ends at 134.
    EXPECT_EQ(f32(70), 100.0f);
    EXPECT_EQ(i32(134), 1);
    EXPECT_EQ(f32(138 + 4 * 5), 2.5f);
    EXPECT_EQ(i32(162), 0);
    EXPECT_EQ(f32(166 + 4 * 9), -1.0f);
    EXPECT_EQ(block[206], 0);
    EXPECT_EQ(block[207], 0);
    EXPECT_EQ(block[208], 0);
    EXPECT_EQ(block[209] | block[210] | block[211], 0);
    // Each table record is three four-byte integers: enabled, size and channels. The second starts
    // 12 bytes later at 224, so no data pointer lies between them.
    EXPECT_EQ(i32(212), 1);
    EXPECT_EQ(i32(216), 65);
    EXPECT_EQ(i32(220), 4);
    EXPECT_EQ(i32(224), 0);
    EXPECT_EQ(i32(228), 33);
    EXPECT_EQ(i32(232), 3);
}
