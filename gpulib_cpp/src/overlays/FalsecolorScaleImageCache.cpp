/*
 * Offers the built-in false colour scale images at three resolutions and turns the one asked for
 * into a texture, by finding its bytes in a static list and passing them to the base image cache.
 */
#include "morvanta/gpu/overlays/Overlay.h"

#include "morvanta/resources/FalsecolorImages.h"

namespace morvanta::overlay {

const std::vector<ItemInfo>& false_color_scale_list() {
    static const std::vector<ItemInfo> list{
        {res_1k, "falsecolor_scale_1k", morvanta_falsecolor_scale_1K,
         morvanta_falsecolor_scale_1K_len},
        {res_4k, "falsecolor_scale_4k", morvanta_falsecolor_scale_4K,
         morvanta_falsecolor_scale_4K_len},
        {res_8k, "falsecolor_scale_8k", morvanta_falsecolor_scale_8K,
         morvanta_falsecolor_scale_8K_len},
    };
    return list;
}

const std::vector<ItemInfo>& false_color_scale_image::available() const {
    return false_color_scale_list();
}

std::shared_ptr<TextureHolder> false_color_scale_image::get(void* command_queue,
                                                            Resolution resolution,
                                                            const _MRVT_StreamSpace_& space) const {
    // The first match wins. The qualified call bypasses virtual dispatch and reaches the base
    // overload that takes raw bytes.
    for (const auto& item : available())
        if (item.resolution == resolution)
            return image_cache::get(command_queue, resolution, item.data, item.size, space);
    return nullptr;
}

}  // namespace morvanta::overlay
