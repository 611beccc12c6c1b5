#pragma once
// Camera and film profile LUTs: the square 2D tables of a LUT package turned into the layout
// the profile kernels take.
//
// The packages themselves are read by the user library; here a package is anything whose
// get_cluts() gives the encoded table images: one image (bytes) for a camera package, a list of
// images for a film package.

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

#include "morvanta/Error.h"
#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/StreamSpace.h"
#include "morvanta/gpu/lut/CLut.h"

namespace morvanta {

template <class P>
concept CameraLutPackage = requires(const P& package) {
    { package.get_cluts() } -> std::convertible_to<const std::vector<std::uint8_t>&>;
};

template <class P>
concept FilmLutPackage = requires(const P& package) {
    { package.get_cluts() } -> std::convertible_to<const std::vector<std::vector<std::uint8_t>>&>;
};

class CameraProfile : public Command {
public:
    CameraProfile(void* command_queue, const StreamSpace& space, MRVT_TransformDirection direction,
                  bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED);
    ~CameraProfile() override;

    // The package's table as a 3D LUT of the image's own size. A table that cannot be read
    // returns its error and keeps the LUT held so far.
    template <CameraLutPackage P>
    Error load(const P& package) {
        return load_image(package.get_cluts());
    }
    Error load_image(const std::vector<std::uint8_t>& image);

    const std::shared_ptr<CLut>& get() const { return lut_; }

private:
    StreamSpace space_;
    MRVT_TransformDirection direction_;
    std::shared_ptr<CLut> lut_;
};

class FilmProfile : public Command {
public:
    enum Type : std::int32_t {
        lut_0 = 0,
        lut_1 = 1,
        lut_2 = 2,
        lut_3 = 3,
    };
    static constexpr std::size_t max_luts = 4;

    FilmProfile(void* command_queue, const StreamSpace& space, MRVT_TransformDirection direction,
                bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED);
    FilmProfile(void* command_queue, CLut::Type target_type, const StreamSpace& space,
                MRVT_TransformDirection direction, bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED);
    ~FilmProfile() override;

    // The package's first four tables, converted to the target type. The held tables are
    // replaced only when every one of them loaded; on an error all stay as they were.
    template <FilmLutPackage P>
    Error load(const P& package) {
        return load_images(package.get_cluts());
    }
    Error load_images(const std::vector<std::vector<std::uint8_t>>& images);

    // Empty when not loaded or outside 0..3.
    const std::shared_ptr<CLut>& get(Type index) const;
    CLut::Type get_target_type() const { return target_type_; }

private:
    StreamSpace space_;
    MRVT_TransformDirection direction_;
    std::array<std::shared_ptr<CLut>, max_luts> luts_;
    CLut::Type target_type_ = CLut::type_3d;
};

}  // namespace morvanta
