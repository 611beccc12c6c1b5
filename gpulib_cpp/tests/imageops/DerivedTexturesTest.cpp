/*
 * Crops, flips and turns textures whose texels store their own coordinates, so a result tells
 * directly where its texels came from. Kernel launches are traced to check the offsets and flags
 * the host computes, and the pixels are read back to check what the kernel did with them. A crop
 * that leaves nothing gives a null texture, so callers must test the result before using it. The
 * same operations are called through both TextureOps and TextureHolder.
 */
#include "Support.h"

#include "morvanta/gpu/DerivedTextures.h"

#include <stdexcept>

using namespace morvanta;
using namespace morvanta::test;

namespace {

// Texel (x, y) holds its own coordinates.
std::shared_ptr<TextureHolder> coordinates(std::size_t w, std::size_t h) {
    // Small whole numbers are exact in float, so results can be compared without a tolerance.
    return image_texture(w, h, [](std::size_t x, std::size_t y) { return Pixel{float(x), float(y), 0.5f, 1.0f}; });
}

// The mapping runs backwards: it takes a position in the result and returns the source position
// expected there.
void expect_from(const Image& image, const std::function<std::pair<int, int>(int, int)>& source_of) {
    for (std::size_t y = 0; y < image.height; ++y)
        for (std::size_t x = 0; x < image.width; ++x) {
            const auto [sx, sy] = source_of(int(x), int(y));
            ASSERT_EQ(image.at(x, y), (Pixel{float(sx), float(sy), 0.5f, 1.0f})) << x << "," << y;
        }
}

}  // namespace

TEST(DerivedTextures, CropSizesAndArguments) {
    struct Case {
        std::size_t w, h;
        float left, right, top, bottom;
        std::size_t rw, rh;  // 0: empty
        int l, t;
    };
    // In the first case 1920 * 0.8 gives width 1536 and 1920 * 0.1 gives offset 192. The last case
    // has fractions: width 7.5 becomes 8, height 3.6 becomes 4 and offset 2.5 becomes 2, so the
    // crop still ends at column 10.
    const std::vector<Case> cases{
        {1920, 1080, 0.1f, 0.1f, 0.0f, 0.0f, 1536, 1080, 192, 0},
        {1920, 1080, 0.5f, 0.5f, 0.0f, 0.0f, 0, 0, 0, 0},
        {1920, 1080, 0.6f, 0.6f, 0.0f, 0.0f, 0, 0, 0, 0},  // more than all: still empty
        {1920, 1080, 0.0f, 0.0f, 0.25f, 0.25f, 1920, 540, 0, 270},
        {10, 6, 0.25f, 0.0f, 0.0f, 0.4f, 8, 4, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " " + std::to_string(c.left) + " " + std::to_string(c.top));
        auto source = filled(c.w, c.h, {1, 2, 3, 4});
        LaunchTrace trace;
        const auto result = TextureOps::Crop(source, c.left, c.right, c.top, c.bottom);
        const auto launches = trace.take();
        // Nothing may be launched for an empty result, since there is no destination to write.
        if (c.rw == 0) {
            EXPECT_FALSE(result);
            EXPECT_TRUE(launches.empty());
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->get_width(), c.rw);
        EXPECT_EQ(result->get_height(), c.rh);
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].kernel, "kernel_crop");
        EXPECT_EQ(param<int>(launches[0], 2), c.l);
        EXPECT_EQ(param<int>(launches[0], 3), c.t);
    }
}

TEST(DerivedTextures, PixelsMoveAsTheirNamesSay) {
    auto plain = coordinates(8, 4);
    // The label belongs to the description given at creation, so the texels are read back and
    // uploaded into a second texture that carries it.
    TextureDesc labelled = plain->get_desc();
    labelled.label = "gate";
    std::vector<float> texels;
    ASSERT_FALSE(plain->get_contents(texels));
    auto source = TextureHolder::Make(queue(), labelled, texels.data(), false);

    // On 8 x 4 the left cut is 1 column, the right cut 2 and the top cut 1 row, leaving 5 x 3.
    // Result texel (0, 0) comes from (1, 1).
    auto crop = TextureOps::Crop(source, 0.125f, 0.25f, 0.25f, 0.0f);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->get_width(), 5u);
    EXPECT_EQ(crop->get_height(), 3u);
    expect_from(read(crop), [](int x, int y) { return std::pair{x + 1, y + 1}; });

    struct FlipCase {
        FlipMode mode;
        bool x, y;
    };
    // Even flip_none launches the kernel once, with both flags false. On the 8 x 4 source a
    // horizontal flip takes column 0 from column 7.
    for (const FlipCase c : {FlipCase{flip_none, false, false}, FlipCase{flip_horizontal, true, false},
                             FlipCase{flip_vertical, false, true}, FlipCase{flip_both, true, true}}) {
        SCOPED_TRACE(int(c.mode));
        LaunchTrace trace;
        auto flipped = TextureOps::Flip(source, c.mode);
        const auto launches = trace.take();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(param<bool>(launches[0], 2), c.x);
        EXPECT_EQ(param<bool>(launches[0], 3), c.y);
        expect_from(read(flipped), [&](int x, int y) { return std::pair{c.x ? 7 - x : x, c.y ? 3 - y : y}; });
    }

    auto clockwise = TextureOps::Rotate90(source, rotate_clockwise);
    EXPECT_EQ(clockwise->get_width(), 4u);
    EXPECT_EQ(clockwise->get_height(), 8u);
    // Result (0, 0) comes from (0, 3): the bottom left corner moves to the top left. The constant
    // 3 is the source height less one.
    expect_from(read(clockwise), [](int x, int y) { return std::pair{y, 3 - x}; });
    auto counter = TextureOps::Rotate90(source, rotate_counter_clockwise);
    // Turning the other way brings the top right corner, (7, 0), to (0, 0).
    expect_from(read(counter), [](int x, int y) { return std::pair{7 - y, x}; });
    // A turn there and back is the identity.
    expect_same(read(TextureOps::Rotate90(clockwise, rotate_counter_clockwise)), read(source));
    auto same = TextureOps::Rotate90(source, rotate_none);
    EXPECT_EQ(same->get_width(), 8u);
    expect_same(read(same), read(source));

    // The result keeps label and memory flags and takes the pixel format asked for.
    EXPECT_EQ(crop->get_desc().label, "gate");
    EXPECT_EQ(crop->get_desc().mem_flags, 1);
    auto bytes = TextureOps::Flip(filled(2, 2, {1.0f, 0.0f, 0.5f, 1.0f}), flip_both, TextureDesc::rgba8u);
    EXPECT_EQ(bytes->get_pixel_format(), TextureDesc::rgba8u);
    std::vector<std::uint8_t> bytes_out(16);
    ASSERT_FALSE(bytes->get_contents(bytes_out.data(), bytes_out.size()));
    // 0.5 * 255 is 127.5 and is stored as 128. The texture is uniform, so the first texel stands
    // for all four whatever the flip does.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes_out.begin(), bytes_out.begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 128, 255}));

    // An unsuitable size is reported by an exception, not by a null result as for an empty crop.
    EXPECT_THROW(TextureOps::Flip(filled(5, 1, {0, 0, 0, 0}), flip_both), std::invalid_argument);
}

// The statics of TextureHolder are the operations themselves; TextureOps only forwards.
TEST(DerivedTextures, ReachableFromTextureHolder) {
    auto source = coordinates(6, 4);
    // Half of 6 columns and three of 4 rows remain, starting at row 1.
    auto crop = TextureHolder::Crop(source, 0.0f, 0.5f, 0.25f, 0.0f);
    ASSERT_TRUE(crop);
    expect_from(read(crop), [](int x, int y) { return std::pair{x, y + 1}; });
    // Left and right together remove the full width, so the result is null even when a pixel
    // format is requested.
    EXPECT_FALSE(TextureHolder::Crop(source, 0.5f, 0.5f, 0.0f, 0.0f, TextureDesc::rgba16f));

    expect_same(read(TextureHolder::Flip(source, flip_horizontal)), read(TextureOps::Flip(source, flip_horizontal)));
    auto turned = TextureHolder::Rotate90(source, rotate_clockwise, TextureDesc::rgba32f);
    EXPECT_EQ(turned->get_width(), 4u);
    EXPECT_EQ(turned->get_height(), 6u);
    expect_from(read(turned), [](int x, int y) { return std::pair{y, 3 - x}; });
}
