#include "morvanta/gpu/overlays/Overlay.h"

#include "morvanta/Log.h"

#include <exception>
#include <fstream>

namespace morvanta::overlay {

Resolution resolution_from(const std::shared_ptr<TextureHolder>& texture) {
    const std::size_t width = texture ? texture->get_width() : 0;
    if (width > 4096) return res_8k;
    if (width > 1024) return res_4k;
    return res_1k;
}

image_cache::image_cache(std::size_t id) : id_(id) {}

image_cache::Key image_cache::key_of(void* command_queue, Resolution resolution,
                                     const _MRVT_StreamSpace_& space) const {
    return Key{reinterpret_cast<std::uintptr_t>(command_queue), static_cast<std::int32_t>(resolution),
               id_, static_cast<std::int32_t>(space.type)};
}

std::uint64_t image_cache::log_key(const Key& key) {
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
    if (bytes == nullptr) return nullptr;
    return from_bytes(command_queue, resolution, bytes, length, space);
}

std::shared_ptr<TextureHolder> image_cache::from_bytes(void* command_queue, Resolution resolution,
                                                       const std::uint8_t* bytes, std::size_t length,
                                                       const _MRVT_StreamSpace_& space) const {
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
