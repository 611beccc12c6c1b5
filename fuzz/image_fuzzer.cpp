// Encoded images (PNG, TIFF, EXR, JPEG, BMP, WebP, portable maps) as LUT packages and overlays bring them: pixels or an Error.
#include "imageops/ImageDecode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  cv::Mat image;
  (void)morvanta::imageops::decode_image(bytes, morvanta::TextureDesc::rgba32f, image);
  return 0;
}
