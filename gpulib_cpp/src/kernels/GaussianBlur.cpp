/*
 * Provides two filters on top of UnaryKernel, a Gaussian blur and an optical resolution reduction,
 * that differ mainly in how they compute weights. Each packs its settings into the `user_data` of
 * the options and registers a static weights() function for both directions. That function
 * receives a channel index and the same `user_data`, and fills in the weights for that channel.
 * The setters replace the stored settings, so the type put into `user_data` must be the one
 * weights() casts to.
 */
#include "morvanta/gpu/kernels/GaussianBlur.h"

#include "morvanta/gpu/KernelMath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvanta {

namespace {

// A single radius covers the first three channels and leaves the fourth at 0: 8 becomes {8, 8, 8,
// 0}, for which the blur makes no weights in channel 3.
GaussianBlur::Radius colour_radius(float r) { return {r, r, r, 0.0f}; }

// One function serves both directions, so the filter has the same shape horizontally and
// vertically.
UnaryKernel::Options options_of(UnaryKernel::WeightFunction fn, std::any user_data,
                                MRVT_EdgeMode edge_mode) {
    UnaryKernel::Options options;
    options.horizontal_weights = fn;
    options.vertical_weights = fn;
    options.user_data = std::move(user_data);
    options.amplify = 1.0f;
    options.edge_mode = edge_mode;
    return options;
}

// The blur's settings as they stand; a kernel without any has the defaults.
GaussianBlurOptions blur_options(const UnaryKernel::Options& options) {
    // Returns a copy that the setters can edit. The cast throws std::bad_any_cast if `user_data`
    // holds another type.
    if (!options.user_data.has_value()) return {};
    return std::any_cast<const GaussianBlurOptions&>(options.user_data);
}

std::size_t channel_index(std::int32_t channel) {
    if (channel < 0 || channel >= 4)
        throw std::out_of_range("channel index " + std::to_string(channel) + " is outside 0-3");
    return static_cast<std::size_t>(channel);
}

}  // namespace

// ---- Gaussian blur

float GaussianBlur::weights(std::int32_t channel, std::vector<float>& weights,
                            const std::any& user_data) {
    // Clearing first means each early return leaves an empty list, with no weights left over from
    // a previous channel.
    weights.clear();
    if (!user_data.has_value()) return 1.0f;
    const auto& options = std::any_cast<const GaussianBlurOptions&>(user_data);
    float r = options.radius[channel_index(channel)];
    const float accuracy = options.accuracy;
    // An infinite radius would never leave the halving loop below, and NaN would reach the
    // conversion to an integer length.
    if (!std::isfinite(r) || r <= 0.0f) return 1.0f;
    // The logarithm below needs a value strictly between 0 and 1: above 1 the square root would be
    // of a negative number, and at 0 the length would be infinite. Written as a negation so that
    // NaN is turned away too.
    if (!(accuracy > 0.0f && accuracy < 1.0f)) return 1.0f;

    float f = 1.0f;
    // Keeps the weight list short by halving large radii and counting the reduction in f. A radius
    // of 40 goes to 20 and then 10, with f = 4; a radius of exactly 17 is left alone.
    while (r > 17.0f) {
        f *= 2.0f;
        r *= 0.5f;
    }
    const float sigma = r * 0.5f;
    // The square root is the distance, in sigmas, at which a Gaussian falls to `accuracy`. For
    // radius 10 and accuracy 0.001, sigma is 5 and the distance about 3.72 sigmas, so n =
    // ceil(18.6) + 1 = 20.
    const auto n =
        static_cast<std::int64_t>(std::ceil(std::sqrt(-2.0f * std::log(accuracy)) * sigma)) + 1;
    // A lower bound on the length that depends on sigma alone: sigma 5 gives 4 * 6 - 1 = 23, which
    // wins over the 20 above.
    const auto m = 4 * static_cast<std::int64_t>(std::ceil(sigma + 1.0f)) - 1;
    // Setting the lowest bit makes the length odd, so the kernel has a centre sample: 28 becomes
    // 29 and 23 stays.
    std::int64_t size = std::max(n, m) | 1;
    if (size < 4) size = 3;
    math::make_gaussian_kernel(weights, static_cast<std::uint64_t>(size), sigma);
    // Reports the scale for which the weights were made: 0.25 for a radius of 40, whose weights
    // are those of radius 10.
    return 1.0f / f;
}

GaussianBlur::GaussianBlur(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, const Radius& radius,
                           const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                           float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : UnaryKernel(command_queue, source, destination,
                  options_of(&GaussianBlur::weights, GaussianBlurOptions{radius, accuracy},
                             edge_mode),
                  transform, wait_until_completed, library_path) {}

GaussianBlur::GaussianBlur(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, float radius,
                           const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                           float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : GaussianBlur(command_queue, source, destination, colour_radius(radius), transform, edge_mode,
                   accuracy, wait_until_completed, library_path) {}

// Source and destination start as null here.
GaussianBlur::GaussianBlur(void* command_queue, const Radius& radius,
                           const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                           float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : GaussianBlur(command_queue, nullptr, nullptr, radius, transform, edge_mode, accuracy,
                   wait_until_completed, library_path) {}

GaussianBlur::GaussianBlur(void* command_queue, float radius,
                           const ChannelsDesc::Transform& transform, MRVT_EdgeMode edge_mode,
                           float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : GaussianBlur(command_queue, nullptr, nullptr, colour_radius(radius), transform, edge_mode,
                   accuracy, wait_until_completed, library_path) {}

GaussianBlur::~GaussianBlur() = default;

// Edits a copy of the current options, so the accuracy, the edge mode and the weight functions
// survive the change.
void GaussianBlur::set_radius(const Radius& radius) {
    Options options = get_options();
    GaussianBlurOptions next = blur_options(options);
    next.radius = radius;
    options.user_data = next;
    set_options(options);
}

void GaussianBlur::set_radius(float radius) { set_radius(colour_radius(radius)); }

// Only the accuracy changes; a smaller value can lengthen the weight list, as it moves the cut-off
// further out.
void GaussianBlur::set_accuracy(float accuracy) {
    Options options = get_options();
    GaussianBlurOptions next = blur_options(options);
    next.accuracy = accuracy;
    options.user_data = next;
    set_options(options);
}

// Returns the radius as set, before any halving in weights(). After set_radius(float) the fourth
// entry is 0.
GaussianBlur::Radius GaussianBlur::get_radius() const { return blur_options(get_options()).radius; }

// ---- optical resolution

float OpticalResolution::weights(std::int32_t channel, std::vector<float>& weights,
                                 const std::any& user_data) {
    weights.clear();
    if (!user_data.has_value()) return 1.0f;
    const auto& options = std::any_cast<const DeresolutionOptions&>(user_data);
    // The radius goes in without the range checks or halving of the Gaussian version, and the
    // returned scale is always 1.
    math::magic_resampler(options.radius[channel_index(channel)], weights);
    return 1.0f;
}

OpticalResolution::OpticalResolution(void* command_queue,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     const Radius& radius,
                                     const ChannelsDesc::Transform& transform,
                                     MRVT_EdgeMode edge_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : UnaryKernel(command_queue, source, destination,
                  options_of(&OpticalResolution::weights, DeresolutionOptions{radius}, edge_mode),
                  transform, wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(void* command_queue,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     float radius, const ChannelsDesc::Transform& transform,
                                     MRVT_EdgeMode edge_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : OpticalResolution(command_queue, source, destination, colour_radius(radius), transform,
                        edge_mode, wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(void* command_queue, const Radius& radius,
                                     const ChannelsDesc::Transform& transform,
                                     MRVT_EdgeMode edge_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, radius, transform, edge_mode,
                        wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(void* command_queue, float radius,
                                     const ChannelsDesc::Transform& transform,
                                     MRVT_EdgeMode edge_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, colour_radius(radius), transform,
                        edge_mode, wait_until_completed, library_path) {}

OpticalResolution::~OpticalResolution() = default;

// Builds new settings from the radius alone, so unlike the Gaussian setter it has no need to read
// the old ones first. The type must stay DeresolutionOptions, which weights() casts to.
void OpticalResolution::set_radius(const Radius& radius) {
    set_user_data(DeresolutionOptions{radius});
}

void OpticalResolution::set_radius(float radius) { set_radius(colour_radius(radius)); }

}  // namespace morvanta
