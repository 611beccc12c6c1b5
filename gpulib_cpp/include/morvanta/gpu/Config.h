#pragma once
// Process-wide settings of the GPU library's work textures.
#include "morvanta/gpu/TextureHolder.h"

namespace morvanta::config {

// Pixel format of low-resolution work textures. Zero-initialised and never assigned: half
// float (float where the device has no half textures).
inline TextureDesc::PixelFormat low_res_pixel_format{};

}  // namespace morvanta::config
