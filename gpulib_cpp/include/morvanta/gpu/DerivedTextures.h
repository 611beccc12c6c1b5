#pragma once
// New textures derived from an existing one by one kernel each: a crop by edge fractions,
// a mirror and a quarter turn. TextureHolder's statics do the work; TextureOps is the same
// set of calls under a name of its own.

#include "morvanta/gpu/TextureHolder.h"

#include <memory>

namespace morvanta {

struct TextureOps {
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source,
                                               float left, float right, float top, float bottom) {
        return TextureHolder::Crop(source, left, right, top, bottom);
    }
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source,
                                               float left, float right, float top, float bottom,
                                               TextureDesc::PixelFormat pixel_format) {
        return TextureHolder::Crop(source, left, right, top, bottom, pixel_format);
    }
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source,
                                               FlipMode mode) {
        return TextureHolder::Flip(source, mode);
    }
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source,
                                               FlipMode mode, TextureDesc::PixelFormat pixel_format) {
        return TextureHolder::Flip(source, mode, pixel_format);
    }
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                   Rotate90Mode mode) {
        return TextureHolder::Rotate90(source, mode);
    }
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                   Rotate90Mode mode,
                                                   TextureDesc::PixelFormat pixel_format) {
        return TextureHolder::Rotate90(source, mode, pixel_format);
    }
};

}  // namespace morvanta
