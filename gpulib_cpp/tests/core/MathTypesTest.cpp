/*
 * Pins how float vectors tie their named components to their own elements. Components are
 * properties made of setter and getter functions, so copying, assigning or moving a vector must
 * carry the values and leave each object's bindings its own. The tests write through one object
 * and read another to tell the two apart.
 */
#include "morvanta/math/Types.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace morvanta::math;

TEST(GpuMathTypes, ListConstructionFillsAndZeroPads) {
    const float3 full{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(full.x.getter(), 1.0f);
    EXPECT_EQ(full.y.getter(), 2.0f);
    EXPECT_EQ(full.z.getter(), 3.0f);

    const float3 one{1.0f};
    EXPECT_EQ(one.x.getter(), 1.0f);
    EXPECT_EQ(one.y.getter(), 0.0f);
    EXPECT_EQ(one.z.getter(), 0.0f);

    const float3 none{std::initializer_list<float>{}};
    EXPECT_EQ(none[0] + none[1] + none[2], 0.0f);

    const float4 two{0.5f, 0.25f};
    EXPECT_EQ(two.z.getter(), 0.0f);
    EXPECT_EQ(two.w.getter(), 0.0f);
}

TEST(GpuMathTypes, TooLongListIsRefused) {
    try {
        float3 v{1.0f, 2.0f, 3.0f, 4.0f};
        FAIL() << "constructed " << v[0];
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Col::fixed: initialiser list is too long");
    }
}

TEST(GpuMathTypes, ComponentsAreBoundToTheirOwnElements) {
    float3 v{1.0f, 2.0f, 3.0f};
    v.x.setter(9.0f);
    EXPECT_EQ(v[0], 9.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 3.0f);
    v.z.reference_getter() = 7.0f;
    EXPECT_EQ(v[2], 7.0f);

    // The source lives on the heap so that it can be destroyed before b is read; a component still
    // bound to *a would then read freed memory.
    auto a = std::make_unique<float2>(std::initializer_list<float>{1.0f, 2.0f});
    float2 b(*a);
    b.y.setter(5.0f);
    EXPECT_EQ(a->y.getter(), 2.0f);
    a.reset();
    EXPECT_EQ(b.y.getter(), 5.0f);
    EXPECT_EQ(b.x.getter(), 1.0f);
}

TEST(GpuMathTypes, AssignmentCopiesValuesAndKeepsBindings) {
    float2 a;
    float2 c;
    a = float2{3.0f, 4.0f};
    c = float2{5.0f, 6.0f};
    EXPECT_EQ(a.x.getter(), 3.0f);
    EXPECT_EQ(a.y.getter(), 4.0f);
    EXPECT_EQ(c.x.getter(), 5.0f);
    a.x.setter(1.0f);
    EXPECT_EQ(c.x.getter(), 5.0f);

    float2 source{7.0f, 8.0f};
    a = std::move(source);
    EXPECT_EQ(a.y.getter(), 8.0f);
    EXPECT_EQ(source.y.getter(), 8.0f);  // the source keeps its values and components

    const float2 sum = float2{1.0f, 2.0f} + float2{3.0f, 4.0f};
    EXPECT_EQ(sum.x.getter(), 4.0f);
    EXPECT_EQ(sum.y.getter(), 6.0f);
}

TEST(GpuMathTypes, CopiedTableOfColoursReadsItsOwnValues) {
    std::vector<float3> table{{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}};
    std::vector<float3> copy = table;
    // Emptying and shrinking the first table drops its elements, so a copy still bound to them
    // would show up in the reads below.
    table.clear();
    table.shrink_to_fit();
    EXPECT_EQ(copy[1].y.getter(), 0.5f);
    copy[0].x.setter(2.0f);
    EXPECT_EQ(copy[0][0], 2.0f);
    copy.push_back(float3{1.0f, 1.0f, 1.0f});  // reallocation rebinds through copy/move
    EXPECT_EQ(copy[0].x.getter(), 2.0f);
    EXPECT_EQ(copy[1].z.getter(), 0.6f);
}

TEST(GpuMathTypes, PropertyMoveLeavesSourceEmpty) {
    float value = 1.0f;
    assigned_property<float> p([&](const float& v) { value = v; }, [&] { return value; },
                               [&]() -> float& { return value; });
    // The functions capture value by reference, so q still writes the same local after the move.
    // The emptied p throws std::bad_function_call when called, as an empty std::function does.
    assigned_property<float> q(std::move(p));
    EXPECT_FALSE(p.getter);
    q.setter(3.0f);
    EXPECT_EQ(value, 3.0f);
    EXPECT_THROW(p.reference_getter(), std::bad_function_call);
}
