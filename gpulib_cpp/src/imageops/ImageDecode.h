#pragma once
// Decoding of encoded image bytes into RGBA pixels of a texture's pixel format.

#include "morvanta/Error.h"
#include "morvanta/gpu/TextureHolder.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvanta::imageops {

// Largest image accepted from encoded bytes: each side and the whole area.
inline constexpr std::uint64_t max_image_side = 16384;
inline constexpr std::uint64_t max_image_pixels = 8192ull * 8192ull;

// The formats decoded from memory. The codec library reads a few more (Radiance HDR, PFM, Sun
// raster, JPEG 2000, DICOM) only through a temporary file, or without a header read here: those
// are refused.
enum class ImageFormat { unknown, png, tiff, exr, jpeg, bmp, webp, pnm, pam };

struct ImageHeader {
    ImageFormat format = ImageFormat::unknown;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // Channels the header says are stored; 0 where the decoder decides (EXR, BMP, WebP).
    std::uint64_t channels = 0;
};

// Reads the format and the size from the first bytes without decoding anything. A format
// not listed above, or a header that does not hold a size, gives `unknown`.
ImageHeader read_image_header(const std::uint8_t* data, std::size_t length);

// Checks the header, decodes, reorders the channels to RGBA and scales to the pixel format
// (8-bit, 16-bit or 32-bit float channels).
Error decode_image(const std::vector<std::uint8_t>& bytes, TextureDesc::PixelFormat format,
                   cv::Mat& image);

}  // namespace morvanta::imageops
