/*
 * Filters one lit texel through the separable blur kernels and compares the result with the outer
 * product of the two weight lists, which is what a horizontal pass followed by a vertical pass
 * must produce. The weights come either from fixed callbacks or from the static weight functions
 * of the blur classes, so the expected image and the kernel use the same numbers. Setters
 * recompute the weights held by the kernel object, and the next process call splits channels into
 * planes, convolves them and merges them back. Destinations start with a marker value where a test
 * must show that an unfiltered channel was left alone.
 */
#include "Support.h"

#include "morvanta/gpu/KernelMath.h"
#include "morvanta/gpu/kernels/GaussianBlur.h"
#include "morvanta/gpu/kernels/UnaryKernel.h"

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace morvanta;
using namespace morvanta::test;

namespace {

// One texel of 1 in every channel at (cx, cy) of a w x h texture.
std::shared_ptr<TextureHolder> impulse(std::size_t w, std::size_t h, std::size_t cx, std::size_t cy) {
    // An impulse reproduces the filter's weights around its position, so one run checks the whole
    // kernel. Channel 3 is lit as well, which lets a test tell a copied channel from an untouched
    // one.
    return image_texture(w, h, [=](std::size_t x, std::size_t y) {
        return x == cx && y == cy ? Pixel{1, 1, 1, 1} : Pixel{0, 0, 0, 0};
    });
}

// The response of a separable filter to an impulse: the outer product of its weights,
// centred on the impulse.
void expect_outer_product(const Image& image, int channel, const std::vector<float>& wx,
                          const std::vector<float>& wy, std::size_t cx, std::size_t cy) {
    // Both weight lists must have an odd length. Five weights give hx = 2, so dx from -2 to 2 maps
    // to indices 0 to 4; with an even count the last index would run past the end.
    const int hx = int(wx.size() / 2), hy = int(wy.size() / 2);
    for (std::size_t y = 0; y < image.height; ++y)
        for (std::size_t x = 0; x < image.width; ++x) {
            const int dx = int(x) - int(cx), dy = int(y) - int(cy);
            // With h and v from the first test, the texel one left of the impulse expects 0.2 *
            // 0.5 = 0.1, and anything outside the window expects exactly 0.
            const float want = std::abs(dx) <= hx && std::abs(dy) <= hy ? wx[dx + hx] * wy[dy + hy] : 0.0f;
            // A failed ASSERT leaves only this helper, which is why it returns void; the calling
            // test goes on to the next channel.
            ASSERT_NEAR(image.at(x, y, channel), want, 1e-6f) << x << "," << y << " channel " << channel;
        }
}

// The callbacks hold their own copies of the lists, so they stay valid after this function
// returns. Channel 3 gets no weights and is therefore not filtered, and the returned 1.0f keeps
// the planes at full size.
UnaryKernel::Options fixed_weights(std::vector<float> h, std::vector<float> v) {
    UnaryKernel::Options o;
    o.horizontal_weights = [h](std::int32_t c, std::vector<float>& w, const std::any&) {
        if (c != 3) w = h;
        return 1.0f;
    };
    o.vertical_weights = [v](std::int32_t c, std::vector<float>& w, const std::any&) {
        if (c != 3) w = v;
        return 1.0f;
    };
    // The callbacks ignore the value, but it must be present: with empty user data no weights are
    // computed at all.
    o.user_data = 1;
    return o;
}

}  // namespace

// The lists differ in length, 5 against 3, so swapping the horizontal and vertical pass would show
// both in the launch arguments and in the image.
TEST(UnaryKernel, ImpulseResponseIsTheWeights) {
    const std::vector<float> h{0.1f, 0.2f, 0.4f, 0.2f, 0.1f}, v{0.25f, 0.5f, 0.25f};
    auto source = impulse(11, 9, 5, 4);
    auto destination = filled(11, 9, {7, 7, 7, 7});
    UnaryKernel kernel(queue(), source, destination, fixed_weights(h, v), {}, false, "");
    LaunchTrace trace;
    kernel.process();
    const auto launches = trace.take();
    // Per filtered channel: split, horizontal, vertical; then one merge per channel.
    ASSERT_EQ(launches.size(), 12u);
    // The splits of channels 0 to 2 take launches 0 to 2, so the first convolution is at index 3.
    // Argument 5 carries the number of weights for that direction.
    EXPECT_EQ(launches[3].kernel, "kernel_convolve_horizontal");
    EXPECT_EQ(param<int>(launches[3], 5), 5);
    EXPECT_EQ(param<int>(launches[3], 7), 0);
    EXPECT_EQ(launches[4].kernel, "kernel_convolve_vertical");
    EXPECT_EQ(param<int>(launches[4], 5), 3);
    const auto image = read(destination);
    for (int c = 0; c < 3; ++c) expect_outer_product(image, c, h, v, 5, 4);
    for (std::size_t i = 0; i < 11 * 9; ++i) EXPECT_EQ(image.data[i * 4 + 3], 7.0f);  // not filtered

    // In place, the same filtered channels (channel 3 keeps the source's own values).
    auto same = impulse(11, 9, 5, 4);
    // Source and destination are the same texture here. The result can only match the earlier one
    // if the filtered values are read into planes before the merges overwrite them.
    kernel.process(same, same);
    const auto in_place = read(same);
    for (std::size_t i = 0; i < image.data.size(); ++i)
        if (i % 4 != 3) {
            ASSERT_EQ(in_place.data[i], image.data[i]) << i;
        }
}

TEST(UnaryKernel, WeightsFollowOptions) {
    // Resetting the user data before construction matters, since weights that were computed once
    // survive a later reset.
    UnaryKernel::Options options = fixed_weights({0.5f, 0.5f}, {1.0f});
    options.user_data.reset();
    UnaryKernel kernel(queue(), options, {}, false, "");
    // No user data: nothing computed, nothing filtered or written.
    EXPECT_TRUE(kernel.get_weights(0, false).empty());
    auto source = impulse(4, 4, 1, 1);
    auto destination = filled(4, 4, {3, 3, 3, 3});
    kernel.process(source, destination);
    EXPECT_EQ(read(destination).at(1, 1), (Pixel{3, 3, 3, 3}));

    // An int 0 still makes the std::any non-empty, so this triggers the computation; only presence
    // counts, not the value.
    kernel.set_user_data(0);
    EXPECT_EQ(kernel.get_weights(1, false), (std::vector<float>{0.5f, 0.5f}));
    // The factor is applied to both directions: 0.5 becomes 1 in the horizontal list and 1 becomes
    // 2 in the vertical one. The product of the two weight sums thus grows from 1 to 4.
    kernel.set_amplify(2.0f);
    EXPECT_EQ(kernel.get_weights(1, false), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(kernel.get_weights(1, true), (std::vector<float>{2.0f}));
    EXPECT_FALSE(kernel.is_channel_filtered(3));
    // Emptying the user data keeps what was computed.
    kernel.set_user_data(std::any());
    EXPECT_EQ(kernel.get_weights(1, false), (std::vector<float>{1.0f, 1.0f}));

    // The edge mode changes the launches only.
    kernel.set_edge_mode(MRVT_EdgeMode(5));
    LaunchTrace trace;
    kernel.process(source, destination);
    // Without this flag the loop would also pass if no horizontal convolution had been launched.
    bool seen = false;
    for (const auto& r : trace.take())
        if (r.kernel == "kernel_convolve_horizontal") {
            seen = true;
            EXPECT_EQ(param<int>(r, 6), 5);
        }
    EXPECT_TRUE(seen);
    EXPECT_EQ(kernel.get_weights(1, false), (std::vector<float>{1.0f, 1.0f}));
}

// In these cases sigma is radius * factor / 2. The factor is halved while the scaled radius is too
// large: 17 stays at 1, 17.5 drops to 0.5, and 40 goes through 20 to 10 with factor 0.25, giving
// sigma 5. That is the same sigma as radius 10, hence the same 23 weights. A smaller accuracy
// value lengthens the kernel, from 23 to 33 weights at radius 10.
TEST(GaussianBlur, WeightCountsAndFactors) {
    struct Case {
        float radius, accuracy;
        std::size_t count;
        float factor, sigma;
    };
    const std::vector<Case> cases{
        {1.0f, 0.001f, 7, 1.0f, 0.5f},      {10.0f, 0.001f, 23, 1.0f, 5.0f},
        {17.0f, 0.001f, 39, 1.0f, 8.5f},    {17.5f, 0.001f, 23, 0.5f, 4.375f},
        {40.0f, 0.001f, 23, 0.25f, 5.0f},   {100.0f, 0.001f, 31, 0.125f, 6.25f},
        {10.0f, 1e-8f, 33, 1.0f, 5.0f},     {17.0f, 1e-8f, 53, 1.0f, 8.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + " accuracy " + std::to_string(c.accuracy));
        std::vector<float> w;
        const float f = GaussianBlur::weights(0, w, GaussianBlurOptions{{c.radius, 0, 0, 0}, c.accuracy});
        EXPECT_EQ(w.size(), c.count);
        EXPECT_EQ(f, c.factor);
        std::vector<float> want;
        // Exact comparison is possible because the expected list is built by the same function
        // from the same count and sigma.
        math::make_gaussian_kernel(want, c.count, c.sigma);
        EXPECT_EQ(w, want);
    }
    // No weights: radius 0, bad radius or accuracy, no user data; errors for the rest.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // Accuracy must lie strictly between 0 and 1, so both end points are rejected here along with
    // NaN.
    for (const auto& o : {GaussianBlurOptions{{0, 0, 0, 0}, 0.001f}, GaussianBlurOptions{{-3, 0, 0, 0}, 0.001f},
                          GaussianBlurOptions{{inf, 0, 0, 0}, 0.001f}, GaussianBlurOptions{{nan, 0, 0, 0}, 0.001f},
                          GaussianBlurOptions{{5, 0, 0, 0}, 0.0f}, GaussianBlurOptions{{5, 0, 0, 0}, 1.0f},
                          GaussianBlurOptions{{5, 0, 0, 0}, nan}}) {
        // The list starts with one element to prove that the function clears it, not merely that
        // it adds nothing.
        std::vector<float> w{1};
        EXPECT_EQ(GaussianBlur::weights(0, w, o), 1.0f);
        EXPECT_TRUE(w.empty());
    }
    std::vector<float> w;
    EXPECT_EQ(GaussianBlur::weights(0, w, std::any()), 1.0f);
    // Radii exist for channels 0 to 3 only. Absent user data is accepted as "no blur", while user
    // data of the wrong type throws.
    EXPECT_THROW(GaussianBlur::weights(4, w, GaussianBlurOptions{}), std::out_of_range);
    EXPECT_THROW(GaussianBlur::weights(0, w, DeresolutionOptions{}), std::bad_any_cast);
}

// Radius 6 yields 15 weights, 7 on either side of the centre. Around (15, 14) the response covers
// x 8 to 22 and y 7 to 21, well inside the 31 x 29 image, so the edge mode has no influence.
TEST(GaussianBlur, ImpulseResponseIsTheGaussian) {
    auto source = impulse(31, 29, 15, 14);
    auto destination = filled(31, 29, {5, 5, 5, 5});
    GaussianBlur blur(queue(), source, destination, 6.0f, {}, MRVT_EdgeMode_Clamp, 0.001f, false, "");
    blur.process();
    std::vector<float> w;
    GaussianBlur::weights(0, w, GaussianBlurOptions{{6, 0, 0, 0}, 0.001f});
    ASSERT_EQ(w.size(), 15u);
    const auto image = read(destination);
    for (int c = 0; c < 3; ++c) expect_outer_product(image, c, w, w, 15, 14);
    for (std::size_t i = 0; i < 31 * 29; ++i) EXPECT_EQ(image.data[i * 4 + 3], 5.0f);  // radius 0

    // A wide radius runs on reduced planes and still keeps the total.
    auto wide = filled(256, 256, {0, 0, 0, 0});
    // Radius 40 uses factor 0.25, so the 256 x 256 image is filtered as 64 x 64 planes. The
    // destination must start at 0 because channel 3 is not written and its values enter the sum
    // too.
    GaussianBlur(queue(), impulse(256, 256, 128, 128), wide, 40.0f, {}, MRVT_EdgeMode_Clamp, 0.001f, false, "")
        .process();
    double sum = 0;
    for (const auto& v : read(wide).data) sum += v;
    EXPECT_NEAR(sum / 3.0, 1.0, 1e-3);  // three channels, each the impulse spread out
}

// A single radius applies to channels 0 to 2 and sets channel 3 to 0, while the four-value form
// sets them all. Changing the radius keeps the accuracy already stored.
TEST(GaussianBlur, RadiusAndAccuracySetters) {
    GaussianBlur blur(queue(), 4.0f, {}, MRVT_EdgeMode_Clamp, 0.01f, false, "");
    EXPECT_EQ(blur.get_radius(), (GaussianBlur::Radius{4, 4, 4, 0}));
    blur.set_radius({1, 2, 3, 4});
    EXPECT_EQ(blur.get_radius(), (GaussianBlur::Radius{1, 2, 3, 4}));
    EXPECT_EQ(std::any_cast<GaussianBlurOptions>(blur.get_options().user_data).accuracy, 0.01f);
    EXPECT_TRUE(blur.is_channel_filtered(3));
    blur.set_radius(2.0f);
    EXPECT_EQ(blur.get_radius(), (GaussianBlur::Radius{2, 2, 2, 0}));
    EXPECT_FALSE(blur.is_channel_filtered(3));

    // Without user data: accuracy replaced, radius all 0.
    blur.set_user_data(std::any());
    blur.set_accuracy(0.002f);
    EXPECT_EQ(blur.get_radius(), (GaussianBlur::Radius{0, 0, 0, 0}));
    // Storing options with radius 0 recomputes the weights as empty lists, unlike emptying the
    // user data, which keeps the old ones.
    EXPECT_FALSE(blur.is_channel_filtered(0));
    // The accuracy setter stored fresh options, so they are emptied again to show that the radius
    // setter falls back to accuracy 0.001.
    blur.set_user_data(std::any());
    blur.set_radius(3.0f);
    EXPECT_EQ(std::any_cast<GaussianBlurOptions>(blur.get_options().user_data).accuracy, 0.001f);

    // User data of another type: the recomputation and the getters throw.
    EXPECT_THROW(blur.set_user_data(std::string("not options")), std::bad_any_cast);
    EXPECT_THROW(blur.get_radius(), std::bad_any_cast);
}

TEST(OpticalResolution, ResamplingWeightsOnEveryChannel) {
    auto source = impulse(21, 21, 10, 10);
    auto destination = filled(21, 21, {0, 0, 0, 0});
    OpticalResolution soften(queue(), source, destination, 2.0f, {}, MRVT_EdgeMode_Clamp, false, "");
    // A single radius still filters channel 3, with the identity weight.
    EXPECT_TRUE(soften.is_channel_filtered(3));
    EXPECT_EQ(soften.get_weights(3, false), std::vector<float>{1.0f});
    soften.process();
    std::vector<float> w;
    math::magic_resampler(2.0f, w);
    const auto image = read(destination);
    for (int c = 0; c < 3; ++c) expect_outer_product(image, c, w, w, 10, 10);
    // One weight of 1 makes the window a single texel: channel 3 must be 1 at the impulse and 0
    // elsewhere, an exact copy.
    expect_outer_product(image, 3, {1.0f}, {1.0f}, 10, 10);

    // Four explicit radii replace the identity on channel 3 with a real filter.
    soften.set_radius({1, 1, 1, 1});
    EXPECT_EQ(soften.get_weights(3, true).size(), 15u);
    EXPECT_THROW(OpticalResolution::weights(0, w, GaussianBlurOptions{}), std::bad_any_cast);
}
