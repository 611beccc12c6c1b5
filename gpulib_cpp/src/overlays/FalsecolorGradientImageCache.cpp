/*
 * Lists the built-in false colour gradient images at three resolutions and hands out the texture
 * for the one asked for. The getter searches the list and passes the matching item's bytes to the
 * shared image cache, which decodes them if it has no texture yet. The list is a static, built on
 * the first call.
 */
#include "morvanta/gpu/overlays/Overlay.h"

#include "morvanta/resources/FalsecolorImages.h"

namespace morvanta::overlay {

namespace {

std::shared_ptr<TextureHolder> first_of(const image_cache& cache, void* command_queue,
                                        Resolution resolution, const _MRVT_StreamSpace_& space) {
    for (const auto& item : cache.available())
        if (item.resolution == resolution)
            return cache.get(command_queue, resolution, item.data, item.size, space);
    // No item has this resolution, so nothing is decoded or cached.
    return nullptr;
}

}  // namespace

const std::vector<ItemInfo>& false_color_gradient_list() {
    static const std::vector<ItemInfo> list{
        {res_1k, "falsecolor_gradient_1k", morvanta_falsecolor_gradient_1K,
         morvanta_falsecolor_gradient_1K_len},
        {res_4k, "falsecolor_gradient_4k", morvanta_falsecolor_gradient_4K,
         morvanta_falsecolor_gradient_4K_len},
        {res_8k, "falsecolor_gradient_8k", morvanta_falsecolor_gradient_8K,
         morvanta_falsecolor_gradient_8K_len},
    };
    return list;
}

const std::vector<ItemInfo>& false_color_gradient_image::available() const {
    return false_color_gradient_list();
}

std::shared_ptr<TextureHolder> false_color_gradient_image::get(
    void* command_queue, Resolution resolution, const _MRVT_StreamSpace_& space) const {
    return first_of(*this, command_queue, resolution, space);
}

}  // namespace morvanta::overlay
