/*
 * Keeps decoded overlay images as textures, along with resized copies of them, for reuse within a
 * device context. An image is requested by bytes or by path, looked up by key and loaded on a
 * miss. A texture can then be fitted to a frame size, which resamples it and crops it to its
 * visible part. One mutex guards the image map and the list of fitted copies, and stays locked
 * while images are loaded or resampled. When a device context is dropped, its entries leave both.
 */
#include "morvanta/gpu/overlays/Overlay.h"

#include "morvanta/Log.h"

#include <algorithm>
#include <exception>
#include <fstream>

namespace morvanta::overlay {

Resolution resolution_from(const std::shared_ptr<TextureHolder>& texture) {
    const std::size_t width = texture ? texture->get_width() : 0;
    // A width on the limit belongs to the smaller class: 4096 gives res_4k and 4097 gives res_8k.
    // A null texture counts as width 0, so it gives res_1k.
    if (width > 4096) return res_8k;
    if (width > 1024) return res_4k;
    return res_1k;
}

image_cache::image_cache(std::size_t id)
    : id_(id), drop_watch_([this](const device::DroppedContext& dropped) { drop(dropped); }) {}

void image_cache::drop(const device::DroppedContext& dropped) {
    std::vector<std::shared_ptr<TextureInput>> images;
    std::vector<Fitted> fits;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        images = device::take_dropped(cache_, dropped, [](const Key& key) {
            return reinterpret_cast<const void*>(std::get<0>(key));
        });
        for (auto it = fitted_.begin(); it != fitted_.end();) {
            if (dropped.owns(it->context)) {
                fits.push_back(std::move(*it));
                it = fitted_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released here, outside the lock.
}

image_cache::Key image_cache::key_of(void* command_queue, Resolution resolution,
                                     const _MRVT_StreamSpace_& space) const {
    // Images are shared by the queues of one device context: a host that hands every render a
    // new stream would otherwise decode and upload them again for each frame.
    const void* context = texture::queue_context(command_queue);
    const void* owner = context ? context : command_queue;
    // Neither the path nor the bytes are in the key. Within one cache object, a second image
    // requested with the same context, resolution and space type gets the texture of the first.
    return Key{reinterpret_cast<std::uintptr_t>(owner), static_cast<std::int32_t>(resolution),
               id_, static_cast<std::int32_t>(space.type)};
}

std::uint64_t image_cache::log_key(const Key& key) {
    // Serves only to label log lines: different keys may give the same sum, and the callers cut it
    // down to int.
    return std::uint64_t(std::get<0>(key)) + std::uint64_t(std::int64_t(std::get<1>(key))) +
           std::uint64_t(std::get<2>(key)) + std::uint64_t(std::int64_t(std::get<3>(key))) * 1000u;
}

std::shared_ptr<TextureHolder> image_cache::get(void* command_queue, Resolution resolution) const {
    return get(command_queue, resolution, _MRVT_StreamSpace_{});
}

std::shared_ptr<TextureHolder> image_cache::get(void* command_queue) const {
    return get(command_queue, res_1k);
}

std::shared_ptr<TextureHolder> image_cache::get(void* command_queue, Resolution resolution,
                                                const std::vector<std::uint8_t>& bytes,
                                                const _MRVT_StreamSpace_& space) const {
    return from_bytes(command_queue, resolution, bytes.data(), bytes.size(), space);
}

std::shared_ptr<TextureHolder> image_cache::get(void* command_queue, Resolution resolution,
                                                const std::uint8_t* bytes, std::size_t length,
                                                const _MRVT_StreamSpace_& space) const {
    // A null pointer returns before the lookup, even if the key is cached. An empty vector goes
    // straight to from_bytes and can still get a cached texture.
    if (bytes == nullptr) return nullptr;
    return from_bytes(command_queue, resolution, bytes, length, space);
}

std::shared_ptr<TextureHolder> image_cache::from_bytes(void* command_queue, Resolution resolution,
                                                       const std::uint8_t* bytes, std::size_t length,
                                                       const _MRVT_StreamSpace_& space) const {
    // The mutex is not recursive, so callers must not hold it. Keeping it through the decode makes
    // a second thread with the same key wait and then find the entry.
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key = key_of(command_queue, resolution, space);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second->get_texture();
    if (length == 0) return nullptr;
    try {
        auto input = std::make_shared<TextureInput>(command_queue, TextureDesc::rgba32f);
        if (Error e = input->load_from_image(bytes, length)) {
            log::error(true, " **** overlay cache error: %i: image buffer is not VALID. message = %s",
                       static_cast<int>(log_key(key)), e.message().c_str());
            return nullptr;
        }
        // Reached only after a good load, so a failed image is not kept and the next request
        // tries, and logs, again.
        cache_.emplace(key, input);
        return input->get_texture();
    } catch (const std::exception& e) {
        log::error(true, " **** overlay cache error: %i: image buffer is not VALID. message = %s",
                   static_cast<int>(log_key(key)), e.what());
        return nullptr;
    }
}

std::shared_ptr<TextureHolder> image_cache::get(void* command_queue, Resolution resolution,
                                                const std::string& path,
                                                const _MRVT_StreamSpace_& space) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key = key_of(command_queue, resolution, space);
    // On a hit the file is not opened, so a change on disk goes unseen while the entry lives.
    if (auto it = cache_.find(key); it != cache_.end()) return it->second->get_texture();
    try {
        auto input = std::make_shared<TextureInput>(command_queue, TextureDesc::rgba32f);
        std::ifstream file(path, std::ios::binary);
        file >> *input;
        cache_.emplace(key, input);
        return input->get_texture();
    } catch (const std::exception& e) {
        log::error(true, " **** overlay cache error: %i: file = %s is not VALID. message = %s",
                   static_cast<int>(log_key(key)), path.c_str(), e.what());
        return nullptr;
    }
}

}  // namespace morvanta::overlay

namespace morvanta::overlay {

namespace {
// Enough for a few queues at a couple of frame sizes; each 4K fitted image is 128 MiB of floats
// at most, so the list stays short.
constexpr std::size_t kFittedKept = 8;
constexpr std::size_t kVisibleMargin = 2;

// The part of a float RGBA texture with a non-zero alpha, with the margin; the whole texture
// when that is all of it, or nothing is visible.
void crop_visible(void* command_queue, image_cache::FittedImage& fit) {
    const auto& whole = fit.whole;
    // This stands for each early return below: without float pixels, readable contents or a
    // visible texel, the whole image is used.
    fit.visible = whole;
    if (whole->get_pixel_format() != TextureDesc::rgba32f) return;
    std::vector<float> pixels;
    if (whole->get_contents(pixels)) return;
    const std::size_t w = whole->get_width(), h = whole->get_height();
    if (pixels.size() < w * h * 4) return;
    // The box is half-open and starts inverted, so x0 >= x1 still holds after the scan if no texel
    // is visible.
    std::size_t x0 = w, x1 = 0, y0 = h, y1 = 0;
    for (std::size_t y = 0; y < h; ++y) {
        const float* row = pixels.data() + y * w * 4;
        for (std::size_t x = 0; x < w; ++x) {
            if (row[4 * x + 3] != 0.0f) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y);
                y1 = y + 1;
            }
        }
    }
    if (x0 >= x1) return;
    // The values are unsigned, so comparing first prevents a wrap below 0: x0 = 5 becomes 3, and
    // x0 = 1 becomes 0.
    x0 = x0 > kVisibleMargin ? x0 - kVisibleMargin : 0;
    y0 = y0 > kVisibleMargin ? y0 - kVisibleMargin : 0;
    x1 = std::min(w, x1 + kVisibleMargin);
    y1 = std::min(h, y1 + kVisibleMargin);
    fit.to_top = fit.to_bottom = whole;
    if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) return;
    auto part = [&](std::size_t top, std::size_t bottom) {
        if (x0 == 0 && top == 0 && x1 == w && bottom == h) return whole;
        const std::size_t vw = x1 - x0, vh = bottom - top;
        std::vector<float> texels(vw * vh * 4);
        // Rows are copied one by one because a source row is w texels long and a target row only
        // vw.
        for (std::size_t y = 0; y < vh; ++y)
            std::copy_n(pixels.data() + ((top + y) * w + x0) * 4, vw * 4, texels.data() + y * vw * 4);
        TextureDesc desc = whole->get_desc();
        desc.width = vw;
        desc.height = vh;
        return TextureHolder::Make(command_queue, desc, texels.data(), false);
    };
    // If a 100 x 50 image is visible in columns 10 to 19 and rows 5 to 8, the margin gives x0 = 8,
    // x1 = 22, y0 = 3, y1 = 11. Then visible is 14 x 8, to_top 14 x 11 and to_bottom 14 x 47.
    fit.visible = part(y0, y1);
    fit.to_top = part(0, y1);
    fit.to_bottom = part(y0, h);
    // The corner of visible within whole. The to_bottom part starts at the same place, while
    // to_top starts at column x0 of row 0.
    fit.x = x0;
    fit.y = y0;
}

}  // namespace

image_cache::FittedImage image_cache::fitted(void* command_queue,
                                             const std::shared_ptr<TextureHolder>& image,
                                             std::size_t width, std::size_t height,
                                             ResampleKernel::Mode interpolation,
                                             bool wait_until_completed) const {
    if (!image || width == 0 || height == 0) return {};
    // Kept per device context, not per queue: hosts may hand every render a new stream.
    const void* found = texture::queue_context(command_queue);
    const void* context = found ? found : command_queue;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = fitted_.begin(); it != fitted_.end(); ++it) {
        // The image is compared by address. The entry's own pointer keeps it alive, so no other
        // image can take that address while the entry exists.
        if (it->context == context && it->image == image && it->width == width &&
            it->height == height && it->interpolation == interpolation) {
            // Moving a hit to the back keeps the list in order of use, oldest first.
            Fitted hit = std::move(*it);
            fitted_.erase(it);
            fitted_.push_back(std::move(hit));
            return fitted_.back().image_fitted;
        }
    }
    TextureDesc desc = image->get_desc();
    desc.width = width;
    desc.height = height;
    FittedImage fit;
    fit.whole = TextureHolder::Make(command_queue, desc, nullptr, false);
    // Complete before it is kept, so that other queues of the context may read it at once.
    ResampleKernel(command_queue, image, fit.whole, interpolation, true, "").process();
    crop_visible(command_queue, fit);
    // The front entry is the least recently used one, and a ninth distinct fit pushes it out.
    // Callers that still hold its textures keep them alive.
    if (fitted_.size() >= kFittedKept) fitted_.erase(fitted_.begin());
    fitted_.push_back(Fitted{context, image, width, height, interpolation, fit});
    return fit;
}

}  // namespace morvanta::overlay
