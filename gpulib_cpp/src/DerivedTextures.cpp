/*
 * Makes cropped, flipped or rotated versions of a 2D texture, each by one kernel launch into a new
 * texture. The public methods copy the source's description, change the pixel format and, where
 * needed, the size, then hand it to derive() with a callback for their own kernel arguments. Slots
 * 0 and 1 are the source and the result, so the callbacks start at slot 2. The overloads without a
 * pixel format keep that of the source.
 */
#include "morvanta/gpu/TextureHolder.h"

#include "morvanta/gpu/Command.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace morvanta {

namespace {

using Arguments = std::function<void(CommandEncoder&)>;

// Makes the result of `desc` and fills it from the source with one launch of the kernel.
std::shared_ptr<TextureHolder> derive(const std::shared_ptr<TextureHolder>& source,
                                      const TextureDesc& desc, const char* kernel_name,
                                      const Arguments& arguments) {
    // The kernels take 2D records: anything else would be read with the wrong layout.
    if (source->get_type() != TextureDesc::type_2d)
        throw std::invalid_argument(std::string(kernel_name) + ": the source must be a 2D texture");
    // The result is made on the source's own queue, and the kernel is launched there too.
    void* queue = source->get_command_queue();
    Function function(queue, kernel_name, Command::WAIT_UNTIL_COMPLETED, "");
    auto result = TextureHolder::Make(queue, desc, nullptr, false);
    function.execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(result, 1);
        arguments(encoder);
        // The launch size is that of the result, not of the source, so a crop runs only over the
        // texels it keeps.
        return result ? CommandEncoder::Size{result->get_width(), result->get_height(),
                                             result->get_depth()}
                      : CommandEncoder::Size{0, 0, 0};
    });
    return result;
}

// floor(fraction x size) in 32-bit floats, as a signed count of texels.
std::int64_t edge(float fraction, std::uint64_t size) {
    // A quarter of 101 texels is 25.25 and gives 25; floor goes down for negative fractions too,
    // so -0.25 gives -26.
    const float v = std::floor(fraction * static_cast<float>(size));
    if (!std::isfinite(v)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<std::int64_t>(std::fmax(std::fmin(v, float(INT32_MAX)), float(INT32_MIN)));
}

}  // namespace

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source,
                                                   float left, float right, float top, float bottom) {
    return Crop(source, left, right, top, bottom, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source,
                                                   float left, float right, float top, float bottom,
                                                   TextureDesc::PixelFormat pixel_format) {
    TextureDesc desc = source->get_desc();
    desc.pixel_format = pixel_format;
    // Each border is rounded by itself: a width of 101 with left 0.25 and right 0.5 loses 25 + 50
    // texels and keeps 26.
    const std::int64_t l = edge(left, desc.width), r = edge(right, desc.width);
    const std::int64_t t = edge(top, desc.height), b = edge(bottom, desc.height);
    // Signed: fractions that leave nothing (or less) give no texture.
    const std::int64_t width = std::int64_t(desc.width) - (l + r);
    const std::int64_t height = std::int64_t(desc.height) - (t + b);
    // This must stand before the casts to unsigned, which would turn -1 into a huge size. An empty
    // crop returns here, before derive() and its check for a 2D source.
    if (width <= 0 || height <= 0) return nullptr;
    desc.width = std::uint64_t(width);
    desc.height = std::uint64_t(height);
    return derive(source, desc, "kernel_crop", [&](CommandEncoder& encoder) {
        // Only the left and top offsets reach the kernel; the right and bottom borders show in the
        // size of the result alone.
        encoder.set(static_cast<int>(l), 2);
        encoder.set(static_cast<int>(t), 3);
    });
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source,
                                                   FlipMode mode) {
    return Flip(source, mode, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source,
                                                   FlipMode mode,
                                                   TextureDesc::PixelFormat pixel_format) {
    TextureDesc desc = source->get_desc();
    desc.pixel_format = pixel_format;
    return derive(source, desc, "kernel_flip", [&](CommandEncoder& encoder) {
        // The mode is read as two independent bits: 1 sets the first flag, 2 the second, 3 both
        // and 0 neither.
        encoder.set((mode & 1) != 0, 2);
        encoder.set((mode & 2) != 0, 3);
    });
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       Rotate90Mode mode) {
    return Rotate90(source, mode, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       Rotate90Mode mode,
                                                       TextureDesc::PixelFormat pixel_format) {
    TextureDesc desc = source->get_desc();
    desc.pixel_format = pixel_format;
    // Mode 0 keeps the shape and other modes swap the sides, 1920 x 1080 becoming 1080 x 1920.
    // derive() takes the launch size from this shape.
    if (mode != 0) std::swap(desc.width, desc.height);
    return derive(source, desc, "kernel_rotate90", [&](CommandEncoder& encoder) {
        encoder.set(static_cast<int>(mode), 2);
    });
}

}  // namespace morvanta
