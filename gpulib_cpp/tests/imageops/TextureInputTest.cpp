/*
 * Checks how TextureInput turns encoded images, streams and raw texels into textures, and which
 * error code each refused input gives. Images are encoded in memory by png(), so no files are
 * needed. Each test loads something valid first and then feeds bad input to the same object, to
 * show that a failed load leaves the held texture in place.
 */
#include "Support.h"

#include "morvanta/gpu/TextureInput.h"

#include <opencv2/imgcodecs.hpp>

#include <ios>
#include <sstream>

using namespace morvanta;
using namespace morvanta::test;

namespace {

std::vector<std::uint8_t> png(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(".png", image, bytes));
    return bytes;
}

}  // namespace

TEST(TextureInput, LoadsImagesIntoTextures) {
    TextureInput input(queue(), TextureDesc::rgba32f);
    EXPECT_FALSE(input.get_texture());
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(255, 0, 128));
    ASSERT_FALSE(input.load_from_image(png(bgr)));
    const auto texture = input.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_width(), 3u);
    EXPECT_EQ(texture->get_height(), 2u);
    EXPECT_EQ(texture->get_type(), TextureDesc::type_2d);
    // OpenCV stores blue first, so the scalar (255, 0, 128) means red 128 and blue 255. The
    // expected floats are byte / 256: 128 gives 0.5 and 255 gives 0.99609375. The three-channel
    // source has no alpha, which comes back as a full byte.
    EXPECT_EQ(read(texture).at(2, 1), (Pixel{0.5f, 0.0f, 0.99609375f, 0.99609375f}));

    // A failed load keeps what was held.
    EXPECT_EQ(input.load_from_image(std::vector<std::uint8_t>{1, 2, 3}).code, 400);
    EXPECT_EQ(input.get_texture(), texture);

    // One row is a 1D texture; 8-bit input keeps its bytes.
    TextureInput bytes(queue(), TextureDesc::rgba8u);
    const auto row = png(cv::Mat(1, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4)));
    ASSERT_FALSE(bytes.load_from_image(row.data(), row.size()));
    EXPECT_EQ(bytes.get_texture()->get_type(), TextureDesc::type_1d);
    std::vector<std::uint8_t> texels(16);
    ASSERT_FALSE(bytes.get_texture()->get_contents(texels.data(), texels.size()));
    // The BGRA bytes 1, 2, 3, 4 come back in RGBA order, so only red and blue trade places.
    EXPECT_EQ(std::vector<std::uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<std::uint8_t>{3, 2, 1, 4}));
    EXPECT_EQ(bytes.get_impl()->get_width(), 4u);

    // Building the string from an iterator range keeps zero bytes, which a C string would end at.
    std::istringstream stream(std::string(row.begin(), row.end()));
    TextureInput streamed(queue(), TextureDesc::rgba32f);
    stream >> streamed;
    EXPECT_EQ(streamed.get_texture()->get_width(), 4u);
    std::istringstream junk("not an image");
    EXPECT_THROW(junk >> streamed, std::ios_base::failure);
}

TEST(TextureInput, LoadsTexelData) {
    TextureInput input(queue(), TextureDesc::rgba32f);
    std::vector<float> volume(2 * 2 * 3 * 4, 0.25f);
    ASSERT_FALSE(input.load_from_data(volume, 2, 2, 3));
    EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::type_3d);
    EXPECT_EQ(input.get_texture()->get_depth(), 3u);
    const auto held = input.get_texture();

    // With a single size and no height, this class answers 300, although the data would be long
    // enough.
    EXPECT_EQ(input.load_from_data(volume, 2).code, 300);
    EXPECT_EQ(input.load_from_data(volume.data(), 2).code, 300);
    EXPECT_EQ(input.load_from_native_image(nullptr).code, 300);
    // Data shorter than the texture is refused before anything is read.
    EXPECT_EQ(input.load_from_data(volume, 4, 4).code, 603);
    // One rgba32f texel takes 16 bytes, so 15 is one short. In the call before, 4 by 4 texels need
    // 64 floats and volume has 48.
    EXPECT_EQ(input.load_from_data(std::vector<std::uint8_t>(15), 1, 1).code, 603);
    // A texture that cannot be made: code 400 with the texture's message.
    const Error failed = input.load_from_data(volume.data(), 0, 2, 1);
    EXPECT_EQ(failed.code, 400);
    EXPECT_EQ(input.get_texture(), held);

    ASSERT_FALSE(input.load_from_data(std::vector<float>(4 * 3 * 4, 1.0f), 4, 3));
    EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::type_2d);
    // The length is in bytes: 12 texels of 16 bytes make 192.
    EXPECT_EQ(input.get_impl()->get_length(), 4u * 3u * 16u);
}
