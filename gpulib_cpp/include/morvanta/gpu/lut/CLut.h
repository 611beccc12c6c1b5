#pragma once
// Colour LUTs held in textures of RGBA floats, the identity tables, the square-image input and
// the conversions between layouts.
//
// Layouts (the device code in kernels/clut.cu follows the same conventions):
//   3D    an N x N x N texture; entry (r, g, b) at texel (r, g, b), so in memory red runs
//         fastest, then green, then blue. Grid index i stands for the value i / (N - 1).
//   1D    per-channel curves kept in an N x N x N texture like a 3D table: entry (r, g, b)
//         holds (f_r(r), f_g(g), f_b(b)), a separable 3D table.
//   2D    a square image of side level^3 holding a cube of edge N = level^2: level x level
//         tiles of N x N pixels; blue index b selects the tile at column b % level and row
//         b / level (row 0 at the top of the image), and within the tile x is red, y is green.
//         Pixel (x, y) = ((b % level) N + r, (b / level) N + g).
//   Hald  an image whose texels, read row after row, are the entries in 3D order (red fastest);
//         a Hald image of level L is L^3 square and holds a cube of edge L^2.
// Every LUT texture is RGBA 32-bit float; 3D and 1D tables always get a three-dimensional
// texture description, also for N = 1.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvanta/Error.h"
#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/StreamSpace.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/gpu/TextureInput.h"

namespace morvanta {

class CLut {
public:
    enum Type : std::int32_t {
        type_1d = 0,
        type_2d = 1,
        type_3d = 2,
        type_hald = 3,
    };

    struct Options {
        std::size_t size = 0;
        TextureDesc::PixelFormat pixel_format = TextureDesc::rgba32f;
    };

    virtual std::shared_ptr<TextureHolder>& get_texture() = 0;
    virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
    virtual std::size_t get_lut_size() const = 0;
    virtual Type get_lut_type() const = 0;
    // The texture's channel count; 0 without a texture.
    virtual std::size_t get_channels();
    virtual ~CLut() = default;
};

namespace clut {
// Largest level of a square 2D LUT image taken from encoded bytes: 4096 pixels square, N = 256.
inline constexpr std::uint32_t max_level = 16;
// The three-dimensional description of an N^3 LUT texture.
TextureDesc desc_3d(std::size_t size, TextureDesc::PixelFormat pixel_format = TextureDesc::rgba32f);
// Edge of the square image of a 2D LUT of `size`: level^3, level = trunc(sqrt(size)).
std::uint32_t level_2d(std::size_t size);
}  // namespace clut

class CLut1DIdentity : public Function, public CLut {
public:
    CLut1DIdentity(void* command_queue, std::size_t size, bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED,
                   const std::string& library_path = "");

    std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::size_t get_lut_size() const override { return size_; }
    // An identity 1D table is also the identity 3D table its texture holds.
    Type get_lut_type() const override { return type_3d; }

private:
    std::shared_ptr<TextureHolder> texture_;
    std::size_t size_;
};

namespace impl {
struct CLut2DIdentityImpl {
    std::shared_ptr<TextureHolder> texture;
    std::uint32_t level = 0;
    std::size_t size = 0;
};
struct CLut3DIdentityImpl {
    std::size_t size = 0;
    std::shared_ptr<TextureHolder> texture;
};
}  // namespace impl

class CLut2DIdentity : public Function, public CLut {
public:
    CLut2DIdentity(void* command_queue, std::size_t size, bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED,
                   const std::string& library_path = "");
    CLut2DIdentity(void* command_queue, const Options& options, bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED,
                   const std::string& library_path = "");

    std::shared_ptr<TextureHolder>& get_texture() override { return impl_->texture; }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return impl_->texture; }
    // The edge the image holds, level^2 (60 asks for level 7 and holds 49).
    std::size_t get_lut_size() const override { return impl_->size; }
    Type get_lut_type() const override { return type_2d; }
    std::uint32_t get_level() const { return impl_->level; }

private:
    std::shared_ptr<impl::CLut2DIdentityImpl> impl_;
};

class CLut3DIdentity : public Function, public CLut {
public:
    CLut3DIdentity(void* command_queue, std::size_t size, bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED,
                   const std::string& library_path = "");
    CLut3DIdentity(void* command_queue, const Options& options, bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED,
                   const std::string& library_path = "");

    std::shared_ptr<TextureHolder>& get_texture() override { return impl_->texture; }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return impl_->texture; }
    std::size_t get_lut_size() const override { return impl_->size; }
    Type get_lut_type() const override { return type_3d; }

private:
    std::shared_ptr<impl::CLut3DIdentityImpl> impl_;
};

// A 2D LUT read from a square image or from float data. Only square images of side level^3
// are taken (encoded images: PNG, TIFF or OpenEXR of level 16 at most, checked from the header
// before decoding); anything else fails with 300 and keeps what was held.
class CLutSquareInput : public CLut, public TextureInput {
public:
    explicit CLutSquareInput(void* command_queue);

    std::shared_ptr<TextureHolder>& get_texture() override { return TextureInput::get_texture(); }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return type_2d; }

    Error load_from_image(const std::vector<std::uint8_t>& buffer) override;
    Error load_from_image(const std::uint8_t* buffer, std::size_t length) override;
    Error load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                         std::size_t depth) override;
    Error load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height) override;
    Error load_from_data(const float* buffer, std::size_t width, std::size_t height, std::size_t depth) override;
    using TextureInput::load_from_data;

    // N from the current texture: round(width^(1/3))^2, 0 without a texture.
    void update_lut_size();

private:
    template <class Load>
    Error load_checked(Load&& load);

    std::size_t size_ = 0;
};

// The texels of a Hald LUT reinterpreted as an N^3 table (no kernel runs).
class CLutHaldTo3DTransform : public CLut {
public:
    // Throws std::runtime_error when the source cannot be read back or holds fewer than N^3 entries.
    CLutHaldTo3DTransform(void* command_queue, const CLut& source);

    std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return type_3d; }

private:
    std::shared_ptr<TextureHolder> texture_;
    std::size_t size_ = 0;
};

// A LUT converted from another one into the requested layout and size. The conversion has
// finished when the constructor returns. A pair that cannot be converted (a Hald source into
// anything but 1D, 2D or 3D; a source type outside 0..3) throws std::invalid_argument.
class CLutTransform : public CLut {
public:
    CLutTransform(void* command_queue, const CLut& source, Type target_type, std::size_t size,
                  const StreamSpace& space, MRVT_TransformDirection direction,
                  bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED, const std::string& library_path = "");

    std::shared_ptr<TextureHolder>& get_texture() override;
    const std::shared_ptr<TextureHolder>& get_texture() const override;
    // What the target holds.
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return type_; }
    const std::string& get_kernel_name() const { return kernel_name_; }

private:
    std::shared_ptr<CLut> target_;
    std::size_t size_ = 0;
    Type type_ = type_3d;
    std::string kernel_name_ = "kernel_passthrough";
};

// One launch of a conversion kernel: 0 and 1 the destination, 2 the source, over the
// destination's size.
class CLutTransformFunction : public Function {
public:
    CLutTransformFunction(void* command_queue, const std::string& kernel_name,
                          const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                          const std::string& library_path);
};

}  // namespace morvanta
