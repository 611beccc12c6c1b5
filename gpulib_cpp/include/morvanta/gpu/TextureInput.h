#pragma once
// Textures made from encoded images (PNG, TIFF, EXR) or from texel data in memory.

#include "morvanta/Error.h"
#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/TextureHolder.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

namespace morvanta {

namespace impl {

// The state behind a TextureInput: a command on the queue (waiting for its work) with the
// texture of the last successful load and the pixel format of every load.
class TextureInput : public Command {
public:
    TextureInput(void* command_queue, TextureDesc::PixelFormat pixel_format);

    std::shared_ptr<TextureHolder> texture;
    TextureDesc::PixelFormat pixel_format;

    // Of the held texture, which must exist.
    std::size_t get_width() const { return texture->get_width(); }
    std::size_t get_height() const { return texture->get_height(); }
    std::size_t get_depth() const { return texture->get_depth(); }
    std::size_t get_channels() const { return texture->get_channels(); }
    std::size_t get_length() const { return texture->get_length(); }
};

}  // namespace impl

class TextureIO {
public:
    virtual ~TextureIO() = default;
};

class TextureInput : public TextureIO {
public:
    // Every load makes a texture of `pixel_format` on the queue.
    TextureInput(void* command_queue, TextureDesc::PixelFormat pixel_format);

    virtual std::shared_ptr<TextureHolder>& get_texture();
    virtual const std::shared_ptr<TextureHolder>& get_texture() const;

    // Decodes (keeping depth and channels), reorders to RGBA, scales to the pixel format and
    // uploads. A failed load keeps the texture held so far.
    virtual Error load_from_image(const std::vector<std::uint8_t>& buffer);
    virtual Error image_to_data(const std::vector<std::uint8_t>& buffer,
                                std::vector<std::uint8_t>& data, std::size_t& width,
                                std::size_t& height, std::size_t& channels);
    virtual Error load_from_image(const std::uint8_t* buffer, std::size_t length);
    // Not supported: code 300.
    virtual Error load_from_native_image(const void* image);

    // Texel data in the layout of the pixel format (four floats per texel for the float
    // formats). Vectors shorter than the texture are refused with code 603.
    virtual Error load_from_data(const std::vector<float>& buffer, std::size_t width,
                                 std::size_t height, std::size_t depth);
    virtual Error load_from_data(const std::vector<float>& buffer, std::size_t width,
                                 std::size_t height);
    virtual Error load_from_data(const std::vector<std::uint8_t>& buffer, std::size_t width,
                                 std::size_t height);
    // One-dimensional data is not supported: code 300.
    virtual Error load_from_data(const std::vector<float>& buffer, std::size_t width);
    virtual Error load_from_data(const float* buffer, std::size_t width, std::size_t height,
                                 std::size_t depth);
    virtual Error load_from_data(const float* buffer, std::size_t width, std::size_t height);
    virtual Error load_from_data(const float* buffer, std::size_t width);

    virtual ~TextureInput();

    // Decodes and converts without making a texture: the pixels row after row, top row
    // first, four channels of 1, 2 or 4 bytes.
    static Error image_to_data(const std::vector<std::uint8_t>& buffer,
                               TextureDesc::PixelFormat pixel_format,
                               std::vector<std::uint8_t>& data, std::size_t& width,
                               std::size_t& height, std::size_t& channels);

    const std::shared_ptr<impl::TextureInput>& get_impl() const { return impl_; }

private:
    std::shared_ptr<impl::TextureInput> impl_;
};

// Reads the stream to its end and loads the bytes as an image; a failed load throws
// std::ios_base::failure with the error's message.
std::istream& operator>>(std::istream& stream, TextureInput& input);

}  // namespace morvanta
