#pragma once
// New textures derived from an existing one by one kernel each: a crop by edge fractions,
// a mirror and a quarter turn. The source is left as it is; the result keeps its label and
// memory flags.

#include "morvanta/gpu/TextureHolder.h"

#include <cstdint>
#include <memory>

namespace morvanta {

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

struct TextureOps {
    // The source minus floor(fraction x size) texels at each edge. A width or height that
    // would be 0 or less gives an empty pointer and launches nothing.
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

}  // namespace morvanta
