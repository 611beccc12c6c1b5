#pragma once
// GPU textures: their description, the abstract holder every kernel and filter shares, the
// exception of a failed creation, and the normalised viewport a kernel carries.

#include "morvanta/Error.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {
class TextureHolder;

namespace nvcc {
class texture;
}

// A device's texture size limits for one dimension.
struct TextureInfo {
    std::uint64_t width = 1;
    std::uint64_t height = 1;
    std::uint64_t depth = 1;
};

struct TextureDesc {
    enum PixelFormat : std::int32_t {
        rgba16f = 0,
        rgba32f = 1,
        rgba8u = 2,
        rgba16u = 3,
        rgba32u = 4,
    };
    enum Type : std::int32_t {
        type_1d = 0,
        type_2d = 1,
        type_3d = 2,
    };

    std::uint64_t width = 0;
    std::uint64_t height = 1;
    std::uint64_t depth = 1;
    std::uint64_t channels = 4;
    PixelFormat pixel_format = rgba32f;
    Type type = type_2d;
    std::int32_t mem_flags = 1;
    std::string label;

    // TextureHolder::Make(command_queue, *this, data, false).
    std::shared_ptr<TextureHolder> make(void* command_queue, const float* data = nullptr) const;

    // A sum of decimal fields; the label takes no part.
    std::uint64_t get_hash() const;
};

// Equality ignores the label.
bool operator==(const TextureDesc& a, const TextureDesc& b);
bool operator!=(const TextureDesc& a, const TextureDesc& b);

// Bit 0 mirrors left and right, bit 1 top and bottom.
enum FlipMode : std::int32_t {
    flip_none = 0,
    flip_horizontal = 1,
    flip_vertical = 2,
    flip_both = 3,
};

// 1 turns clockwise, any other value but 0 counter-clockwise.
enum Rotate90Mode : std::int32_t {
    rotate_none = 0,
    rotate_clockwise = 1,
    rotate_counter_clockwise = 2,
};

class TextureHolder : public std::enable_shared_from_this<TextureHolder> {
public:
    virtual ~TextureHolder() = default;

    virtual void* get_command_queue() const = 0;
    virtual const nvcc::texture* get_memory() const = 0;
    virtual nvcc::texture* get_memory() = 0;
    virtual Error get_contents(std::vector<float>& buffer) const = 0;
    virtual Error get_contents(void* buffer, std::size_t length) const = 0;
    virtual Error copy_to_device(void* buffer) const = 0;
    virtual std::size_t get_width() const = 0;
    virtual std::size_t get_height() const = 0;
    virtual std::size_t get_depth() const = 0;
    virtual std::size_t get_channels() const = 0;
    virtual std::size_t get_length() const = 0;
    virtual TextureDesc::PixelFormat get_pixel_format() const = 0;
    virtual TextureDesc::Type get_type() const = 0;
    virtual TextureDesc get_desc() const = 0;

    // Creates a texture on the queue, filled from `from_memory` (host memory, or device
    // memory when `is_device_buffer`) unless it is null. Throws texture::memory_exception.
    static std::shared_ptr<TextureHolder> Make(void* command_queue, const TextureDesc& desc,
                                               const float* from_memory = nullptr,
                                               bool is_device_buffer = false);
    // Wraps a record made elsewhere; the record stays its owner's.
    static std::shared_ptr<TextureHolder> Make(void* command_queue, nvcc::texture* record);

    // New textures derived from `source` by one kernel each; the source is left as it is and
    // the result keeps its label and memory flags. The forms without a pixel format keep the
    // source's. Crop removes floor(fraction x size) texels at each edge; a width or height
    // that would be 0 or less gives an empty pointer and launches nothing.
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source,
                                               float left, float right, float top, float bottom);
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source,
                                               float left, float right, float top, float bottom,
                                               TextureDesc::PixelFormat pixel_format);
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source,
                                               FlipMode mode);
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source,
                                               FlipMode mode, TextureDesc::PixelFormat pixel_format);
    // Width and height are exchanged unless the mode is 0.
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                   Rotate90Mode mode);
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                   Rotate90Mode mode,
                                                   TextureDesc::PixelFormat pixel_format);
};

namespace texture {

// The device context a command queue belongs to: textures made on one queue may be read on
// any queue of the same context. Null for a queue whose context cannot be found.
const void* queue_context(void* command_queue);

class memory_exception : public std::exception {
public:
    explicit memory_exception(std::string message) : message_(std::move(message)) {}
    ~memory_exception() override = default;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace texture

namespace viewport {
struct Origin {
    float x = 0.0f;
    float y = 0.0f;
};
struct Size {
    float width = 0.0f;
    float height = 0.0f;
};
}  // namespace viewport

// A kernel's viewport, normalised to the destination: the origin is clamped to [0, 1] and
// the size cut so that the viewport stays inside.
class ViewPortHolder {
public:
    ViewPortHolder(const viewport::Origin& origin, const viewport::Size& size,
                   const viewport::Size& source_size, const viewport::Size& original_size);

    static std::shared_ptr<ViewPortHolder> Make(const viewport::Origin& origin,
                                                const viewport::Size& size,
                                                const viewport::Size& source_size,
                                                const viewport::Size& original_size);

    const viewport::Origin& get_origin() const { return origin_; }
    const viewport::Size& get_size() const { return size_; }
    const viewport::Size& get_source_size() const { return source_size_; }
    const viewport::Size& get_original_size() const { return original_size_; }

private:
    viewport::Origin origin_;
    viewport::Size size_;
    viewport::Size source_size_;
    viewport::Size original_size_;
};

}  // namespace morvanta
