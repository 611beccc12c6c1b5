/*
 * Loads encoded images or raw texels into a texture held by the object. Encoded input is first
 * decoded to four-channel texels in the object's pixel format, and all successful loads end in the
 * load_from_data() that takes a pointer and three sizes. The vector overloads check the byte count
 * before they call it. Failures come back as an Error, except from operator>>, which throws.
 */
#include "morvanta/gpu/TextureInput.h"

#include "imageops/ImageDecode.h"

#include <cstring>
#include <exception>
#include <ios>
#include <iterator>

namespace morvanta {

namespace impl {

TextureInput::TextureInput(void* command_queue, TextureDesc::PixelFormat format)
    : Command(command_queue, true), pixel_format(format) {}

}  // namespace impl

namespace {

// Bytes of one texel in host memory for a pixel format.
std::size_t texel_bytes(TextureDesc::PixelFormat format) {
    switch (format) {
        case TextureDesc::rgba8u:
            return 4;
        case TextureDesc::rgba16u:
            return 8;
        // Other formats count as four 32-bit floats, the layout decode_image() makes for them.
        default:
            return 16;
    }
}

Error not_supported() { return Error(CommonError::not_supported); }

Error short_data(std::size_t have, std::size_t need) {
    return Error(CommonError::memory_error,
                 error_string("Texel data of %zu bytes is shorter than the %zu bytes of the texture",
                              have, need));
}

// width * height * depth * texel bytes, or 0 when it does not fit in size_t.
std::size_t texture_bytes(std::size_t w, std::size_t h, std::size_t d, std::size_t texel) {
    std::size_t n = texel;
    for (std::size_t f : {w, h, d}) {
        if (f != 0 && n > SIZE_MAX / f) return 0;
        n *= f;
    }
    return n;
}

}  // namespace

TextureInput::TextureInput(void* command_queue, TextureDesc::PixelFormat pixel_format)
    : impl_(std::make_shared<impl::TextureInput>(command_queue, pixel_format)) {}

TextureInput::~TextureInput() = default;

// The reference is to the object's own slot, which the next successful load replaces; copy the
// pointer to keep the present texture.
std::shared_ptr<TextureHolder>& TextureInput::get_texture() { return impl_->texture; }

const std::shared_ptr<TextureHolder>& TextureInput::get_texture() const { return impl_->texture; }

Error TextureInput::load_from_image(const std::vector<std::uint8_t>& buffer) {
    cv::Mat image;
    if (Error e = imageops::decode_image(buffer, impl_->pixel_format, image)) return e;
    // Only a bare pointer and the sizes are passed on, with no row stride, so the rows must lie
    // without gaps. The float pointer is just a carrier: the bytes are in the layout of the pixel
    // format.
    if (!image.isContinuous()) image = image.clone();
    return load_from_data(reinterpret_cast<const float*>(image.data), std::size_t(image.cols),
                          std::size_t(image.rows), 1);
}

Error TextureInput::image_to_data(const std::vector<std::uint8_t>& buffer,
                                  std::vector<std::uint8_t>& data, std::size_t& width,
                                  std::size_t& height, std::size_t& channels) {
    // Decodes with this object's pixel format but leaves its texture alone.
    return image_to_data(buffer, impl_->pixel_format, data, width, height, channels);
}

Error TextureInput::load_from_image(const std::uint8_t* buffer, std::size_t length) {
    // A null buffer is treated as an empty one whatever its length, and decode_image() refuses
    // that with an error.
    if (buffer == nullptr) return load_from_image(std::vector<std::uint8_t>{});
    return load_from_image(std::vector<std::uint8_t>(buffer, buffer + length));
}

Error TextureInput::load_from_native_image(const void*) { return not_supported(); }

Error TextureInput::load_from_data(const std::vector<float>& buffer, std::size_t width,
                                   std::size_t height, std::size_t depth) {
    const std::size_t need = texture_bytes(width, height, depth, texel_bytes(impl_->pixel_format));
    // Sizes are compared in bytes, not floats: a 2 x 2 rgba8u texture needs 16 bytes, so four
    // floats are enough. A longer buffer is accepted.
    if (buffer.size() * sizeof(float) < need) return short_data(buffer.size() * sizeof(float), need);
    return load_from_data(buffer.data(), width, height, depth);
}

Error TextureInput::load_from_data(const std::vector<float>& buffer, std::size_t width,
                                   std::size_t height) {
    return load_from_data(buffer, width, height, 1);
}

Error TextureInput::load_from_data(const std::vector<std::uint8_t>& buffer, std::size_t width,
                                   std::size_t height) {
    const std::size_t need = texture_bytes(width, height, 1, texel_bytes(impl_->pixel_format));
    if (buffer.size() < need) return short_data(buffer.size(), need);
    return load_from_data(reinterpret_cast<const float*>(buffer.data()), width, height, 1);
}

Error TextureInput::load_from_data(const std::vector<float>&, std::size_t) {
    return not_supported();
}

// The length of the buffer cannot be checked here: the caller must make sure it holds width *
// height * depth texels of the pixel format.
Error TextureInput::load_from_data(const float* buffer, std::size_t width, std::size_t height,
                                   std::size_t depth) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.channels = 4;
    desc.pixel_format = impl_->pixel_format;
    // Depth decides first, so 256 x 1 x 4 is 3D, while 256 x 1 x 1 is 1D. A one-row image thus
    // becomes a 1D texture, which Crop, Flip and Rotate90 refuse because they need a 2D source.
    desc.type = depth >= 2 ? TextureDesc::type_3d
                : height != 1 ? TextureDesc::type_2d
                              : TextureDesc::type_1d;
    desc.mem_flags = 1;
    std::shared_ptr<TextureHolder> texture;
    try {
        texture = TextureHolder::Make(impl_->get_command_queue(), desc, buffer, false);
    } catch (const std::exception& e) {
        return Error(CommonError::exception, e.what());
    }
    if (!texture)
        return Error(CommonError::not_supported,
                     error_string("Texture could not be created from the image"));
    // The slot is set only after both failure checks, so a failed load keeps the earlier texture.
    impl_->texture = std::move(texture);
    return {};
}

Error TextureInput::load_from_data(const float* buffer, std::size_t width, std::size_t height) {
    return load_from_data(buffer, width, height, 1);
}

Error TextureInput::load_from_data(const float*, std::size_t) { return not_supported(); }

std::istream& operator>>(std::istream& stream, TextureInput& input) {
    if (!input.get_impl()) return stream;
    // Takes all the remaining bytes of the stream, whitespace included, since these iterators read
    // the stream buffer directly.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream),
                                    std::istreambuf_iterator<char>()};
    // Thrown whatever the stream's exception mask is; the stream's own state flags are not set.
    if (Error e = input.load_from_image(bytes)) throw std::ios_base::failure(e.message());
    return stream;
}

}  // namespace morvanta
