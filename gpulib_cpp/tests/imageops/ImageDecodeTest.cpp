#include "imageops/ImageDecode.h"
#include "morvanta/gpu/TextureInput.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstring>

using namespace morvanta;

namespace {

std::vector<std::uint8_t> encode(const cv::Mat& image, const char* ext) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(ext, image, bytes));
    return bytes;
}

template <typename T>
std::vector<T> as(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

struct Decoded {
    Error error;
    std::vector<std::uint8_t> data;
    std::size_t width = 99, height = 99, channels = 99;
};

// A gray-and-alpha PNG (which the codec library cannot write): stored deflate blocks.
std::vector<std::uint8_t> gray_alpha_png(std::uint32_t w, std::uint32_t h) {
    auto crc32 = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t c = 0xffffffffu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    auto be = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 3; i >= 0; --i) v.push_back(std::uint8_t(x >> (8 * i)));
    };
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be(png, std::uint32_t(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        be(png, crc32(body.data(), body.size()));
    };
    std::vector<std::uint8_t> ihdr;
    be(ihdr, w);
    be(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 4, 0, 0, 0});  // 8 bits, gray + alpha
    chunk("IHDR", ihdr);
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);  // no filter
        for (std::uint32_t x = 0; x < w; ++x) raw.insert(raw.end(), {std::uint8_t(x * 40), 200});
    }
    std::vector<std::uint8_t> z{0x78, 0x01, 1};  // one final stored block
    z.push_back(std::uint8_t(raw.size()));
    z.push_back(std::uint8_t(raw.size() >> 8));
    z.push_back(std::uint8_t(~raw.size()));
    z.push_back(std::uint8_t(~raw.size() >> 8));
    z.insert(z.end(), raw.begin(), raw.end());
    std::uint32_t a = 1, b = 0;
    for (auto c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    be(z, (b << 16) | a);
    chunk("IDAT", z);
    chunk("IEND", {});
    return png;
}

Decoded decode(const std::vector<std::uint8_t>& bytes, TextureDesc::PixelFormat format) {
    Decoded d;
    d.error = TextureInput::image_to_data(bytes, format, d.data, d.width, d.height, d.channels);
    return d;
}

}  // namespace

TEST(ImageDecode, ScalesByDepthAndReordersToRgba) {
    // 8-bit BGR white and blue pixels: 1/256 steps, opaque alpha of 255/256.
    cv::Mat bgr(1, 2, CV_8UC3);
    bgr.at<cv::Vec3b>(0, 0) = {255, 255, 255};
    bgr.at<cv::Vec3b>(0, 1) = {255, 0, 0};
    auto d = decode(encode(bgr, ".png"), TextureDesc::rgba32f);
    ASSERT_FALSE(d.error) << d.error.message();
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(d.channels, 4u);
    auto f = as<float>(d.data);
    ASSERT_EQ(f.size(), 8u);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f[c], 0.99609375f);
    EXPECT_EQ(f[4], 0.0f);  // red of the blue pixel
    EXPECT_EQ(f[6], 0.99609375f);

    // 16-bit gray: value / 65536 in red, green and blue.
    cv::Mat gray(1, 1, CV_16UC1, cv::Scalar(40000));
    d = decode(encode(gray, ".png"), TextureDesc::rgba32f);
    ASSERT_FALSE(d.error) << d.error.message();
    f = as<float>(d.data);
    ASSERT_EQ(f.size(), 4u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(f[c], 40000.0f / 65536.0f);
    EXPECT_EQ(f[3], 0.9999847412109375f);

    // 8-bit BGRA kept as 8 bits, in RGBA order; 16-bit target multiplies by 256.
    cv::Mat bgra(2, 2, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    d = decode(encode(bgra, ".png"), TextureDesc::rgba8u);
    ASSERT_FALSE(d.error) << d.error.message();
    ASSERT_EQ(d.data.size(), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.data.begin(), d.data.begin() + 4),
              (std::vector<std::uint8_t>{30, 20, 10, 40}));
    d = decode(encode(bgra, ".png"), TextureDesc::rgba32f);
    EXPECT_EQ(d.data.size(), 64u);
    d = decode(encode(bgra, ".png"), TextureDesc::rgba16u);
    ASSERT_EQ(d.data.size(), 32u);
    EXPECT_EQ(as<std::uint16_t>(d.data)[0], 30 * 256);
}

TEST(ImageDecode, FloatTiffAndExr) {
    cv::Mat image(3, 2, CV_32FC3, cv::Scalar(0.25, 0.5, 2.0));
    std::vector<std::uint8_t> tiff;
    ASSERT_TRUE(cv::imencode(".tiff", image, tiff, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    auto d = decode(tiff, TextureDesc::rgba32f);
    ASSERT_FALSE(d.error) << d.error.message();
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.height, 3u);
    const auto f = as<float>(d.data);
    EXPECT_EQ(f[0], 2.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 0.25f);
    EXPECT_EQ(f[3], 1.0f);

    const auto exr = encode(cv::Mat(2, 5, CV_32FC3, cv::Scalar(0.25, 0.5, 2.0)), ".exr");
    const auto h = imageops::read_image_header(exr.data(), exr.size());
    EXPECT_EQ(h.format, imageops::ImageFormat::exr);
    EXPECT_EQ(h.width, 5u);
    EXPECT_EQ(h.height, 2u);
    d = decode(exr, TextureDesc::rgba32f);
    ASSERT_FALSE(d.error) << d.error.message();
    EXPECT_EQ(as<float>(d.data)[0], 2.0f);
}

TEST(ImageDecode, RefusedInputs) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t code;
    };
    auto huge = encode(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)), ".png");
    huge[16] = 0x00, huge[17] = 0x00, huge[18] = 0x4e, huge[19] = 0x20;  // width 20000 in IHDR
    std::vector<Case> cases{
        {"empty", {}, 400},
        {"not an image", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 400},
        {"jpeg", encode(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(9)), ".jpg"), 400},
        {"truncated png", std::vector<std::uint8_t>(huge.begin(), huge.begin() + 20), 400},
        {"too large", huge, 300},
        {"16-bit signed", encode(cv::Mat(2, 2, CV_16SC1, cv::Scalar::all(-7)), ".tiff"), 300},
    };
    for (const auto& c : cases) {
        const auto d = decode(c.bytes, TextureDesc::rgba32f);
        EXPECT_EQ(d.error.code, c.code) << c.what << ": " << d.error.message();
        EXPECT_EQ(d.width, 0u) << c.what;
    }
    EXPECT_EQ(decode(cases[5].bytes, TextureDesc::rgba32f).error.message(),
              "Morvanta error: Image pixel depth is not supported");
}

TEST(ImageDecode, GrayAndAlphaPngArrivesAsRgba) {
    // The PNG codec expands gray + alpha to four channels itself: gray into red, green and
    // blue, the alpha kept.
    const auto d = decode(gray_alpha_png(3, 2), TextureDesc::rgba8u);
    ASSERT_FALSE(d.error) << d.error.message();
    ASSERT_EQ(d.data.size(), 3u * 2u * 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.data.begin() + 4, d.data.begin() + 8),
              (std::vector<std::uint8_t>{40, 40, 40, 200}));
}

TEST(ImageDecode, HeadersGiveFormatAndSize) {
    auto png = encode(cv::Mat(5, 7, CV_8UC4), ".png");
    auto h = imageops::read_image_header(png.data(), png.size());
    EXPECT_EQ(h.format, imageops::ImageFormat::png);
    EXPECT_EQ(h.width, 7u);
    EXPECT_EQ(h.height, 5u);

    auto tiff = encode(cv::Mat(300, 70000 / 100, CV_16UC1), ".tiff");
    h = imageops::read_image_header(tiff.data(), tiff.size());
    EXPECT_EQ(h.format, imageops::ImageFormat::tiff);
    EXPECT_EQ(h.width, 700u);
    EXPECT_EQ(h.height, 300u);

    // An EXR header: magic, version, then attributes up to an empty name.
    std::vector<std::uint8_t> exr{0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    auto attribute = [&](const std::string& name, const std::string& type,
                         std::vector<std::int32_t> values) {
        exr.insert(exr.end(), name.begin(), name.end());
        exr.push_back(0);
        exr.insert(exr.end(), type.begin(), type.end());
        exr.push_back(0);
        const std::int32_t size = std::int32_t(values.size() * 4);
        for (int i = 0; i < 4; ++i) exr.push_back(std::uint8_t(size >> (8 * i)));
        for (auto v : values)
            for (int i = 0; i < 4; ++i) exr.push_back(std::uint8_t(v >> (8 * i)));
    };
    attribute("displayWindow", "box2i", {0, 0, 9, 9});
    attribute("dataWindow", "box2i", {-2, 10, 1917, 1089});
    exr.push_back(0);
    h = imageops::read_image_header(exr.data(), exr.size());
    EXPECT_EQ(h.format, imageops::ImageFormat::exr);
    EXPECT_EQ(h.width, 1920u);
    EXPECT_EQ(h.height, 1080u);
    // Cut inside the data window: no size, not accepted.
    h = imageops::read_image_header(exr.data(), exr.size() - 9);
    EXPECT_EQ(h.format, imageops::ImageFormat::unknown);
}
