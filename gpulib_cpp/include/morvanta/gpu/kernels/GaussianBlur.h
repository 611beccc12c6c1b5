#pragma once
// Two separable filters on UnaryKernel: a Gaussian blur with a radius per channel (wide
// radii run on planes halved until the radius is at most 17 plane pixels), and a loss of
// optical resolution through the piecewise-quadratic resampling kernel at full resolution.

#include "morvanta/gpu/kernels/UnaryKernel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

struct GaussianBlurOptions {
    std::array<float, 4> radius{0.0f, 0.0f, 0.0f, 0.0f};
    float accuracy = 0.001f;
};

struct DeresolutionOptions {
    std::array<float, 4> radius{0.0f, 0.0f, 0.0f, 0.0f};
};

class GaussianBlur : public UnaryKernel {
public:
    using Radius = std::array<float, 4>;

    GaussianBlur(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, const Radius& radius,
                 const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                 float accuracy, bool wait_until_completed, const std::string& library_path);
    GaussianBlur(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, float radius,
                 const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                 float accuracy, bool wait_until_completed, const std::string& library_path);
    GaussianBlur(void* command_queue, const Radius& radius,
                 const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                 float accuracy, bool wait_until_completed, const std::string& library_path);
    GaussianBlur(void* command_queue, float radius, const ChannelsDesc::Transform& transform,
                 MRVT_EdgeMode edge_mode, float accuracy, bool wait_until_completed,
                 const std::string& library_path);
    ~GaussianBlur() override;

    void set_radius(const Radius& radius);
    void set_radius(float radius);
    void set_accuracy(float accuracy);
    Radius get_radius() const;

    // The weight function of both axes: fills the Gaussian of the channel's radius and
    // returns the plane's resolution factor. A radius that is 0, negative or not finite,
    // or an accuracy outside (0, 1), gives no weights.
    static float weights(std::int32_t channel, std::vector<float>& weights,
                         const std::any& user_data);
};

class OpticalResolution : public UnaryKernel {
public:
    using Radius = std::array<float, 4>;

    OpticalResolution(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, const Radius& radius,
                      const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                      bool wait_until_completed, const std::string& library_path);
    OpticalResolution(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, float radius,
                      const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                      bool wait_until_completed, const std::string& library_path);
    OpticalResolution(void* command_queue, const Radius& radius,
                      const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                      bool wait_until_completed, const std::string& library_path);
    OpticalResolution(void* command_queue, float radius, const ChannelsDesc::Transform& transform,
                      MRVT_EdgeMode edge_mode, bool wait_until_completed,
                      const std::string& library_path);
    ~OpticalResolution() override;

    void set_radius(const Radius& radius);
    void set_radius(float radius);

    // The weight function of both axes: the resampling kernel of the channel's radius at
    // full resolution (radius 0 is the identity weight).
    static float weights(std::int32_t channel, std::vector<float>& weights,
                         const std::any& user_data);
};

}  // namespace morvanta
