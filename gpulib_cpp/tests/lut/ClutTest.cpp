/*
 * Checks the LUT classes on the device: identity tables, conversions between 1D, 2D, 3D and Hald
 * layouts, and square LUT images loaded from data or encoded files. Sources are filled from a
 * colour function on the host, a CLutTransform converts them, and expect_table compares the
 * resulting texture with the same function at the grid points. Kernel names and launch parameters
 * are checked as well, so a conversion that takes another route fails even when its colours are
 * right.
 */
#include "morvanta/gpu/lut/CLut.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

#include "LutTestSupport.h"
#include "morvanta/cuda_cpu/testing.h"
#include "morvanta/gpu/lut/CLutCubeInput.h"

using namespace morvanta;
using namespace morvanta::lut_test;

namespace {

// A LUT of any declared type and size over a texture made from data.
class FixedLut : public CLut {
public:
    // Nothing compares the declared type and size with the texture. The tests rely on that to
    // present one image as a Hald LUT, as a LUT too large for it, or as an unhandled type.
    FixedLut(std::shared_ptr<TextureHolder> texture, Type type, std::size_t size)
        : texture_(std::move(texture)), type_(type), size_(size) {}
    std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return type_; }

private:
    std::shared_ptr<TextureHolder> texture_;
    Type type_;
    std::size_t size_;
};

// A failed load is recorded as a test failure, but the LUT is returned all the same.
std::shared_ptr<CLut> lut_3d(void* queue, std::size_t n, const Colour& f) {
    auto input = std::make_shared<CLutCubeInput>(queue);
    EXPECT_FALSE(input->load_from_data(table_3d(n, f), n));
    return input;
}

std::shared_ptr<CLut> lut_2d(void* queue, std::size_t level, const Colour& f) {
    auto input = std::make_shared<CLutSquareInput>(queue);
    // A level L image holds a cube of L^2 entries per axis in a square of side L^3: level 4 gives
    // size 16 and 64 by 64 texels.
    const std::size_t side = level * level * level;
    EXPECT_FALSE(input->load_from_data(table_2d(level, f), side, side));
    return input;
}

const StreamSpace space;

// Each test borrows its own queue. The fixture is destroyed after the test body, so LUTs local to
// the body are gone before the queue is returned.
class ClutTest : public ::testing::Test {
protected:
    Queue queue;
};

}  // namespace

TEST_F(ClutTest, IdentityTablesOfEveryLayout) {
    // Here size is entries per axis, while width, height and depth are texture extents. A 1D
    // identity is expected as a full cube texture. A 2D identity rounds down to a square number:
    // 60 becomes 7^2 = 49 with side 7^3 = 343, while 64 is already 8^2 with side 512.
    struct Case {
        const char* what;
        std::shared_ptr<CLut> lut;
        CLut::Type layout;
        std::size_t size;
        std::size_t width, height, depth;
        TextureDesc::Type texture_type;
    } cases[] = {
        {"1D 33", std::make_shared<CLut1DIdentity>(queue.get(), 33), CLut::type_3d, 33, 33, 33, 33, TextureDesc::type_3d},
        {"1D 1", std::make_shared<CLut1DIdentity>(queue.get(), 1), CLut::type_3d, 1, 1, 1, 1, TextureDesc::type_3d},
        {"2D 64", std::make_shared<CLut2DIdentity>(queue.get(), 64), CLut::type_2d, 64, 512, 512, 1, TextureDesc::type_2d},
        {"2D 60 holds 49", std::make_shared<CLut2DIdentity>(queue.get(), 60), CLut::type_2d, 49, 343, 343, 1,
         TextureDesc::type_2d},
        {"3D 17", std::make_shared<CLut3DIdentity>(queue.get(), 17), CLut::type_3d, 17, 17, 17, 17, TextureDesc::type_3d},
        {"3D 1", std::make_shared<CLut3DIdentity>(queue.get(), 1), CLut::type_3d, 1, 1, 1, 1, TextureDesc::type_3d},
    };
    for (const Case& c : cases) {
        // The assertion ends the test here, before the null texture would be dereferenced below.
        ASSERT_TRUE(c.lut->get_texture()) << c.what;
        EXPECT_EQ(c.lut->get_lut_type(), c.layout) << c.what;
        EXPECT_EQ(c.lut->get_lut_size(), c.size) << c.what;
        EXPECT_EQ(c.lut->get_channels(), 4u) << c.what;
        const auto desc = c.lut->get_texture()->get_desc();
        EXPECT_EQ(desc.width, c.width) << c.what;
        EXPECT_EQ(desc.height, c.height) << c.what;
        EXPECT_EQ(desc.depth, c.depth) << c.what;
        EXPECT_EQ(desc.type, c.texture_type) << c.what;
        EXPECT_EQ(desc.pixel_format, TextureDesc::rgba32f) << c.what;
        expect_table(*c.lut, c.layout, identity, 1e-6f, c.what);
    }
    // Index 3 is the row that asks for 60, so this line has to follow if rows are added before it
    // or reordered.
    EXPECT_EQ(std::dynamic_pointer_cast<CLut2DIdentity>(cases[3].lut)->get_level(), 7u);
}

TEST_F(ClutTest, ConversionsBetweenLayouts) {
    const std::size_t n = 16;  // a 2D image of level 4 holds exactly 16
    auto from_3d = lut_3d(queue.get(), n, affine);
    auto from_2d = lut_2d(queue.get(), 4, affine);
    // The 1D source is itself the result of a conversion, so the rows that start from it depend on
    // 3D to 1D working.
    CLutTransform to_1d(queue.get(), *from_3d, CLut::type_1d, 0, space, MRVT_TransformDirection_Forward);
    // A 1D table keeps each channel's response along the gray diagonal and loses the mixing
    // between channels. For affine, red becomes 0.2 + 0.5 * r and blue becomes 0.1 + 0.5 * b.
    const Colour curves = [](float r, float g, float b) { return curves_of(affine, r, g, b); };

    // A size of 0 keeps the size of the source, 16 in these rows. The layout asked for and the one
    // held can differ, as a Hald target is held as 3D. The source is a reference, so the three
    // LUTs above must outlive the table.
    struct Case {
        const char* what;
        const CLut& source;
        CLut::Type target;
        std::size_t size;
        const char* kernel;
        CLut::Type held;
        std::size_t held_size;
        Colour expected;
    } cases[] = {
        {"3D to 2D", *from_3d, CLut::type_2d, 0, "kernel_convert3DLut_to_2DLut", CLut::type_2d, 16, affine},
        {"3D to 3D, other size", *from_3d, CLut::type_3d, 33, "kernel_resample3DLut_to_3DLut", CLut::type_3d, 33,
         affine},
        {"3D to 1D", *from_3d, CLut::type_1d, 0, "kernel_convert3DLut_to_1DLut", CLut::type_1d, 16, curves},
        {"3D to Hald holds 3D", *from_3d, CLut::type_hald, 9, "kernel_resample3DLut_to_3DLut", CLut::type_3d, 9, affine},
        {"2D to 3D", *from_2d, CLut::type_3d, 0, "kernel_convert2DLut_to_3DLut", CLut::type_3d, 16, affine},
        {"2D to 2D, level 8", *from_2d, CLut::type_2d, 64, "kernel_resample2DLut_to_2DLut", CLut::type_2d, 64, affine},
        {"2D to 1D", *from_2d, CLut::type_1d, 0, "kernel_convert2DLut_to_1DLut", CLut::type_1d, 16, curves},
        {"1D to 3D", to_1d, CLut::type_3d, 0, "kernel_convert1DLut_to_3DLut", CLut::type_3d, 16, curves},
        {"1D to 2D", to_1d, CLut::type_2d, 0, "kernel_convert1DLut_to_2DLut", CLut::type_2d, 16, curves},
        {"1D to 1D", to_1d, CLut::type_1d, 5, "kernel_resample3DLut_to_3DLut", CLut::type_1d, 5, curves},
    };
    for (const Case& c : cases) {
        CLutTransform lut(queue.get(), c.source, c.target, c.size, space, MRVT_TransformDirection_Forward);
        EXPECT_EQ(lut.get_kernel_name(), c.kernel) << c.what;
        EXPECT_EQ(lut.get_lut_type(), c.held) << c.what;
        EXPECT_EQ(lut.get_lut_size(), c.held_size) << c.what;
        // A LUT that reports 1D is still read in cube order, because its texture holds all n^3
        // entries; only 2D needs the tiled index.
        expect_table(lut, c.held == CLut::type_2d ? CLut::type_2d : CLut::type_3d, c.expected, 2e-6f, c.what);
    }
}

TEST_F(ClutTest, ConversionLaunchPassesTheDestinationTwiceThenTheSource) {
    auto source = lut_3d(queue.get(), 4, affine);
    // Recording starts after the source is built, so its own work stays out of the trace and the
    // count below covers the transform alone.
    cuda_cpu::testing::set_launch_trace(true);
    CLutTransform lut(queue.get(), *source, CLut::type_3d, 0, space, MRVT_TransformDirection_Forward);
    const auto trace = cuda_cpu::testing::take_launch_trace();
    cuda_cpu::testing::set_launch_trace(false);
    ASSERT_EQ(trace.size(), 2u);  // the identity target, then the conversion
    EXPECT_EQ(trace[0].kernel, "kernel_make3DLut");
    const auto& launch = trace[1];
    EXPECT_EQ(launch.kernel, "kernel_resample3DLut_to_3DLut");
    ASSERT_EQ(launch.params.size(), 3u);
    // Parameters are compared as raw bytes: equal bytes in the first two mean the same destination
    // handle, and the third must differ from it.
    EXPECT_EQ(launch.params[0], launch.params[1]);
    EXPECT_NE(launch.params[0], launch.params[2]);
}

TEST_F(ClutTest, HaldSourcesAreReinterpretedAsCubes) {
    // A Hald image of level 2: 8 x 8 texels, the 64 entries of a 4^3 cube read row after row.
    const auto data = table_3d(4, affine);
    // Only the extents are set and the other fields keep their defaults. Cube entry (1, 2, 3) has
    // index 1 + 4 * (2 + 4 * 3) = 57, which lands in row 7, column 1 of the 8 by 8 image.
    TextureDesc desc;
    desc.width = 8;
    desc.height = 8;
    auto image = desc.make(queue.get(), data.data());
    FixedLut hald(image, CLut::type_hald, 4);

    CLutTransform lut(queue.get(), hald, CLut::type_3d, 0, space, MRVT_TransformDirection_Forward);
    EXPECT_EQ(lut.get_lut_type(), CLut::type_3d);
    expect_table(lut, CLut::type_3d, affine, 1e-6f, "Hald to 3D");
    CLutHaldTo3DTransform cube(queue.get(), hald);
    EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::type_3d);
    // Zero tolerance demands that the texels arrive unchanged, whereas the transform above is
    // allowed a small rounding error.
    expect_table(cube, CLut::type_3d, affine, 0.0f, "Hald texels");

    // No conversion into a Hald image, and no reading of more entries than the image holds.
    EXPECT_THROW(CLutTransform(queue.get(), hald, CLut::type_hald, 0, space, MRVT_TransformDirection_Forward),
                 std::invalid_argument);
    // Size 5 would need 125 entries and the image has 64.
    FixedLut too_big(image, CLut::type_hald, 5);
    EXPECT_THROW(CLutTransform(queue.get(), too_big, CLut::type_3d, 0, space, MRVT_TransformDirection_Forward),
                 std::runtime_error);
    FixedLut unknown(image, static_cast<CLut::Type>(7), 4);
    EXPECT_THROW(CLutTransform(queue.get(), unknown, CLut::type_3d, 0, space, MRVT_TransformDirection_Forward),
                 std::invalid_argument);
}

TEST_F(ClutTest, SquareInputTakesOnlySquareLutImages) {
    CLutSquareInput input(queue.get());
    // Before the first load the size is 0, but the layout is already reported as 2D.
    EXPECT_EQ(input.get_lut_size(), 0u);
    EXPECT_EQ(input.get_lut_type(), CLut::type_2d);

    // 512 pixels wide: level 8, a cube of 64, decoded from a float TIFF.
    const auto data = table_2d(8, identity);
    // The Mat wraps the vector without copying it, so data must stay alive while rgba is in use.
    // The const_cast is needed because the constructor takes a mutable pointer; cvtColor only
    // reads through it.
    cv::Mat rgba(512, 512, CV_32FC4, const_cast<float*>(data.data()));
    cv::Mat bgr;
    // The encoder expects blue first, and this step also drops alpha. The alpha of 1 that
    // expect_table asks for therefore has to come from loading.
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    std::vector<std::uint8_t> tiff;
    ASSERT_TRUE(cv::imencode(".tiff", bgr, tiff, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    ASSERT_FALSE(input.load_from_image(tiff));
    EXPECT_EQ(input.get_lut_size(), 64u);
    expect_table(input, CLut::type_2d, identity, 1e-6f, "512 TIFF");
    const auto held = input.get_texture();

    // Each row breaks one rule: 100 lies between 4^3 = 64 and 5^3 = 125, 64 by 32 is not square,
    // and 63 just misses 64.
    struct Refused {
        const char* what;
        std::size_t width, height;
    } refused[] = {{"100 wide", 100, 100}, {"not square", 64, 32}, {"not a cube side", 63, 63}};
    for (const Refused& r : refused) {
        // The buffer has the full length for its extents, so the refusal is due to the shape and
        // not to short data.
        std::vector<float> texels(r.width * r.height * 4, 0.5f);
        Error error = input.load_from_data(texels, r.width, r.height);
        EXPECT_EQ(error.code, 300) << r.what;
        EXPECT_EQ(input.get_texture(), held) << r.what;
        EXPECT_EQ(input.get_lut_size(), 64u) << r.what;
    }
    std::vector<std::uint8_t> junk = {1, 2, 3, 4};
    EXPECT_TRUE(input.load_from_image(junk));
    EXPECT_EQ(input.get_texture(), held);
}

TEST_F(ClutTest, SquareInputLoadsAJpegLutImage) {
    // A gray table (the mean of the three inputs in every channel), so that the codec's halved
    // chroma leaves it alone; entries come back in steps of 1/256 from 8 bits.
    const Colour mean = [](float r, float g, float b) {
        const float m = (r + g + b) / 3.0f;
        return Rgb{m, m, m};
    };
    const auto data = table_2d(8, mean);
    cv::Mat rgba(512, 512, CV_32FC4, const_cast<float*>(data.data())), bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    // Scaling by 255 maps 1.0 to byte 255, and the conversion to 8 bits rounds to the nearest
    // byte.
    bgr.convertTo(bgr, CV_8UC3, 255.0);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100}));
    CLutSquareInput input(queue.get());
    const Error error = input.load_from_image(jpeg);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(input.get_lut_size(), 64u);
    const auto texels = read_back(input.get_texture());
    ASSERT_EQ(texels.size(), 512u * 512u * 4u);
    float worst = 0.0f;
    // Loaded bytes come back as byte / 256, so the factor 256 / 255 restores byte / 255 before
    // comparing: 0.99609375 becomes 1. Alpha is left out. The limit below allows three 8-bit steps
    // for rounding and JPEG loss.
    for (std::size_t i = 0; i < 512u * 512u; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::fabs(texels[i * 4 + c] * 256.0f / 255.0f - data[i * 4 + c]));
    EXPECT_LE(worst, 3.0f / 255.0f);
}
