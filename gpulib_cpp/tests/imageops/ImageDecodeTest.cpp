/*
 * Feeds encoded images to TextureInput::image_to_data and checks the pixels, sizes and error codes
 * that come back; some tests also call read_image_header directly. Inputs come from OpenCV's
 * encoders, or are built or patched byte by byte where a test needs a header that an encoder would
 * not write. The local decode() gathers the outputs in a Decoded, and as<T>() reads its bytes as
 * numbers. Across the tests, code 400 marks input that cannot be read as an image, and 300 an
 * image whose size, depth or channel count is refused.
 */
#include "imageops/ImageDecode.h"
#include "morvanta/gpu/TextureInput.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace morvanta;

namespace {

std::vector<std::uint8_t> encode(const cv::Mat& image, const char* ext) {
    std::vector<std::uint8_t> bytes;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void;
    // after a failure the caller goes on with whatever bytes there are.
    EXPECT_TRUE(cv::imencode(ext, image, bytes));
    return bytes;
}

template <typename T>
std::vector<T> as(const std::vector<std::uint8_t>& bytes) {
    // Bytes left over at the end are dropped: 10 bytes read as float give 2 values. Copying also
    // avoids reading through a pointer that may not be aligned for T.
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

struct Decoded {
    Error error;
    std::vector<std::uint8_t> data;
    // Starts at 99 so that a width of 0 after a refusal proves the decoder reset it.
    std::size_t width = 99, height = 99, channels = 99;
};

// A gray-and-alpha PNG (which the codec library cannot write): stored deflate blocks.
std::vector<std::uint8_t> gray_alpha_png(std::uint32_t w, std::uint32_t h) {
    // Bitwise CRC-32 as PNG uses it. When the low bit is set, 0u - 1 is a mask of all ones and the
    // polynomial is mixed in; otherwise the mask is zero.
    auto crc32 = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t c = 0xffffffffu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // PNG and zlib checksums store their 32-bit numbers with the highest byte first.
    auto be = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 3; i >= 0; --i) v.push_back(std::uint8_t(x >> (8 * i)));
    };
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The length counts the data alone, while the checksum covers the four type letters and the
    // data, so both are joined in body first.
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
        // Every row starts with a filter byte, so a row takes 1 + 2 * w bytes.
        raw.push_back(0);  // no filter
        for (std::uint32_t x = 0; x < w; ++x) raw.insert(raw.end(), {std::uint8_t(x * 40), 200});
    }
    std::vector<std::uint8_t> z{0x78, 0x01, 1};  // one final stored block
    // A stored block gives its length and then the complement, low byte first. For 3x2 pixels raw
    // holds 14 bytes: 0E 00, then F1 FF. The 16-bit length limits raw to 65535 bytes.
    z.push_back(std::uint8_t(raw.size()));
    z.push_back(std::uint8_t(raw.size() >> 8));
    z.push_back(std::uint8_t(~raw.size()));
    z.push_back(std::uint8_t(~raw.size() >> 8));
    z.insert(z.end(), raw.begin(), raw.end());
    // Adler-32 over the unpacked bytes, which ends the zlib stream: a is the running sum starting
    // at 1, b the sum of all values of a.
    std::uint32_t a = 1, b = 0;
    for (auto c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    be(z, (b << 16) | a);
    chunk("IDAT", z);
    chunk("IEND", {});
    return png;
}

// The bytes of a text literal, zeros inside it included.
template <std::size_t N>
std::vector<std::uint8_t> bytes_of(const char (&text)[N]) {
    // N counts the closing zero, which is left off. Pointers do not convert to bytes, so the
    // braces pick the iterator-range constructor; going through a C string would stop at the first
    // zero.
    return {text, text + N - 1};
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
    // OpenCV stores blue first, so this is pure blue.
    bgr.at<cv::Vec3b>(0, 1) = {255, 0, 0};
    auto d = decode(encode(bgr, ".png"), TextureDesc::rgba32f);
    ASSERT_FALSE(d.error) << d.error.message();
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(d.channels, 4u);
    auto f = as<float>(d.data);
    ASSERT_EQ(f.size(), 8u);
    // Alpha is included: a missing alpha is filled with 255 and scaled like the colours, 255 / 256
    // = 0.99609375.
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
    // The filled-in alpha follows the source depth: 65535 / 65536 here, not 255 / 256.
    EXPECT_EQ(f[3], 0.9999847412109375f);

    // 8-bit BGRA kept as 8 bits, in RGBA order; 16-bit target multiplies by 256.
    cv::Mat bgra(2, 2, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    d = decode(encode(bgra, ".png"), TextureDesc::rgba8u);
    ASSERT_FALSE(d.error) << d.error.message();
    ASSERT_EQ(d.data.size(), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.data.begin(), d.data.begin() + 4),
              (std::vector<std::uint8_t>{30, 20, 10, 40}));
    d = decode(encode(bgra, ".png"), TextureDesc::rgba32f);
    // Four pixels of four floats are 64 bytes; 16-bit channels below take half of that.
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
    // Float samples are neither scaled nor clamped, so 2.0 survives, and the filled-in alpha is
    // exactly 1. Red was the third value of the BGR scalar.
    EXPECT_EQ(f[0], 2.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 0.25f);
    EXPECT_EQ(f[3], 1.0f);

    // cv::Mat takes rows before columns, so this image is 5 wide and 2 high.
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
    // IHDR data starts at byte 16, after the 8-byte signature, the chunk length and its type.
    // 0x4e20 is 20000. The chunk checksum is left as it was, so a result of 300 shows that the
    // size is judged before the checksum matters.
    huge[16] = 0x00, huge[17] = 0x00, huge[18] = 0x4e, huge[19] = 0x20;  // width 20000 in IHDR
    std::vector<Case> cases{
        {"empty", {}, 400},
        {"not an image", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 400},
        // Formats the codec library reads only through a temporary file.
        {"radiance", bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n\1\1\1\1\1\1\1\1"), 400},
        {"sun raster", {0x59, 0xa6, 0x6a, 0x95, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 8}, 400},
        {"pfm", bytes_of("PF\n1 1\n-1\n\0\0\0\0\0\0\0\0\0\0\0\0"), 400},
        {"truncated png", std::vector<std::uint8_t>(huge.begin(), huge.begin() + 20), 400},
        {"too large", huge, 300},
        {"16-bit signed", encode(cv::Mat(2, 2, CV_16SC1, cv::Scalar::all(-7)), ".tiff"), 300},
    };
    for (const auto& c : cases) {
        const auto d = decode(c.bytes, TextureDesc::rgba32f);
        EXPECT_EQ(d.error.code, c.code) << c.what << ": " << d.error.message();
        // Checks the reset from the starting value of 99.
        EXPECT_EQ(d.width, 0u) << c.what;
    }
    // Relies on the 16-bit signed image staying the last row of the table.
    EXPECT_EQ(decode(cases.back().bytes, TextureDesc::rgba32f).error.message(),
              "Morvanta error: Image pixel depth is not supported");
}


TEST(ImageDecode, HeadersGiveFormatAndSize) {
    auto png = encode(cv::Mat(5, 7, CV_8UC4), ".png");
    auto h = imageops::read_image_header(png.data(), png.size());
    EXPECT_EQ(h.format, imageops::ImageFormat::png);
    EXPECT_EQ(h.width, 7u);
    EXPECT_EQ(h.height, 5u);

    // 700 by 300: both sides need more than one byte, so a mistake in byte order would show.
    auto tiff = encode(cv::Mat(300, 70000 / 100, CV_16UC1), ".tiff");
    h = imageops::read_image_header(tiff.data(), tiff.size());
    EXPECT_EQ(h.format, imageops::ImageFormat::tiff);
    EXPECT_EQ(h.width, 700u);
    EXPECT_EQ(h.height, 300u);

    // An EXR header: magic, version, then attributes up to an empty name.
    std::vector<std::uint8_t> exr{0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    // Writes one attribute as EXR lays it out: name and type each ended by a zero, the value's
    // size in bytes, then the values, all low byte first.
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
    // Both corners belong to the window, so the size is 1917 - (-2) + 1 = 1920 by 1089 - 10 + 1 =
    // 1080. The 10x10 display window before it must not be taken for the image size.
    attribute("dataWindow", "box2i", {-2, 10, 1917, 1089});
    exr.push_back(0);
    h = imageops::read_image_header(exr.data(), exr.size());
    EXPECT_EQ(h.format, imageops::ImageFormat::exr);
    EXPECT_EQ(h.width, 1920u);
    EXPECT_EQ(h.height, 1080u);
    // Cut inside the data window: no size, not accepted.
    h = imageops::read_image_header(exr.data(), exr.size() - 9);
    // Nine bytes are the closing zero and the window's last two numbers, so only its first corner
    // is left.
    EXPECT_EQ(h.format, imageops::ImageFormat::unknown);
    // A repeated data window replaces the first, as in the decoder; the header must end.
    exr.pop_back();
    // The closing zero was taken off first, so this attribute joins the same header. Its window is
    // 3 - 0 + 1 = 4 wide and 2 high.
    attribute("dataWindow", "box2i", {0, 0, 3, 1});
    h = imageops::read_image_header(exr.data(), exr.size());
    EXPECT_EQ(h.format, imageops::ImageFormat::unknown);
    exr.push_back(0);
    h = imageops::read_image_header(exr.data(), exr.size());
    EXPECT_EQ(h.width, 4u);
    EXPECT_EQ(h.height, 2u);
}

namespace {

// A little-endian TIFF of 8-bit gray whose directory holds the given (tag, value) entries as
// SHORTs, then its one strip of four bytes.
std::vector<std::uint8_t> tiff_with(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& shorts) {
    // Byte order mark, the number 42, and the directory's offset, which is 8: right behind this
    // header.
    std::vector<std::uint8_t> t{'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto u16 = [&](std::uint32_t v) { t.insert(t.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
    const std::uint32_t entries = std::uint32_t(shorts.size()) + 2;
    // The strip follows the header, the entry count, 12 bytes per entry and the link to a next
    // directory. Eight given entries make ten in all, so it starts at 8 + 2 + 120 + 4 = 134.
    const std::uint32_t strip = 8 + 2 + 12 * entries + 4;
    u16(entries);
    for (const auto& [tag, value] : shorts) {
        // Type 3 is a 16-bit value, count 1; the value is padded to fill its four-byte field.
        u16(tag), u16(3), u32(1), u16(value), u16(0);
    }
    u16(273), u16(4), u32(1), u32(strip);  // StripOffsets
    u16(279), u16(4), u32(1), u32(4);      // StripByteCounts
    // No further directory.
    u32(0);
    // Four bytes are enough for 2x2 gray pixels or for one pixel of up to four samples.
    t.insert(t.end(), {10, 20, 30, 40});
    return t;
}

// The EXR bytes with a second data window attribute right after the first.
std::vector<std::uint8_t> with_second_data_window(std::vector<std::uint8_t> exr, std::int32_t x1, std::int32_t y1) {
    // Contains the zeros that end both name and type; sizeof minus one leaves out only the
    // literal's own terminator.
    static const char name[] = "dataWindow\0box2i\0";
    const auto at = std::search(exr.begin(), exr.end(), name, name + sizeof name - 1);
    EXPECT_NE(at, exr.end());
    std::vector<std::uint8_t> attribute(name, name + sizeof name - 1);
    // The first number is the size of the value, 16 bytes, followed by the two corners.
    for (const std::int32_t v : {16, 0, 0, x1, y1})
        for (int i = 0; i < 4; ++i) attribute.push_back(std::uint8_t(v >> (8 * i)));
    // Skips the names, the four size bytes and the 16 bytes of the first window.
    exr.insert(at + std::ptrdiff_t(sizeof name - 1 + 4 + 16), attribute.begin(), attribute.end());
    return exr;
}

}  // namespace

// The size bound is checked on the header the decoder itself uses: the first of repeated TIFF
// tags, the last of repeated EXR attributes.
TEST(ImageDecode, SizeBoundFollowsTheDecodersHeader) {
    // Tag 256 is the width and 257 the height. The first width, 12000, must count even though a 2
    // follows.
    const auto tiff = tiff_with({{256, 12000}, {256, 2}, {257, 12000}, {258, 8}, {259, 1}, {262, 1}, {277, 1}, {278, 2}});
    auto d = decode(tiff, TextureDesc::rgba8u);
    EXPECT_EQ(d.error.code, 300) << d.error.message();
    EXPECT_EQ(d.error.message(), "Morvanta error: Image size 12000x12000 is not supported");

    const auto small = tiff_with({{256, 2}, {256, 12000}, {257, 2}, {258, 8}, {259, 1}, {262, 1}, {277, 1}, {278, 2}});
    d = decode(small, TextureDesc::rgba8u);
    ASSERT_FALSE(d.error) << d.error.message();
    EXPECT_EQ(d.width, 2u);
    // Byte 4 is the red of the second pixel, whose gray value in the strip is 20. It proves that
    // rows were read 2 wide.
    EXPECT_EQ(d.data[4], 20);

    const auto exr = encode(cv::Mat(2, 2, CV_32FC3, cv::Scalar(0.25, 0.5, 2.0)), ".exr");
    // The corner 11999 gives 11999 - 0 + 1 = 12000, replacing the encoder's window of 2x2.
    const auto huge = with_second_data_window(exr, 11999, 11999);
    const auto h = imageops::read_image_header(huge.data(), huge.size());
    EXPECT_EQ(h.width, 12000u);
    d = decode(huge, TextureDesc::rgba32f);
    EXPECT_EQ(d.error.code, 300) << d.error.message();
    EXPECT_EQ(d.error.message(), "Morvanta error: Image size 12000x12000 is not supported");
}

// Images are read from memory: no temporary file appears, for good or broken images alike.
TEST(ImageDecode, ImagesNeverTouchTheFileSystem) {
    const char* scratch = std::getenv("MORVANTA_TEST_SCRATCH");
    const std::filesystem::path dir = std::filesystem::path(scratch ? scratch : "/tmp") / "opencv-temp";
    // Leftovers from an earlier run would make the final check for an empty directory fail.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // OpenCV puts its temporary files in this directory. The setting stays for the rest of the
    // process.
    ASSERT_EQ(setenv("OPENCV_TEMP_PATH", dir.c_str(), 1), 0);
    cv::Mat bgra(3, 4, CV_32FC4, cv::Scalar(0.25, 0.5, 2.0, 0.75));
    const auto exr = encode(bgra, ".exr");  // the codec library writes through a file of its own
    std::vector<std::uint8_t> tiff;
    ASSERT_TRUE(cv::imencode(".tiff", bgra, tiff));
    const auto png = encode(cv::Mat(3, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4)), ".png");

    // Set up only after the EXR is encoded, as that makes a file. Non-blocking, so that the read
    // at the end returns at once when nothing happened.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Events also catch a file that was made and deleted again, which looking into the directory
    // afterwards would miss.
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MODIFY), 0);
    auto d = decode(exr, TextureDesc::rgba32f);
    ASSERT_FALSE(d.error) << d.error.message();
    ASSERT_EQ(d.width, 4u);
    const auto f = as<float>(d.data);
    EXPECT_EQ(f[0], 2.0f);
    EXPECT_EQ(f[2], 0.25f);
    EXPECT_EQ(f[3], 0.75f);
    // One cut loses half the file, the other just the last 8 bytes; both must end in an error
    // rather than a partly filled image.
    for (std::size_t cut : {exr.size() / 2, exr.size() - 8})
        EXPECT_TRUE(decode(std::vector<std::uint8_t>(exr.begin(), exr.begin() + std::ptrdiff_t(cut)),
                           TextureDesc::rgba32f).error) << cut;
    // These three are encoded while the watch is running, so their encoders must not make a file
    // in the directory either.
    const auto jpeg = encode(cv::Mat(3, 4, CV_8UC3, cv::Scalar(1, 2, 3)), ".jpg");
    const auto bmp = encode(cv::Mat(3, 4, CV_8UC3, cv::Scalar(1, 2, 3)), ".bmp");
    const auto webp = encode(cv::Mat(3, 4, CV_8UC3, cv::Scalar(1, 2, 3)), ".webp");
    const std::vector<std::uint8_t>* others[] = {&tiff, &png, &jpeg, &bmp, &webp};
    for (const auto* other : others) {
        EXPECT_FALSE(decode(*other, TextureDesc::rgba32f).error);
        EXPECT_TRUE(decode(std::vector<std::uint8_t>(other->begin(), other->begin() + std::ptrdiff_t(other->size() / 2)),
                           TextureDesc::rgba32f).error);
    }

    char events[4096];
    errno = 0;
    // With no event queued, a non-blocking read fails with EAGAIN. A positive result would mean
    // that a file was created or changed.
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "a file was made in " << dir;
    EXPECT_EQ(errno, EAGAIN);
    ::close(watch);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

namespace {

struct Format {
    const char* what;
    std::vector<std::uint8_t> bytes;
    imageops::ImageFormat format;
};

// 4x3 images of one BGR(A) colour in each format decoded from memory, and the byte tolerance
// of its coding (JPEG is lossy).
struct Sample : Format {
    // Expected colour in OpenCV's order; gray samples repeat their value and have alpha 255.
    cv::Scalar bgra;
    // Largest difference allowed per channel, in steps of 8 bits.
    int tolerance;
};

std::vector<Sample> samples() {
    const cv::Scalar colour(40, 120, 200, 255), translucent(40, 120, 200, 90), gray(77, 77, 77, 255);
    // A scalar fills as many channels as the matrix has, so bgr drops the alpha and one takes just
    // the first value.
    const cv::Mat bgr(3, 4, CV_8UC3, colour), bgra(3, 4, CV_8UC4, translucent), one(3, 4, CV_8UC1, gray);
    std::vector<std::uint8_t> jpeg, webp, pam;
    EXPECT_TRUE(cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100}));
    EXPECT_TRUE(cv::imencode(".webp", bgra, webp, {cv::IMWRITE_WEBP_QUALITY, 101}));  // lossless
    EXPECT_TRUE(
        cv::imencode(".pam", bgra, pam, {cv::IMWRITE_PAM_TUPLETYPE, cv::IMWRITE_PAM_FORMAT_RGB_ALPHA}));
    // The inner braces fill the Format base, then come colour and tolerance. The plain PPM lists
    // red first, so its 200 120 40 is the same colour as the scalar 40, 120, 200.
    return {
        {{"jpeg", jpeg, imageops::ImageFormat::jpeg}, colour, 2},
        {{"gray jpeg", encode(one, ".jpg"), imageops::ImageFormat::jpeg}, gray, 1},
        {{"bmp", encode(bgr, ".bmp"), imageops::ImageFormat::bmp}, colour, 0},
        {{"webp", webp, imageops::ImageFormat::webp}, translucent, 0},
        {{"ppm", encode(bgr, ".ppm"), imageops::ImageFormat::pnm}, colour, 0},
        {{"pgm", encode(one, ".pgm"), imageops::ImageFormat::pnm}, gray, 0},
        {{"pam", pam, imageops::ImageFormat::pam}, translucent, 0},
        {{"plain ppm", bytes_of("P3\n# a comment\n4 3\n255\n"
                                "200 120 40 200 120 40 200 120 40 200 120 40\n"
                                "200 120 40 200 120 40 200 120 40 200 120 40\n"
                                "200 120 40 200 120 40 200 120 40 200 120 40\n"),
          imageops::ImageFormat::pnm},
         colour, 0},
    };
}

}  // namespace

TEST(ImageDecode, EveryFormatReadFromMemoryDecodes) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.what);
        const auto h = imageops::read_image_header(s.bytes.data(), s.bytes.size());
        EXPECT_EQ(h.format, s.format);
        EXPECT_EQ(h.width, 4u);
        EXPECT_EQ(h.height, 3u);
        const auto d = decode(s.bytes, TextureDesc::rgba8u);
        ASSERT_FALSE(d.error) << d.error.message();
        ASSERT_EQ(d.width, 4u);
        ASSERT_EQ(d.height, 3u);
        // Guards the loop below, which walks the pixels in groups of four bytes.
        ASSERT_EQ(d.data.size(), 4u * 3u * 4u);
        for (std::size_t at = 0; at < d.data.size(); at += 4) {
            // Turns the BGRA scalar into the RGBA order of the decoded data.
            const int rgba[] = {int(s.bgra[2]), int(s.bgra[1]), int(s.bgra[0]), int(s.bgra[3])};
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(d.data[at + c], rgba[c], s.tolerance) << at << " " << c;
        }
    }
}

namespace {

// The bytes with the big- or little-endian 16-bit value written at the offset.
std::vector<std::uint8_t> patched16(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value, bool big) {
    // 20000 is 0x4E20: big-endian writes 4E 20, little-endian 20 4E. The bytes come in by value,
    // so the original stays as it is and calls can be nested.
    bytes[at + (big ? 0 : 1)] = std::uint8_t(value >> 8);
    bytes[at + (big ? 1 : 0)] = std::uint8_t(value);
    return bytes;
}

// Finds the first baseline frame marker. From the returned offset, the height is at +3, the width
// at +5 and the number of components at +7.
std::size_t frame_header(const std::vector<std::uint8_t>& jpeg) {
    static const std::uint8_t sof[] = {0xFF, 0xC0};
    const auto at = std::search(jpeg.begin(), jpeg.end(), sof, sof + 2);
    EXPECT_NE(at, jpeg.end());
    return std::size_t(at - jpeg.begin()) + 2;  // its length field
}

}  // namespace

// Each format's own header is checked before its pixels are decoded: a header that claims more
// than the bound is refused with the size it claims.
TEST(ImageDecode, SizeBoundOnEveryFormatsHeader) {
    const cv::Mat bgr(3, 4, CV_8UC3, cv::Scalar(40, 120, 200));
    const auto jpeg = encode(bgr, ".jpg");
    const std::size_t sof = frame_header(jpeg);
    const auto bmp = encode(bgr, ".bmp");
    auto webp = encode(bgr, ".webp");
    // The patch below fits the lossless layout only, so the test stops if the encoder chose
    // another.
    ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
    // A field of 14 set bits is 16383, and with the one added back each side claims 16384.
    for (int i = 21; i < 25; ++i) webp[std::size_t(i)] = 0xFF;  // 14 bits of width-1 and of height-1
    webp[24] = std::uint8_t((webp[24] & 0xF0) | 0x0F);
    // A segment before the frame header holding a frame header's bytes: skipped by its length.
    auto decoy = jpeg;
    // The segment length 0x000B is 11 and counts its own two bytes. The nine that follow imitate a
    // frame header of 20000x20000, so a plain search for FF C0 would refuse this good image.
    const std::vector<std::uint8_t> app{0xFF, 0xE5, 0x00, 0x0B, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x4E, 0x20, 0x4E, 0x20};
    // Goes right after the two-byte start marker.
    decoy.insert(decoy.begin() + 2, app.begin(), app.end());

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* refused;  // nullptr: decodes
    };
    // In a BMP the width is at byte 18 and the height at 22, both 32 bits. The two patches at 22
    // and 24 form 0xFFFFBFFF, which is -16385: a negative height means rows from the top, and its
    // absolute value is the size. The text formats carry just a few pixel bytes, so the claimed
    // size must be refused from the header, before missing pixels are noticed.
    const std::vector<Case> cases{
        {"jpeg height", patched16(jpeg, sof + 3, 20000, true), "4x20000"},
        {"jpeg width", patched16(patched16(jpeg, sof + 5, 12000, true), sof + 3, 12000, true), "12000x12000"},
        {"jpeg decoy segment", decoy, nullptr},
        {"bmp width", patched16(bmp, 18, 20000, false), "20000x3"},
        {"bmp rows from the top", patched16(patched16(bmp, 22, 0xBFFF, false), 24, 0xFFFF, false), "4x16385"},
        {"webp", webp, "16384x16384"},
        {"ppm", bytes_of("P6\n16385 1\n255\n\1\1\1"), "16385x1"},
        {"pgm with a comment", bytes_of("P5\n9000#x\n 9000\n255\n\1"), "9000x9000"},
        {"pam", bytes_of("P7\nWIDTH 1\nHEIGHT 70000\nDEPTH 3\nMAXVAL 255\nENDHDR\n\1\1\1"), "1x70000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = decode(c.bytes, TextureDesc::rgba8u);
        if (!c.refused) {
            EXPECT_FALSE(d.error) << d.error.message();
            EXPECT_EQ(d.width, 4u);
            continue;
        }
        EXPECT_EQ(d.error.code, 300);
        EXPECT_EQ(d.error.message(), std::string("Morvanta error: Image size ") + c.refused + " is not supported");
    }
}

// Two channels (gray and alpha) or more than four are refused, whatever the codec library would
// make of them; a header whose fields cannot be told apart is not guessed at.
TEST(ImageDecode, ChannelCountsOtherThanOneThreeOrFour) {
    auto two_component_jpeg = encode(cv::Mat(3, 4, CV_8UC1, cv::Scalar::all(7)), ".jpg");
    // Only the component count changes; the segment still describes one component, and the count
    // alone must lead to the refusal.
    two_component_jpeg[frame_header(two_component_jpeg) + 7] = 2;
    const auto tiff = [](std::uint16_t samples) {
        // Tag 262 is 2 for RGB and 1 for gray where zero is black. Samples beyond those colours
        // are extra ones.
        const std::uint16_t photometric = samples >= 3 ? 2 : 1;
        return tiff_with({{256, 1}, {257, 1}, {258, 8}, {259, 1}, {262, photometric}, {277, samples}, {278, 1}});
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t code;
    };
    // The PAM with two depths carries the three bytes that the first depth asks for, yet it counts
    // as unreadable (400), not as a wrong channel count (300).
    const std::vector<Case> cases{
        {"gray and alpha png", gray_alpha_png(3, 2), 300},
        {"tiff of 2 samples", tiff(2), 300},
        {"tiff of 5 samples", tiff(5), 300},
        {"pam of depth 2", bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n\1\1"), 300},
        {"pam of depth 5", bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n\1\1\1\1\1"), 300},
        {"jpeg of 2 components", two_component_jpeg, 300},
        {"pam with a repeated depth", bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nDEPTH 2\nMAXVAL 255\nENDHDR\n\1\1\1"),
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = decode(c.bytes, TextureDesc::rgba8u);
        EXPECT_EQ(d.error.code, c.code) << d.error.message();
        EXPECT_EQ(d.width, 0u);
        // The unreadable row fails for another reason, so its message is not compared.
        if (c.code == 300) {
            EXPECT_EQ(d.error.message(), "Morvanta error: Image channels depth is not supported");
        }
    }
    // One, three and four samples decode.
    for (std::uint16_t samples : {1, 3, 4}) {
        const auto d = decode(tiff(samples), TextureDesc::rgba8u);
        EXPECT_FALSE(d.error) << samples << ": " << d.error.message();
    }
}
