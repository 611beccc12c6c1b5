/*
 * Decodes LUT images into GPU LUTs for a camera or film profile. Both go through one helper, which
 * reads an image as a square LUT and transforms it to the wanted type for the profile's stream
 * space and direction. Each load converts into locals and stores the result only on success, so a
 * load that returns an error leaves the earlier LUTs in place.
 */
#include "morvanta/gpu/lut/ProfileLut.h"

#include <algorithm>

#include "morvanta/Expected.h"

namespace morvanta {

namespace {

// One package table as a LUT of the target type, or the error of reading the image.
expected<std::shared_ptr<CLut>> convert(void* queue, const std::vector<std::uint8_t>& image, CLut::Type target,
                                        const StreamSpace& space, MRVT_TransformDirection direction) {
    CLutSquareInput input(queue);
    if (Error error = input.load_from_image(image)) return make_unexpected(error);
    // Asks to wait for the GPU work, as the input is a local that is destroyed when this function
    // returns.
    return std::make_shared<CLutTransform>(queue, input, target, 0, space, direction, Command::WAIT_UNTIL_COMPLETED,
                                           "");
}

}  // namespace

CameraProfile::CameraProfile(void* command_queue, const StreamSpace& space, MRVT_TransformDirection direction,
                             bool wait_until_completed)
    : Command(command_queue, wait_until_completed), space_(space), direction_(direction) {}

CameraProfile::~CameraProfile() = default;

Error CameraProfile::load_image(const std::vector<std::uint8_t>& image) {
    auto lut = convert(get_command_queue(), image, CLut::type_3d, space_, direction_);
    if (!lut) return lut.error();
    lut_ = std::move(*lut);
    return {};
}

FilmProfile::FilmProfile(void* command_queue, const StreamSpace& space, MRVT_TransformDirection direction,
                         bool wait_until_completed)
    : FilmProfile(command_queue, CLut::type_3d, space, direction, wait_until_completed) {}

FilmProfile::FilmProfile(void* command_queue, CLut::Type target_type, const StreamSpace& space,
                         MRVT_TransformDirection direction, bool wait_until_completed)
    : Command(command_queue, wait_until_completed), space_(space), direction_(direction), target_type_(target_type) {}

FilmProfile::~FilmProfile() = default;

Error FilmProfile::load_images(const std::vector<std::vector<std::uint8_t>>& images) {
    std::array<std::shared_ptr<CLut>, max_luts> loaded;
    // Images past max_luts are ignored. With fewer, only the first slots are replaced: a single
    // image sets slot 0 and the others keep what they held.
    const std::size_t count = std::min(images.size(), max_luts);
    for (std::size_t i = 0; i < count; ++i) {
        auto lut = convert(get_command_queue(), images[i], target_type_, space_, direction_);
        if (!lut) return lut.error();
        loaded[i] = std::move(*lut);
    }
    for (std::size_t i = 0; i < count; ++i) luts_[i] = std::move(loaded[i]);
    return {};
}

const std::shared_ptr<CLut>& FilmProfile::get(Type index) const {
    // A static empty pointer lets an index out of range return a reference that outlives the call.
    static const std::shared_ptr<CLut> none;
    if (index < 0 || static_cast<std::size_t>(index) >= max_luts) return none;
    return luts_[static_cast<std::size_t>(index)];
}

}  // namespace morvanta
