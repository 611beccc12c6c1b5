#include "imageops/ImageDecode.h"

#include "morvanta/gpu/TextureInput.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <exception>
#include <limits>
#include <string>

namespace morvanta::imageops {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

ImageHeader png_header(const std::uint8_t* d, std::size_t n) {
    // Signature, then the IHDR chunk: length, type, width, height (big-endian).
    if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) return {};
    return {ImageFormat::png, be32(d + 16), be32(d + 20)};
}

ImageHeader tiff_header(const std::uint8_t* d, std::size_t n) {
    const bool little = d[0] == 'I';
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(d[at]) | (std::uint32_t(d[at + 1]) << 8)
                      : (std::uint32_t(d[at]) << 8) | std::uint32_t(d[at + 1]);
    };
    auto u32 = [&](std::size_t at) { return little ? le32(d + at) : be32(d + at); };
    const std::size_t ifd = u32(4);
    if (ifd < 8 || ifd > n || n - ifd < 2) return {};
    const std::size_t count = u16(ifd);
    if ((n - ifd - 2) / 12 < count) return {};
    std::uint64_t width = 0, height = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t tag = u16(e), type = u16(e + 2);
        if (tag != 256 && tag != 257) continue;
        // The codec library keeps the first of repeated tags and ignores the rest.
        if ((tag == 256 ? width : height) != 0) continue;
        std::uint64_t value;
        if (type == 3)
            value = u16(e + 8);  // SHORT, left-justified in the value field
        else if (type == 4)
            value = u32(e + 8);  // LONG
        else
            return {};
        (tag == 256 ? width : height) = value;
    }
    if (width == 0 || height == 0) return {};
    return {ImageFormat::tiff, width, height};
}

ImageHeader exr_header(const std::uint8_t* d, std::size_t n) {
    // Magic and version, then attributes: name\0 type\0 size(int32) value, up to an empty name.
    std::size_t at = 8;
    auto text = [&](std::string& out) {
        const void* end = std::memchr(d + at, 0, n - at);
        if (!end) return false;
        const std::size_t len = static_cast<const std::uint8_t*>(end) - (d + at);
        out.assign(reinterpret_cast<const char*>(d + at), len);
        at += len + 1;
        return true;
    };
    // A repeated attribute replaces the earlier one in the decoder: the last data window counts,
    // and only a header read to its end gives one.
    ImageHeader found;
    while (at < n) {
        std::string name, type;
        if (!text(name)) break;
        if (name.empty()) return found;
        if (!text(type) || n - at < 4) break;
        const std::uint32_t size = le32(d + at);
        at += 4;
        if (size > n - at) break;
        if (name == "dataWindow" && type == "box2i" && size == 16) {
            const auto x0 = static_cast<std::int32_t>(le32(d + at));
            const auto y0 = static_cast<std::int32_t>(le32(d + at + 4));
            const auto x1 = static_cast<std::int32_t>(le32(d + at + 8));
            const auto y1 = static_cast<std::int32_t>(le32(d + at + 12));
            const std::int64_t w = std::int64_t(x1) - x0 + 1, h = std::int64_t(y1) - y0 + 1;
            if (w <= 0 || h <= 0) return {};
            found = {ImageFormat::exr, std::uint64_t(w), std::uint64_t(h)};
        }
        at += size;
    }
    return {};
}

// Encoded bytes as an OpenEXR input stream: nothing is written anywhere.
class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : Imf::IStream("memory"), data_(data), size_(size) {}
    bool isMemoryMapped() const override { return false; }
    bool read(char c[], int n) override {
        if (n < 0 || position_ > size_ || std::size_t(n) > size_ - position_)
            throw Iex::InputExc("Unexpected end of the EXR image");
        std::memcpy(c, data_ + position_, std::size_t(n));
        position_ += std::size_t(n);
        return position_ < size_;
    }
    std::uint64_t tellg() override { return position_; }
    void seekg(std::uint64_t position) override { position_ = position; }
    void clear() override {}

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

bool size_accepted(std::uint64_t width, std::uint64_t height) {
    return width <= max_image_side && height <= max_image_side && width * height <= max_image_pixels;
}

Error size_refused(std::uint64_t width, std::uint64_t height) {
    return Error(CommonError::not_supported,
                 error_string("Image size %llux%llu is not supported", static_cast<unsigned long long>(width),
                              static_cast<unsigned long long>(height)));
}

// Decodes an EXR from memory on the calling thread, its size checked on the header the decoder
// read itself. The result is laid out as the codec library would give it: 32-bit float, gray,
// BGR or BGRA.
Error decode_exr(const std::vector<std::uint8_t>& bytes, cv::Mat& image) {
    MemoryStream stream(bytes.data(), bytes.size());
    Imf::InputFile file(stream, 0);
    const Imath::Box2i window = file.header().dataWindow();
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0) return Error(CommonError::exception, error_string("Image could not be decoded"));
    if (!size_accepted(std::uint64_t(width), std::uint64_t(height)))
        return size_refused(std::uint64_t(width), std::uint64_t(height));

    const Imf::ChannelList& channels = file.header().channels();
    const bool colour = channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B");
    const bool alpha = channels.findChannel("A") != nullptr;
    std::vector<std::pair<const char*, float>> order;  // channel and its fill value, in stored order
    if (colour) {
        order = {{"B", 0.0f}, {"G", 0.0f}, {"R", 0.0f}};
    } else if (channels.findChannel("Y")) {
        order = {{"Y", 0.0f}};
    } else {
        return Error(CommonError::not_supported, error_string("Image channels depth is not supported"));
    }
    if (alpha) order.push_back({"A", 1.0f});

    image.create(int(height), int(width), CV_32FC(int(order.size())));
    const std::size_t pixel = order.size() * sizeof(float);
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < order.size(); ++c)
        frame.insert(order[c].first,
                     Imf::Slice::Make(Imf::FLOAT, image.ptr<float>() + c, window, pixel, image.step[0], 1, 1,
                                      order[c].second));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return {};
}

// Scale from the decoded depth to the target format; 0 refuses the depth.
double scale_for(int depth, TextureDesc::PixelFormat format) {
    const int column = format == TextureDesc::rgba8u ? 0 : format == TextureDesc::rgba16u ? 1 : 2;
    switch (depth) {
        case CV_8U:
        case CV_8S: {
            constexpr double f[] = {1.0, 256.0, 0.00390625};
            return f[column];
        }
        case CV_16U: {
            constexpr double f[] = {0.00390625, 1.0, 0.0000152587890625};
            return f[column];
        }
        case CV_32S: {
            constexpr double f[] = {0.0000152587890625, 0.00390625, 0.000000059604644775390625};
            return f[column];
        }
        case CV_32F:
        case CV_64F:
        case CV_16F: {
            constexpr double f[] = {256.0, 65536.0, 1.0};
            return f[column];
        }
        default:
            return 0.0;
    }
}

}  // namespace

ImageHeader read_image_header(const std::uint8_t* d, std::size_t n) {
    if (d == nullptr || n < 8) return {};
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(d, png, 8) == 0) return png_header(d, n);
    if ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
        (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42))
        return tiff_header(d, n);
    if (d[0] == 0x76 && d[1] == 0x2f && d[2] == 0x31 && d[3] == 0x01) return exr_header(d, n);
    return {};
}

Error decode_image(const std::vector<std::uint8_t>& bytes, TextureDesc::PixelFormat format,
                   cv::Mat& image) {
    try {
        if (bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
            return Error(CommonError::exception, error_string("Image buffer is too large"));
        // Outside data: know the format and the size before any decoder sees the bytes.
        const ImageHeader header = read_image_header(bytes.data(), bytes.size());
        if (header.format == ImageFormat::unknown)
            return Error(CommonError::exception,
                         error_string("Image buffer is not a PNG, TIFF or EXR image"));
        if (!size_accepted(header.width, header.height)) return size_refused(header.width, header.height);

        // The codec library decodes EXR only through a temporary file: it is read here instead.
        if (header.format == ImageFormat::exr) {
            if (Error e = decode_exr(bytes, image)) return e;
        } else {
            image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        }
        if (image.empty())
            return Error(CommonError::exception, error_string("Image could not be decoded"));
        if (std::uint64_t(image.cols) != header.width || std::uint64_t(image.rows) != header.height)
            return Error(CommonError::exception,
                         error_string("Image size differs from its header"));

        const double scale = scale_for(image.depth(), format);
        if (scale == 0.0)
            return Error(CommonError::not_supported,
                         error_string("Image pixel depth is not supported"));

        switch (image.channels()) {
            case 1:
                cv::cvtColor(image, image, cv::COLOR_GRAY2RGBA);
                break;
            case 3:
                cv::cvtColor(image, image, cv::COLOR_BGR2RGBA);
                break;
            case 4:
                cv::cvtColor(image, image, cv::COLOR_BGRA2RGBA);
                break;
            default:
                return Error(CommonError::not_supported,
                             error_string("Image channels depth is not supported"));
        }

        const int target = format == TextureDesc::rgba8u    ? CV_8UC4
                           : format == TextureDesc::rgba16u ? CV_16UC4
                                                            : CV_32FC4;
        image.convertTo(image, target, scale, 0.0);
        return {};
    } catch (const std::exception& e) {
        return Error(CommonError::exception, e.what());
    }
}

}  // namespace morvanta::imageops

namespace morvanta {

// Needs no device: kept here, away from the texture upload.
Error TextureInput::image_to_data(const std::vector<std::uint8_t>& buffer,
                                  TextureDesc::PixelFormat pixel_format,
                                  std::vector<std::uint8_t>& data, std::size_t& width,
                                  std::size_t& height, std::size_t& channels) {
    width = height = channels = 0;
    cv::Mat image;
    if (Error e = imageops::decode_image(buffer, pixel_format, image)) return e;
    const std::size_t row = std::size_t(image.cols) * image.elemSize();
    data.resize(row * std::size_t(image.rows));
    for (int y = 0; y < image.rows; ++y)
        std::memcpy(data.data() + row * std::size_t(y), image.ptr(y), row);
    width = std::size_t(image.cols);
    height = std::size_t(image.rows);
    channels = 4;
    return {};
}

}  // namespace morvanta
