/*
 * Gives texture descriptions a hash and an equality test, and trims viewports to the range 0 to 1.
 * Hash and equality read the same fields, so equal descriptions have equal hashes.
 */
#include "morvanta/gpu/TextureHolder.h"

#include <algorithm>

namespace morvanta {

std::uint64_t TextureDesc::get_hash() const {
    // Unsigned arithmetic wraps; the enumerations widen with their sign, the memory flags
    // are scaled in 32 bits and widened without sign.
    const auto signed_field = [](std::int32_t v) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    };
    const std::uint32_t flags = static_cast<std::uint32_t>(mem_flags) * 10u;
    // Different descriptions can share a hash, as one more in width adds as much as 1000 more in
    // height; only operator== settles a match.
    return depth * 10000000000ull + width * 10000000ull + height * 10000ull +
           signed_field(type) * 1000ull + signed_field(pixel_format) * 100ull + channels +
           static_cast<std::uint64_t>(flags);
}

bool operator==(const TextureDesc& a, const TextureDesc& b) {
    // The label is left out, which lets Filter reuse a work texture whatever its label.
    return a.width == b.width && a.height == b.height && a.depth == b.depth &&
           a.channels == b.channels && a.pixel_format == b.pixel_format && a.type == b.type &&
           a.mem_flags == b.mem_flags;
}

bool operator!=(const TextureDesc& a, const TextureDesc& b) { return !(a == b); }

ViewPortHolder::ViewPortHolder(const viewport::Origin& origin, const viewport::Size& size,
                               const viewport::Size& source_size,
                               const viewport::Size& original_size)
    : origin_(origin), size_(size), source_size_(source_size), original_size_(original_size) {
    // The origin must be clamped first, since the size is cut against it: origin 0.75 with width
    // 0.5 leaves 0.25. An origin of -0.25 moves to 0 and the width stays 0.5.
    origin_.x = std::clamp(origin_.x, 0.0f, 1.0f);
    origin_.y = std::clamp(origin_.y, 0.0f, 1.0f);
    if (size_.width + origin_.x > 1.0f) size_.width = 1.0f - origin_.x;
    if (size_.height + origin_.y > 1.0f) size_.height = 1.0f - origin_.y;
}

std::shared_ptr<ViewPortHolder> ViewPortHolder::Make(const viewport::Origin& origin,
                                                     const viewport::Size& size,
                                                     const viewport::Size& source_size,
                                                     const viewport::Size& original_size) {
    return std::make_shared<ViewPortHolder>(origin, size, source_size, original_size);
}

}  // namespace morvanta
