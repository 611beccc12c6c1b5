/*
 * Creates colour lookup tables as GPU textures, loads them from images or floats, and converts
 * between 1D, 2D and 3D layouts, with Hald accepted as a source. The identity classes allocate a
 * texture and fill it with a kernel in their constructors. CLutSquareInput wraps the texture
 * loaders with shape checks and puts the old texture back when the new one has the wrong shape.
 * CLutTransform picks a kernel by source and target type, unpacks a Hald source into a 3D texture,
 * creates an identity LUT as the target and runs the conversion into it.
 */
#include "morvanta/gpu/lut/CLut.h"

#include <cmath>
#include <stdexcept>

#include "imageops/ImageDecode.h"

namespace morvanta {

std::size_t CLut::get_channels() {
    const auto& texture = get_texture();
    return texture ? texture->get_channels() : 0;
}

namespace clut {

// Describes a cube of size x size x size texels with four channels, shared by the 3D and 1D
// identity LUTs and by the Hald unpacking.
TextureDesc desc_3d(std::size_t size, TextureDesc::PixelFormat pixel_format) {
    TextureDesc desc;
    desc.width = size;
    desc.height = size;
    desc.depth = size;
    desc.channels = 4;
    desc.pixel_format = pixel_format;
    desc.type = TextureDesc::type_3d;
    desc.mem_flags = 1;
    return desc;
}

// Cuts the root to a whole number, so 64 gives 8 while 33 gives 5; square the level again to learn
// which LUT size it really stands for.
std::uint32_t level_2d(std::size_t size) {
    return static_cast<std::uint32_t>(std::sqrt(static_cast<float>(size)));
}

}  // namespace clut

namespace {

CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& texture) {
    if (!texture) return {0, 0, 0};
    return {texture->get_width(), texture->get_height(), texture->get_depth()};
}

const math::float2 identity_range{1.0f, 0.0f};

}  // namespace

CLut1DIdentity::CLut1DIdentity(void* command_queue, std::size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make1DLut", wait_until_completed, library_path), size_(size) {
    // The 1D LUT is held in a 3D texture with size texels on every axis, which is why route() can
    // send a 1D to 1D conversion through the 3D resampling kernel.
    texture_ = clut::desc_3d(size, Command::pixel_format_3d).make(get_command_queue());
    execute([this](CommandEncoder& encoder) {
        encoder.set(texture_, 0);
        encoder.set(identity_range, 1);
        return size_of(texture_);
    });
}

CLut2DIdentity::CLut2DIdentity(void* command_queue, std::size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut2DIdentity(command_queue, Options{size, Command::pixel_format_2d}, wait_until_completed, library_path) {}

CLut2DIdentity::CLut2DIdentity(void* command_queue, const Options& options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make2DLut", wait_until_completed, library_path),
      impl_(std::make_shared<impl::CLut2DIdentityImpl>()) {
    // The requested size is lowered to the nearest square, and the texture side is the level
    // cubed. Size 64 gives level 8, size 64 and side 512; size 33 gives level 5, size 25 and side
    // 125.
    impl_->level = clut::level_2d(options.size);
    impl_->size = static_cast<std::size_t>(impl_->level) * impl_->level;
    const std::size_t side = static_cast<std::size_t>(impl_->level) * impl_->level * impl_->level;
    TextureDesc desc;
    desc.width = side;
    desc.height = side;
    desc.depth = 1;
    desc.channels = 4;
    desc.pixel_format = options.pixel_format;
    desc.type = TextureDesc::type_2d;
    desc.mem_flags = 1;
    impl_->texture = desc.make(get_command_queue());
    execute([this](CommandEncoder& encoder) {
        encoder.set(impl_->texture, 0);
        encoder.set(identity_range, 1);
        encoder.set(static_cast<unsigned int>(impl_->level), 2);
        return size_of(impl_->texture);
    });
}

CLut3DIdentity::CLut3DIdentity(void* command_queue, std::size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut3DIdentity(command_queue, Options{size, Command::pixel_format_3d}, wait_until_completed, library_path) {}

CLut3DIdentity::CLut3DIdentity(void* command_queue, const Options& options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make3DLut", wait_until_completed, library_path),
      impl_(std::make_shared<impl::CLut3DIdentityImpl>()) {
    // Unlike the 2D case, the requested size is kept as it is.
    impl_->size = options.size;
    impl_->texture = clut::desc_3d(options.size, options.pixel_format).make(get_command_queue());
    execute([this](CommandEncoder& encoder) {
        encoder.set(impl_->texture, 0);
        encoder.set(identity_range, 1);
        return size_of(impl_->texture);
    });
}

// ---- square input

CLutSquareInput::CLutSquareInput(void* command_queue) : TextureInput(command_queue, TextureDesc::rgba32f) {}

// Derives the LUT size from the width, taken as the level cubed: 512 gives level 8 and size 64.
// The rounding absorbs the float error of pow, since a result just under 8 would otherwise be cut
// to 7.
void CLutSquareInput::update_lut_size() {
    const auto& texture = get_texture();
    if (!texture) {
        size_ = 0;
        return;
    }
    const float x = std::round(std::pow(static_cast<float>(texture->get_width()), 0.33333334f));
    const auto level = static_cast<std::uint32_t>(x);
    size_ = static_cast<std::uint32_t>(level * level);
}

// Runs a loader that replaces the held texture, then keeps the result only if it is a flat square
// whose side is a perfect cube. size_ is updated last, so after a shape failure it still matches
// the restored texture.
template <class Load>
Error CLutSquareInput::load_checked(Load&& load) {
    const std::shared_ptr<TextureHolder> previous = get_texture();
    Error error = load();
    if (error) return error;
    const auto& texture = get_texture();
    const std::size_t width = texture->get_width();
    // Rounds, then cubes back in integers to test exactness: 512 gives 8 and 512, accepted; 500
    // also gives 8, but 512 is not 500, so it is refused.
    const auto level = static_cast<std::size_t>(std::llround(std::cbrt(static_cast<double>(width))));
    if (texture->get_depth() != 1 || texture->get_height() != width || level * level * level != width) {
        // Read before the restore: texture is a reference to the held pointer, so after the
        // assignment below it would describe the previous texture.
        const std::size_t height = texture->get_height();
        get_texture() = previous;
        return Error(CommonError::not_supported,
                     error_string("LUT image is not a square 2D LUT: %zux%zu", width, height));
    }
    update_lut_size();
    return {};
}

namespace {

// Before anything is decoded: an image of a format the decoder reads, whose header gives a square LUT side
// of at most max_level^3 pixels.
Error check_lut_image(const std::uint8_t* buffer, std::size_t length) {
    const auto header = imageops::read_image_header(buffer, length);
    if (header.format == imageops::ImageFormat::unknown)
        return Error(CommonError::not_supported, error_string("LUT image is not an image of a format the decoder reads"));
    const std::uint64_t max_side = std::uint64_t(clut::max_level) * clut::max_level * clut::max_level;
    // Tests squareness and the upper limit only; a 500 x 500 image within the limit passes here
    // and is refused later by load_checked().
    if (header.width != header.height || header.width > max_side)
        return Error(CommonError::not_supported, error_string("LUT image is not a square 2D LUT: %llux%llu",
                                                              static_cast<unsigned long long>(header.width),
                                                              static_cast<unsigned long long>(header.height)));
    return {};
}

}  // namespace

Error CLutSquareInput::load_from_image(const std::vector<std::uint8_t>& buffer) {
    if (Error error = check_lut_image(buffer.data(), buffer.size())) return error;
    return load_checked([&] { return TextureInput::load_from_image(buffer); });
}

Error CLutSquareInput::load_from_image(const std::uint8_t* buffer, std::size_t length) {
    if (Error error = check_lut_image(buffer, length)) return error;
    return load_checked([&] { return TextureInput::load_from_image(buffer, length); });
}

// Raw floats have no header to examine, so for the data overloads the shape check after the load
// is the one that applies.
Error CLutSquareInput::load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                                      std::size_t depth) {
    return load_checked([&] { return TextureInput::load_from_data(buffer, width, height, depth); });
}

Error CLutSquareInput::load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height) {
    return load_checked([&] { return TextureInput::load_from_data(buffer, width, height); });
}

Error CLutSquareInput::load_from_data(const float* buffer, std::size_t width, std::size_t height, std::size_t depth) {
    return load_checked([&] { return TextureInput::load_from_data(buffer, width, height, depth); });
}

// ---- Hald

CLutHaldTo3DTransform::CLutHaldTo3DTransform(void* command_queue, const CLut& source)
    : size_(source.get_lut_size()) {
    const auto& texture = source.get_texture();
    if (!texture) throw std::runtime_error("Hald LUT has no texture");
    // The texels come back to the CPU as floats and are uploaded again in the same order, now
    // addressed as a cube.
    std::vector<float> texels;
    Error error = texture->get_contents(texels);
    if (error) throw std::runtime_error("Hald LUT cannot be read back: " + error.message());
    const std::size_t needed = size_ * size_ * size_ * 4;
    // Size 64 needs 64 x 64 x 64 x 4 = 1048576 floats, and a surplus is accepted. Zero is tested
    // separately, since needed would then be 0 and any buffer would look large enough.
    if (size_ == 0 || texels.size() < needed)
        throw std::runtime_error(message_string("Hald LUT holds %zu floats, %zu needed for size %zu", texels.size(),
                                                needed, size_));
    texture_ = TextureHolder::Make(command_queue, clut::desc_3d(size_), texels.data(), false);
}

// ---- conversions

namespace {

enum class Target { none, lut_1d, lut_2d, lut_3d };

// kernel is null exactly when target is none, so test target before using kernel.
struct Route {
    const char* kernel;
    Target target;
};

// Chooses the kernel for a pair of LUT types. A target type outside 1D, 2D and 3D falls back to a
// resample within the source's own type, so 2D to Hald yields a 2D LUT; a Hald source has no such
// fallback and gets Target::none.
Route route(CLut::Type source, CLut::Type target) {
    switch (source) {
    case CLut::type_1d:
        switch (target) {
        case CLut::type_1d: return {"kernel_resample3DLut_to_3DLut", Target::lut_1d};
        case CLut::type_2d: return {"kernel_convert1DLut_to_2DLut", Target::lut_2d};
        case CLut::type_3d: return {"kernel_convert1DLut_to_3DLut", Target::lut_3d};
        default: return {"kernel_resample3DLut_to_3DLut", Target::lut_1d};
        }
    case CLut::type_2d:
        switch (target) {
        case CLut::type_1d: return {"kernel_convert2DLut_to_1DLut", Target::lut_1d};
        case CLut::type_2d: return {"kernel_resample2DLut_to_2DLut", Target::lut_2d};
        case CLut::type_3d: return {"kernel_convert2DLut_to_3DLut", Target::lut_3d};
        default: return {"kernel_resample2DLut_to_2DLut", Target::lut_2d};
        }
    // A Hald source shares the 3D kernels because CLutTransform unpacks it into a 3D texture
    // before the conversion runs.
    case CLut::type_3d:
    case CLut::type_hald:
        switch (target) {
        case CLut::type_1d: return {"kernel_convert3DLut_to_1DLut", Target::lut_1d};
        case CLut::type_2d: return {"kernel_convert3DLut_to_2DLut", Target::lut_2d};
        case CLut::type_3d: return {"kernel_resample3DLut_to_3DLut", Target::lut_3d};
        default:
            if (source == CLut::type_hald) return {nullptr, Target::none};
            return {"kernel_resample3DLut_to_3DLut", Target::lut_3d};
        }
    default: return {nullptr, Target::none};
    }
}

}  // namespace

CLutTransform::CLutTransform(void* command_queue, const CLut& source, Type target_type, std::size_t size,
                             const StreamSpace& /*space*/, MRVT_TransformDirection /*direction*/,
                             bool /*wait_until_completed*/, const std::string& library_path) {
    // A size of zero means keep the source's size.
    const std::size_t n = size == 0 ? source.get_lut_size() : size;
    const Route r = route(source.get_lut_type(), target_type);
    if (r.target == Target::none)
        throw std::invalid_argument(message_string("LUT of type %d cannot be converted to type %d",
                                                   static_cast<int>(source.get_lut_type()),
                                                   static_cast<int>(target_type)));
    kernel_name_ = r.kernel;

    // Declared outside the if because the reference from, below, may point into this object, which
    // must live until the conversion has run.
    std::unique_ptr<CLutHaldTo3DTransform> hald;
    if (source.get_lut_type() == type_hald) hald = std::make_unique<CLutHaldTo3DTransform>(command_queue, source);

    switch (r.target) {
    case Target::lut_1d:
        target_ = std::make_shared<CLut1DIdentity>(command_queue, n);
        type_ = type_1d;
        break;
    case Target::lut_2d:
        target_ = std::make_shared<CLut2DIdentity>(command_queue, n);
        type_ = type_2d;
        break;
    case Target::lut_3d:
        target_ = std::make_shared<CLut3DIdentity>(command_queue, n);
        type_ = type_3d;
        break;
    case Target::none: break;
    }
    // Read from the target rather than copied from n, as a 2D target lowers 33 to 25.
    size_ = target_->get_lut_size();

    const std::shared_ptr<TextureHolder>& from = hald ? hald->get_texture() : source.get_texture();
    if (!from) throw std::invalid_argument("LUT to convert has no texture");
    // The function object does its work in its constructor and is then discarded. It is told to
    // wait regardless of the caller's flag, because the Hald texture's owner goes away when this
    // constructor returns.
    if (target_->get_texture())
        CLutTransformFunction(command_queue, kernel_name_, from, target_->get_texture(), true, library_path);
}

std::shared_ptr<TextureHolder>& CLutTransform::get_texture() { return target_->get_texture(); }

const std::shared_ptr<TextureHolder>& CLutTransform::get_texture() const { return target_->get_texture(); }

CLutTransformFunction::CLutTransformFunction(void* command_queue, const std::string& kernel_name,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path) {
    execute([&](CommandEncoder& encoder) {
        // Slots 0 and 1 both take the destination, with the source in slot 2; the grid is the
        // destination's, so the target's size decides the amount of work.
        if (destination) {
            encoder.set(destination, 0);
            encoder.set(destination, 1);
        }
        if (source) encoder.set(source, 2);
        return size_of(destination);
    });
}

}  // namespace morvanta
