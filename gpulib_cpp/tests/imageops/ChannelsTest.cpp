/*
 * Splits a texture into one float plane per selected channel and merges such planes back into a
 * texture, checking sizes, pixel values and kernel arguments. The split creates the plane holder
 * when it is processed, so it must run before its channels are given to a merge. Holders are
 * shared: a merge can go on using one after the split has dropped it. The same transform
 * description serves both directions, with its direction field switched for the way back.
 */
#include "Support.h"

#include "morvanta/gpu/kernels/Channels.h"

#include <stdexcept>

using namespace morvanta;
using namespace morvanta::test;

namespace {

ChannelsDesc::Scales uniform(float f) { return {{{f, f}, {f, f}, {f, f}, {f, f}}}; }
const ChannelsDesc::Mask all{true, true, true, true};

}  // namespace

// A plane holds one float per pixel, so 1920 * 1080 * 4 gives 8294400 bytes. A channel outside the
// mask has no buffer but still reports its size.
TEST(ChannelsHolder, PlaneSizesBuffersAndHash) {
    auto holder = ChannelsHolder::Make(queue(), 1920, 1080, {true, true, true, false});
    EXPECT_EQ(holder->size(), 4u);
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(holder->at(n));
        EXPECT_EQ(holder->at(n)->get_length(), 8294400u);
    }
    EXPECT_FALSE(holder->at(3));
    EXPECT_EQ(holder->get_width(3), 1920u);
    EXPECT_EQ(holder->get_height(3), 1080u);
    EXPECT_EQ(holder->get_desc().get_hash(), 1930800151500u);
    EXPECT_THROW(holder->at(4), std::out_of_range);
    EXPECT_THROW(holder->get_width(-1), std::out_of_range);

    ChannelsDesc desc;
    desc.width = 1920;
    desc.height = 1080;
    desc.scale = {{{0.25f, 0.25f}, {0.25f, 0.25f}, {0.25f, 0.25f}, {1.0f, 1.0f}}};
    // The size is the same as above and only the scales differ, yet the hash changes. The exact
    // numbers are pinned, so a change to the hash formula fails here.
    EXPECT_EQ(desc.get_hash(), 1930800098475u);
    auto reduced = desc.make(queue(), all);
    EXPECT_EQ(reduced->get_width(0), 480u);
    EXPECT_EQ(reduced->get_height(0), 270u);
    EXPECT_EQ(reduced->at(0)->get_length(), 480u * 270u * 4u);
    EXPECT_EQ(reduced->get_width(3), 1920u);

    desc.width = 1001;
    // 1001 * 0.3 is about 300.3 and the plane becomes 300 wide; a scale of 0 gives width 0.
    desc.scale[0] = {0.3f, 1.0f};
    desc.scale[1] = {0.0f, 1.0f};
    auto odd = desc.make(queue(), all);
    EXPECT_EQ(odd->get_width(0), 300u);
    EXPECT_EQ(odd->get_width(1), 0u);
    EXPECT_FALSE(odd->at(1));  // no plane, mask or not
}

TEST(Channels, SplitThenMergeIsTheIdentity) {
    auto source = image_texture(13, 7, pattern);
    auto destination = filled(13, 7, {9, 9, 9, 9});
    ChannelsDesc::Transform identity;
    ChannelsInput split(queue(), source, identity, uniform(1.0f), all, false, "");
    // The holder exists only after this call; the merge below takes it in its constructor.
    split.process();
    ASSERT_TRUE(split.get_channels());
    ChannelsOutput merge(queue(), destination, split.get_channels(), identity, false, "");
    merge.process();
    expect_same(read(destination), read(source));

    // The log transform of kind 0, forward on the split and back on the merge, round-trips.
    ChannelsDesc::Transform log_forward;
    // With these parameters channel 1 is encoded as log2(1 + 4v) / log2(5), which maps 0 to 0 and
    // 1 to 1; v = 0.5 becomes about 0.683.
    log_forward.kind = 0;
    log_forward.param_a = math::float4{1.0f, 4.0f, 12.75f, 0.0f};
    log_forward.param_b = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
    log_forward.channel_flags = {1, 1, 1, 0};
    auto log_back = log_forward;
    log_back.direction = 1;
    auto round_trip = filled(13, 7, {9, 9, 9, 9});
    split.set_transform(log_forward);
    // Processing again replaces the plain values in the planes with encoded ones, which the merge
    // below decodes. The small tolerance covers rounding in the logarithm and its inverse.
    split.process();
    ChannelsOutput(queue(), round_trip, split.get_channels(), log_back, false, "").process();
    expect_same(read(round_trip), read(source), 2e-6f);
    // The planes really held the encoded values.
    std::vector<float> plane(13 * 7);
    // The round trip alone would also pass if both kernels ignored the transform, so the plane
    // itself is inspected. The read returns an error that tests false on success. Element 1 is the
    // pixel x = 1, y = 0.
    ASSERT_FALSE(split.get_channels()->at(1)->get_contents(plane.data(), plane.size() * 4));
    const float v = pattern(1, 0)[1];
    EXPECT_NEAR(plane[1], std::log2(1.0f + 4.0f * v) / std::log2(5.0f), 1e-6f);
}

// The 9s in the destination show that a merge rewrites only channels that have a plane; channels 0
// and 2 have none and get no launch.
TEST(Channels, MaskedChannelsOnlyAndOtherChannelsKept) {
    auto source = image_texture(6, 4, pattern);
    auto destination = filled(6, 4, {9, 9, 9, 9});
    ChannelsInput split(queue(), source, {}, uniform(1.0f), {false, true, false, true}, false, "");
    LaunchTrace trace;
    split.process();
    ChannelsOutput(queue(), destination, split.get_channels(), {}, false, "").process();
    EXPECT_EQ(trace.take().size(), 4u);  // two splits and two merges
    const auto in = read(source), out = read(destination);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 6; ++x) {
            EXPECT_EQ(out.at(x, y, 0), 9.0f);
            EXPECT_EQ(out.at(x, y, 1), in.at(x, y, 1));
            EXPECT_EQ(out.at(x, y, 2), 9.0f);
            EXPECT_EQ(out.at(x, y, 3), in.at(x, y, 3));
        }
}

TEST(Channels, ReducedPlanesAverageAndCoverTheDestination) {
    auto source = image_texture(8, 8, [](std::size_t x, std::size_t y) {
        return Pixel{float(x), float(y), 1.0f, 0.0f};
    });
    // Scale 0.25 turns 8 x 8 into 2 x 2 planes. Columns 0 to 3 average to 1.5 and columns 4 to 7
    // to 5.5, and both rows are alike because channel 0 does not depend on y.
    ChannelsInput split(queue(), source, {}, uniform(0.25f), all, false, "");
    split.process();
    const auto& holder = split.get_channels();
    ASSERT_EQ(holder->get_width(0), 2u);
    std::vector<float> plane(4);
    ASSERT_FALSE(holder->at(0)->get_contents(plane.data(), 16));
    EXPECT_EQ(plane, (std::vector<float>{1.5f, 5.5f, 1.5f, 5.5f}));  // 4x4 averages of x

    auto destination = filled(8, 8, {0, 0, 0, 0});
    ChannelsOutput merge(queue(), destination, holder, {}, false, "");
    LaunchTrace trace;
    merge.process();
    for (const auto& r : trace.take()) {
        // The launch must be sized by the destination, not by the plane: covering only 2 x 2 would
        // leave most of the image unwritten. Whole blocks may reach beyond 8, hence the comparison
        // with >=.
        EXPECT_EQ(r.grid[0] * r.block[0] >= 8 && r.grid[1] * r.block[1] >= 8, true);
        EXPECT_EQ(param<int>(r, 3), 2);  // plane width
    }
    const auto image = read(destination);
    // Channel 2 is 1 everywhere, so any averaging or interpolation must return exactly 1,
    // including at x = 7.
    for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(image.at(x, 3, 2), 1.0f);
}

TEST(ChannelsInput, HolderKeptUntilSizeOrScaleChanges) {
    auto source = image_texture(8, 4, pattern);
    ChannelsInput split(queue(), source, {}, uniform(1.0f), all, false, "");
    split.process();
    // The copy keeps the first holder alive, so a later holder cannot reuse its address and pass
    // the equality checks by accident.
    const auto first = split.get_channels();
    ASSERT_TRUE(first);
    // Another texture of the same size, or equal scales, leaves the planes usable, so they are not
    // allocated again.
    split.set_source(image_texture(8, 4, pattern));
    EXPECT_EQ(split.get_channels(), first);
    split.set_scale(uniform(1.0f));
    EXPECT_EQ(split.get_channels(), first);
    auto scales = uniform(1.0f);
    // One changed axis of one channel is enough to drop the whole holder. The next process call
    // builds a new one, where channel 2 is 8 * 0.5 = 4 wide.
    scales[2].x = 0.5f;
    split.set_scale(scales);
    EXPECT_FALSE(split.get_channels());
    split.process();
    EXPECT_EQ(split.get_channels()->get_width(2), 4u);
    const auto second = split.get_channels();
    split.set_source(image_texture(9, 4, pattern));
    EXPECT_FALSE(split.get_channels());
    split.process();
    EXPECT_EQ(split.get_channels()->get_desc().width, 9u);
    split.set_source(nullptr);
    EXPECT_FALSE(split.get_channels());

    // The split never takes a destination, the merge never a source.
    split.set_destination(source);
    EXPECT_FALSE(split.get_destination());
    // The split has released this holder by now; the local copy keeps it valid for the merge.
    ChannelsOutput merge(queue(), source, second, {}, false, "");
    merge.set_source(source);
    EXPECT_FALSE(merge.get_source());
}

// Every parameter and flag has its own value per channel, so picking the wrong component would
// show. Only channel 2 is selected, hence 3.5, 0.125 and flag 9.
TEST(Channels, ArgumentsReachTheKernels) {
    auto source = image_texture(4, 2, pattern);
    ChannelsDesc::Transform t;
    t.direction = 1;
    t.kind = 0;
    t.param_a = math::float4{1.5f, 2.5f, 3.5f, 4.5f};
    t.param_b = math::float4{0.5f, 0.25f, 0.125f, 2.0f};
    t.channel_flags = {7, 8, 9, 10};
    t.flags_on_split = false;
    ChannelsInput split(queue(), source, t, uniform(1.0f), {false, false, true, false}, false, "");
    LaunchTrace trace;
    split.process();
    auto launches = trace.take();
    ASSERT_EQ(launches.size(), 1u);
    const auto& s = launches[0];
    EXPECT_EQ(s.kernel, "image_to_one_channel");
    ASSERT_EQ(s.params.size(), 10u);
    EXPECT_EQ(param<int>(s, 2), 4);
    EXPECT_EQ(param<int>(s, 3), 2);
    EXPECT_EQ(param<int>(s, 4), 2);
    EXPECT_EQ(param<float>(s, 5), 3.5f);
    EXPECT_EQ(param<float>(s, 6), 0.125f);
    EXPECT_EQ(param<unsigned>(s, 7), 0u);  // flags off on the split: an unsigned 0
    EXPECT_EQ(param<int>(s, 8), 0);
    EXPECT_EQ(param<int>(s, 9), 1);

    auto destination = filled(4, 2, {0, 0, 0, 0});
    ChannelsOutput merge(queue(), destination, split.get_channels(), t, false, "");
    merge.process();
    // Taking the launches also empties the trace, so this list holds the merge alone.
    launches = trace.take();
    ASSERT_EQ(launches.size(), 1u);
    const auto& m = launches[0];
    EXPECT_EQ(m.kernel, "one_channel_to_image");
    // The merge has one texture more than the split, which moves the later arguments up by one. It
    // reads the destination so that the other three channels keep their values.
    ASSERT_EQ(m.params.size(), 11u);
    EXPECT_EQ(m.params[0], m.params[1]);  // the destination, read and written
    EXPECT_EQ(param<int>(m, 5), 2);
    EXPECT_EQ(param<float>(m, 6), 3.5f);
    EXPECT_EQ(param<float>(m, 7), 0.125f);
    // Switching the flags off affects the split only; the merge still receives the flag of channel
    // 2.
    EXPECT_EQ(param<unsigned>(m, 8), 9u);
    EXPECT_EQ(param<int>(m, 9), 0);
    EXPECT_EQ(param<int>(m, 10), 1);
}
