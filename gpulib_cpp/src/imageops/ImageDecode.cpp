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

#include <cctype>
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
    // Signature, then the IHDR chunk: length, type, width, height (big-endian), bit depth,
    // colour type. The codec library widens gray + alpha to four channels: it is told by its type.
    if (n < 26 || std::memcmp(d + 12, "IHDR", 4) != 0) return {};
    static constexpr std::uint64_t channels_of_type[7] = {1, 0, 3, 3, 2, 0, 4};
    const std::uint64_t channels = d[25] < 7 ? channels_of_type[d[25]] : 0;
    if (channels == 0) return {};
    return {ImageFormat::png, be32(d + 16), be32(d + 20), channels};
}

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | std::uint32_t(p[1]); }
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }

ImageHeader jpeg_header(const std::uint8_t* d, std::size_t n) {
    // Markers after SOI, read as the decoder reads them: bytes up to the next 0xFF are skipped,
    // fill bytes and stuffed zeros too; the first frame header (SOFn) gives the size and the
    // component count. A scan or the end before it: no size.
    std::size_t at = 2;
    for (;;) {
        while (at < n && d[at] != 0xFF) ++at;
        while (at < n && d[at] == 0xFF) ++at;
        if (at >= n) return {};
        const std::uint8_t marker = d[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (marker == 0xD9 || marker == 0xDA) return {};
        if (n - at < 2) return {};
        const std::size_t length = be16(d + at);
        if (length < 2) return {};
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || n - at < 8) return {};
            const std::uint32_t height = be16(d + at + 3), width = be16(d + at + 5);
            if (width == 0 || height == 0) return {};
            return {ImageFormat::jpeg, width, height, d[at + 7]};
        }
        if (n - at < length) return {};
        at += length;
    }
}

ImageHeader bmp_header(const std::uint8_t* d, std::size_t n) {
    // File header, then the info header whose own size says its kind: the 12-byte core header
    // has 16-bit sizes, the others (40 bytes and more) signed 32-bit ones, a negative height
    // meaning rows from the top.
    if (n < 26) return {};
    const std::uint32_t info = le32(d + 14);
    std::int64_t width, height;
    if (info == 12) {
        width = le16(d + 18);
        height = le16(d + 20);
    } else if (info >= 36) {
        width = static_cast<std::int32_t>(le32(d + 18));
        height = static_cast<std::int32_t>(le32(d + 22));
        if (height < 0) height = -height;
    } else {
        return {};
    }
    if (width <= 0 || height <= 0) return {};
    return {ImageFormat::bmp, std::uint64_t(width), std::uint64_t(height)};
}

ImageHeader webp_header(const std::uint8_t* d, std::size_t n) {
    // RIFF, size, WEBP, then the first chunk: the extended header's canvas, or the size of the
    // lossy or lossless bitstream itself.
    if (n < 30) return {};
    if (std::memcmp(d + 12, "VP8X", 4) == 0) {
        const std::uint32_t width = (d[24] | (d[25] << 8) | (d[26] << 16)) + 1u;
        const std::uint32_t height = (d[27] | (d[28] << 8) | (d[29] << 16)) + 1u;
        return {ImageFormat::webp, width, height};
    }
    if (std::memcmp(d + 12, "VP8 ", 4) == 0) {
        if (d[23] != 0x9d || d[24] != 0x01 || d[25] != 0x2a) return {};
        const std::uint32_t width = le16(d + 26) & 0x3fff, height = le16(d + 28) & 0x3fff;
        if (width == 0 || height == 0) return {};
        return {ImageFormat::webp, width, height};
    }
    if (std::memcmp(d + 12, "VP8L", 4) == 0) {
        if (d[20] != 0x2f) return {};
        const std::uint32_t bits = le32(d + 21);
        return {ImageFormat::webp, (bits & 0x3fff) + 1u, ((bits >> 14) & 0x3fff) + 1u};
    }
    return {};
}

// Whitespace and '#' comments up to the end of their line, as the portable-map readers skip.
std::size_t skip_blanks(const std::uint8_t* d, std::size_t n, std::size_t at) {
    while (at < n) {
        if (d[at] == '#') {
            while (at < n && d[at] != '\n' && d[at] != '\r') ++at;
        } else if (std::isspace(d[at])) {
            ++at;
        } else {
            break;
        }
    }
    return at;
}

// A decimal number of at most nine digits (more can only be refused), else 0.
std::uint64_t read_number(const std::uint8_t* d, std::size_t n, std::size_t& at) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (at < n && d[at] >= '0' && d[at] <= '9') {
        if (++digits > 9) return 0;
        value = value * 10 + (d[at++] - '0');
    }
    return value;
}

ImageHeader pnm_header(const std::uint8_t* d, std::size_t n) {
    // "P1".."P6", whitespace, then width and height (and the largest value, not needed here).
    std::size_t at = skip_blanks(d, n, 2);
    const std::uint64_t width = read_number(d, n, at);
    at = skip_blanks(d, n, at);
    const std::uint64_t height = read_number(d, n, at);
    if (width == 0 || height == 0 || at >= n || !std::isspace(d[at])) return {};
    const std::uint64_t channels = d[1] == '3' || d[1] == '6' ? 3 : 1;
    return {ImageFormat::pnm, width, height, channels};
}

ImageHeader pam_header(const std::uint8_t* d, std::size_t n) {
    // "P7", then lines "KEY value" up to ENDHDR. A repeated size, depth or unknown key is refused:
    // no guess at which one the decoder keeps.
    std::size_t at = 2;
    std::uint64_t width = 0, height = 0, depth = 0;
    bool ended = false;
    while (!ended) {
        at = skip_blanks(d, n, at);
        const std::size_t key = at;
        while (at < n && std::isupper(d[at])) ++at;
        const std::string word(reinterpret_cast<const char*>(d + key), at - key);
        if (word == "ENDHDR") {
            ended = true;
        } else if (word == "TUPLTYPE") {
            while (at < n && d[at] != '\n') ++at;
        } else if (word == "WIDTH" || word == "HEIGHT" || word == "DEPTH" || word == "MAXVAL") {
            at = skip_blanks(d, n, at);
            const std::uint64_t value = read_number(d, n, at);
            if (value == 0) return {};
            std::uint64_t* field = word == "WIDTH" ? &width : word == "HEIGHT" ? &height : word == "DEPTH" ? &depth : nullptr;
            if (field) {
                if (*field != 0) return {};
                *field = value;
            }
        } else {
            return {};
        }
    }
    if (width == 0 || height == 0 || depth == 0) return {};
    return {ImageFormat::pam, width, height, depth};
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
    std::uint64_t width = 0, height = 0, samples = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t tag = u16(e), type = u16(e + 2);
        if (tag != 256 && tag != 257 && tag != 277) continue;
        std::uint64_t& field = tag == 256 ? width : tag == 257 ? height : samples;
        // The codec library keeps the first of repeated tags and ignores the rest.
        if (field != 0) continue;
        std::uint64_t value;
        if (type == 3)
            value = u16(e + 8);  // SHORT, left-justified in the value field
        else if (type == 4)
            value = u32(e + 8);  // LONG
        else
            return {};
        field = value;
    }
    if (width == 0 || height == 0) return {};
    return {ImageFormat::tiff, width, height, samples == 0 ? 1 : samples};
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
    if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return jpeg_header(d, n);
    if (d[0] == 'B' && d[1] == 'M') return bmp_header(d, n);
    if (std::memcmp(d, "RIFF", 4) == 0 && n >= 12 && std::memcmp(d + 8, "WEBP", 4) == 0) return webp_header(d, n);
    if (d[0] == 'P' && d[1] >= '1' && d[1] <= '6' && std::isspace(d[2])) return pnm_header(d, n);
    if (d[0] == 'P' && d[1] == '7' && std::isspace(d[2])) return pam_header(d, n);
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
                         error_string("Image buffer is not an image of a format read here"));
        if (!size_accepted(header.width, header.height)) return size_refused(header.width, header.height);
        if (header.channels == 2 || header.channels > 4)
            return Error(CommonError::not_supported, error_string("Image channels depth is not supported"));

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
