/*
 * Runs the pass, resample, blend and morph kernels on small textures and compares what is read
 * back with values worked out by hand. Each test makes its textures, binds them through the
 * constructor, a setter or process, runs the kernel on the shared queue and reads the destination.
 * Where the picture alone cannot prove the behaviour, a LaunchTrace records the launches, so their
 * count, names, order and parameters can be checked. The last test also follows the temporary held
 * for queued work, which depends on the queue starting with nothing held.
 */
#include "Support.h"

#include "morvanta/gpu/kernels/BlendKernel.h"
#include "morvanta/gpu/kernels/MorphKernel.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/gpu/kernels/ResampleKernel.h"
#include "morvanta/gpu/QueueReleases.h"

#include <cuda_runtime.h>

#include <stdexcept>

using namespace morvanta;
using namespace morvanta::test;

TEST(PassKernel, CopiesWhenGivenTexturesLater) {
    // Width and height differ, so swapping them would show.
    auto source = image_texture(7, 5, pattern);
    auto destination = filled(7, 5, {0, 0, 0, 0});
    PassKernel pass(queue(), false, "");
    EXPECT_EQ(pass.get_name(), "kernel_morvanta_pass");
    pass.process(source, destination);
    expect_same(read(destination), read(source));
}

TEST(ResampleKernel, EveryFilterKeepsARampAwayFromTheEdges) {
    // A ramp along x (value at texel centres) with a constant along y.
    auto ramp = [](std::size_t w) {
        // Sampling at centres makes the expected value independent of the source size: texel x of
        // any destination width holds (x + 0.5) / width. The third channel reaches almost 2, so
        // clamping to one would show, and the constant alpha shows whether the weights sum to one.
        return image_texture(w, 4, [w](std::size_t x, std::size_t) {
            const float v = (float(x) + 0.5f) / float(w);
            return Pixel{v, 1.0f - v, 2.0f * v, 1.0f};
        });
    };
    struct Size {
        std::size_t from, to;
    };
    for (int mode = 0; mode < 4; ++mode) {
        for (const Size s : {Size{64, 128}, Size{128, 64}, Size{96, 40}}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ": " + std::to_string(s.from) + " to " +
                         std::to_string(s.to));
            auto destination = filled(s.to, 3, {0, 0, 0, 0});
            ResampleKernel kernel(queue(), ramp(s.from), destination, ResampleKernel::Mode(mode), false, "");
            kernel.process();
            const auto image = read(destination);
            // Stay clear of the taps that repeat the edge (up to 2 source texels, box: 3).
            const std::size_t margin = (4 * s.to + s.from - 1) / s.from + 1;
            // The box average sees the texels as steps: exact for whole ratios, within an
            // eighth of a source step otherwise.
            const float tolerance = mode == 3 ? 0.125f / float(s.from) : 2e-6f;
            // The margin is 9 texels for 64 to 128, and 3 for both 128 to 64 and 96 to 40. It is
            // added on the left in the x loop because subtracting it from an unsigned size could
            // wrap.
            for (std::size_t y = 0; y < 3; ++y)
                for (std::size_t x = margin; x + margin < s.to; ++x) {
                    const float v = (float(x) + 0.5f) / float(s.to);
                    const Pixel p = image.at(x, y);
                    EXPECT_NEAR(p[0], v, tolerance) << x;
                    EXPECT_NEAR(p[1], 1.0f - v, tolerance) << x;
                    // This channel rises twice as fast, so the same error in position counts
                    // double.
                    EXPECT_NEAR(p[2], 2.0f * v, 2.0f * tolerance) << x;
                    EXPECT_NEAR(p[3], 1.0f, 1e-6f) << x;
                }
        }
    }
}

TEST(ResampleKernel, ModesNameTheirKernels) {
    const std::vector<std::string> names{"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic",
                                         "kernel_box_average"};
    EXPECT_EQ(ResampleKernel::kernel_names(), names);
    // The mode's number is its index in kernel_names, so the enumerators and the names must keep
    // the same order. The values just outside, 4 and -1, are refused by the constructor.
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(ResampleKernel(queue(), ResampleKernel::Mode(mode), false, "").get_name(), names[mode]);
    EXPECT_THROW(ResampleKernel(queue(), ResampleKernel::Mode(4), false, ""), std::invalid_argument);
    EXPECT_THROW(ResampleKernel(queue(), ResampleKernel::Mode(-1), false, ""), std::invalid_argument);
}

TEST(BlendKernel, MixesByOpacityAndMask) {
    auto source = filled(6, 4, {0.0f, 0.2f, 1.0f, 0.3f});
    // Half the frame's size, so it has to be resampled. Being constant, it keeps its values
    // whatever the filter does.
    auto overlay = filled(3, 2, {1.0f, 0.6f, 0.0f, 0.9f});
    auto destination = filled(6, 4, {0, 0, 0, 0});
    BlendKernel blend(queue(), source, destination, overlay, nullptr, 0.25f, BlendKernel::normal,
                      ResampleKernel::bilinear, false, "");
    // No mask given: a 1x1 white one stands in.
    ASSERT_TRUE(blend.get_mask());
    EXPECT_EQ(blend.get_mask()->get_width(), 1u);
    EXPECT_EQ(read(blend.get_mask()).at(0, 0), (Pixel{1, 1, 1, 1}));
    blend.process();
    auto image = read(destination);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 6; ++x) {
            // Each colour is source * 0.75 + overlay * 0.25: green gives 0.2 * 0.75 + 0.6 * 0.25 =
            // 0.3. The overlay's alpha of 0.9 neither scales the mix nor reaches the result.
            const Pixel p = image.at(x, y);
            EXPECT_FLOAT_EQ(p[0], 0.25f);
            EXPECT_FLOAT_EQ(p[1], 0.3f);
            EXPECT_FLOAT_EQ(p[2], 0.75f);
            EXPECT_FLOAT_EQ(p[3], 0.3f);  // the source's alpha
        }

    // A mask of 0.5 halves the effect; an empty mask is the white one again.
    blend.set_mask(filled(6, 4, {0.5f, 0.5f, 0.5f, 0.5f}));
    blend.process();
    // The mask multiplies the opacity: 0.25 * 0.5 = 0.125 of the way from 0 to 1.
    EXPECT_FLOAT_EQ(read(destination).at(2, 2, 0), 0.125f);
    blend.set_mask(nullptr);
    ASSERT_TRUE(blend.get_mask());
    EXPECT_EQ(blend.get_mask()->get_width(), 1u);

    // Without an overlay the source comes through unchanged.
    blend.set_overlay(nullptr);
    blend.process();
    expect_same(read(destination), read(source));
}

TEST(BlendKernel, ArgumentsReachTheKernel) {
    auto source = filled(2, 2, {0, 0, 0, 0});
    auto overlay = filled(2, 2, {1, 1, 1, 1});
    auto destination = filled(2, 2, {0, 0, 0, 0});
    BlendKernel blend(queue(), source, destination, overlay, nullptr, 0.75f, BlendKernel::normal,
                      ResampleKernel::smooth_bicubic, false, "");
    // Starts after construction, so only the launches of process are counted.
    LaunchTrace trace;
    blend.process();
    const auto launches = trace.take();
    ASSERT_EQ(launches.size(), 1u);
    const auto& r = launches[0];
    EXPECT_EQ(r.kernel, "kernel_blend");
    ASSERT_EQ(r.params.size(), 8u);
    EXPECT_EQ(param<bool>(r, 3), true);
    // Parameters are read by position and type, so this test must follow a change in the kernel's
    // signature. Position 4 is the opacity, 5 the blend mode with normal as 0, and 6 the filter
    // with smooth_bicubic as 2.
    EXPECT_EQ(param<float>(r, 4), 0.75f);
    EXPECT_EQ(param<int>(r, 5), 0);
    EXPECT_EQ(param<int>(r, 6), 2);
}

TEST(MorphKernel, IterationsGrowTheFootprint) {
    // One bright texel in the middle of a 9x9 texture.
    auto impulse = image_texture(9, 9, [](std::size_t x, std::size_t y) {
        return x == 4 && y == 4 ? Pixel{1, 1, 1, 1} : Pixel{0, 0, 0, 0};
    });
    struct Case {
        std::uint64_t size, iterations;
        std::size_t half;  // half width of the lit square
    };
    // The half width is size * iterations, so 1 x 2 and 2 x 1 light the same 5x5 square. At most
    // it spans texels 2 to 6, clear of the border.
    for (const Case c : {Case{1, 1, 1}, Case{1, 2, 2}, Case{2, 1, 2}, Case{0, 3, 0}}) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " iterations " + std::to_string(c.iterations));
        auto destination = filled(9, 9, {0, 0, 0, 0});
        DilateKernel dilate(queue(), impulse, destination, c.size, c.iterations, false, "");
        LaunchTrace trace;
        dilate.process();
        // Each iteration is two passes, one along each axis. Size 0 is not skipped: its three
        // iterations still launch six passes, which leave the picture as it was.
        EXPECT_EQ(trace.take().size(), 2 * c.iterations);
        const auto image = read(destination);
        for (std::size_t y = 0; y < 9; ++y)
            for (std::size_t x = 0; x < 9; ++x) {
                // Larger minus smaller gives the distance from the centre without wrapping below
                // zero in unsigned arithmetic.
                const bool lit = std::max(x, std::size_t{4}) - std::min(x, std::size_t{4}) <= c.half &&
                                 std::max(y, std::size_t{4}) - std::min(y, std::size_t{4}) <= c.half;
                EXPECT_EQ(image.at(x, y, 0), lit ? 1.0f : 0.0f) << x << "," << y;
            }
    }

    // Erosion of the dilated square gives the texel back; no iterations leave the destination.
    auto square = filled(9, 9, {0, 0, 0, 0});
    DilateKernel(queue(), impulse, square, 1, 1, false, "").process();
    // The value 0.5 occurs in neither the square nor the expected result, so an untouched
    // destination can be told from a written one.
    auto back = filled(9, 9, {0.5f, 0.5f, 0.5f, 0.5f});
    ErodeKernel erode(queue(), square, back, 1, 0, false, "");
    LaunchTrace trace;
    erode.process();
    EXPECT_TRUE(trace.take().empty());
    EXPECT_EQ(read(back).at(4, 4, 0), 0.5f);
    // The same kernel object is used again: the new count takes effect at the next process.
    // Eroding the 3x3 square by one leaves only its centre.
    erode.set_iterations(1);
    erode.process();
    expect_same(read(back), read(impulse));
}

TEST(MorphKernel, PassesRunThroughAHalfTemporary) {
    auto source = filled(5, 3, {0.25f, 0.25f, 0.25f, 1});
    auto destination = filled(5, 3, {0, 0, 0, 0});
    ErodeKernel erode(queue(), source, destination, 3, 1, false, "");
    LaunchTrace trace;
    erode.process();
    const auto launches = trace.take();
    ASSERT_EQ(launches.size(), 2u);
    for (std::size_t pass = 0; pass < 2; ++pass) {
        const auto& r = launches[pass];
        EXPECT_EQ(r.kernel, "kernel_erode");
        EXPECT_EQ(param<int>(r, 2), 3);
        const auto direction = param<std::array<int, 2>>(r, 3);
        // The horizontal pass comes first and the vertical one second.
        EXPECT_EQ(direction, (pass == 0 ? std::array<int, 2>{1, 0} : std::array<int, 2>{0, 1}));
    }
    // The minimum of a constant picture is that constant, at the edges too. Both 0.25 and 1 are
    // exact in 16-bit floats, so a temporary of that precision loses nothing.
    expect_same(read(destination), read(source));
}

// The passes may still be queued when process returns: the temporary they read is held for the
// stream and released once the stream has passed them, never at the end of the call.
TEST(MorphKernel, TheTemporaryIsReleasedInStreamOrder) {
    auto source = filled(6, 4, {0.25f, 0.5f, 0.75f, 1});
    auto destination = filled(6, 4, {0, 0, 0, 0});
    // The queue is shared between tests, so work left by earlier ones is released first to make
    // the counts below start from zero.
    release_passed_work(queue());
    ASSERT_EQ(held_for_queued_work(queue()), 0u);
    // The kernel object is gone at the end of this statement, so the one item still held cannot
    // depend on its lifetime. Two iterations make four passes but hold only one temporary.
    DilateKernel(queue(), source, destination, 1, 2, false, "").process();
    EXPECT_EQ(held_for_queued_work(queue()), 1u) << "the temporary went under queued work";
    // Waiting here makes sure the stream has passed the work. Without it the release below could
    // come too early and still find the temporary in use.
    ASSERT_EQ(cudaStreamSynchronize(static_cast<cudaStream_t>(queue())), cudaSuccess);
    EXPECT_EQ(release_passed_work(queue()), 0u);
    EXPECT_EQ(held_for_queued_work(queue()), 0u);
    expect_same(read(destination), read(source));
}
