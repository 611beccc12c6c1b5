/*
 * Draws an overlay, scaled to fit inside the destination and centred there, through a GPU kernel
 * that also takes the source and destination. set_overlay() and set_destination() both end in
 * resize_overlay(), which prepares the scaled texture and its offset ahead of drawing. process()
 * then launches the kernel, for which setup() supplies the arguments from index 2 on, or copies
 * the source when there is no scaled overlay. The overlay may be set before or after the
 * destination: the fit waits until both are present.
 */
#include "morvanta/gpu/overlays/Overlay.h"

#include "morvanta/gpu/kernels/PassKernel.h"

#include <algorithm>
#include <cmath>

namespace morvanta {

OverlayKernel::OverlayKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             const std::shared_ptr<TextureHolder>& overlay,
                             const Options& options, ResampleKernel::Mode interpolation,
                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_overlay_image", source, destination, wait_until_completed,
             library_path),
      interpolation_(interpolation),
      options_(options),
      offset_{0.0f, 0.0f} {
    // The base constructor receives the destination directly, so this call makes the first fit.
    // With a null overlay or destination it only stores the state.
    set_overlay(overlay);
}

OverlayKernel::OverlayKernel(void* command_queue, const std::shared_ptr<TextureHolder>& overlay,
                             const Options& options, ResampleKernel::Mode interpolation,
                             bool wait_until_completed, const std::string& library_path)
    : OverlayKernel(command_queue, nullptr, nullptr, overlay, options, interpolation,
                    wait_until_completed, library_path) {}

OverlayKernel::OverlayKernel(void* command_queue, const Options& options,
                             ResampleKernel::Mode interpolation, bool wait_until_completed,
                             const std::string& library_path)
    : OverlayKernel(command_queue, nullptr, nullptr, nullptr, options, interpolation,
                    wait_until_completed, library_path) {}

OverlayKernel::~OverlayKernel() = default;

void OverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
    set_overlay(overlay, nullptr);
}

void OverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay,
                                const overlay::image_cache* fits) {
    overlay_ = overlay;
    // The cache is held by a plain pointer and used again when the destination changes, so it must
    // outlive that use. The one-argument overload clears it.
    fits_ = fits;
    // Dropping the old result is required: resize_overlay() compares only size and filter, so a
    // new overlay of equal size would otherwise keep showing the old pixels. It also lets
    // process() fall back to the copy when the overlay is null.
    resized_.reset();
    visible_.reset();
    to_top_.reset();
    to_bottom_.reset();
    resize_overlay();
}

void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    Kernel::set_destination(destination);
    resize_overlay();
}

void OverlayKernel::resize_overlay() {
    const auto destination = get_destination();
    if (!destination || !overlay_) return;
    const std::size_t wd = destination->get_width(), hd = destination->get_height();
    const std::size_t wo = overlay_->get_width(), ho = overlay_->get_height();
    // The smaller ratio keeps the whole overlay inside. A 960x960 overlay in 1920x1080 gives
    // min(2, 1.125) = 1.125, so 1080x1080 at offset (420, 0).
    const float s = std::min(static_cast<float>(wd) / static_cast<float>(wo),
                             static_cast<float>(hd) / static_cast<float>(ho));
    // An overlay fitted to a tiny destination still has a pixel.
    auto fitted = [s](std::size_t n) {
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(s * float(n))));
    };
    TextureDesc desc = overlay_->get_desc();
    desc.width = fitted(wo);
    desc.height = fitted(ho);
    // The same overlay fitted to the same size with the same filter: keep it.
    if (!resized_ || resized_->get_width() != desc.width || resized_->get_height() != desc.height ||
        resized_with_ != interpolation_) {
        if (fits_) {
            const auto fit = fits_->fitted(get_command_queue(), overlay_, desc.width, desc.height,
                                           interpolation_, get_wait_completed());
            resized_ = fit.whole;
            visible_ = fit.visible;
            to_top_ = fit.to_top;
            to_bottom_ = fit.to_bottom;
            visible_at_ = math::float2{float(fit.x), float(fit.y)};
        } else {
            // The cropped parts stay null on this path, as set_overlay() cleared them, so setup()
            // draws the whole texture.
            resized_ = TextureHolder::Make(get_command_queue(), desc, nullptr, false);
            ResampleKernel(get_command_queue(), overlay_, resized_, interpolation_,
                           get_wait_completed(), "")
                .process();
        }
        resized_with_ = interpolation_;
    }
    // Computed even when the texture is kept, since different destinations can give the same fit:
    // a 100x100 overlay stays 100x100 in both 200x100 and 300x100, but its x offset is 50 or 100.
    offset_ = math::float2{(float(wd) - float(resized_->get_width())) * 0.5f,
                           (float(hd) - float(resized_->get_height())) * 0.5f};
}

void OverlayKernel::process() {
    if (resized_) {
        Kernel::process();
        return;
    }
    // No overlay to draw: the result is the source itself.
    const auto source = get_source();
    const auto destination = get_destination();
    // When source and destination are the same texture, the result is already in place.
    if (!source || !destination || source == destination) return;
    if (!copy_)
        copy_ = std::make_shared<PassKernel>(get_command_queue(), get_wait_completed(),
                                             get_library_path());
    copy_->process(source, destination);
}

void OverlayKernel::setup(CommandEncoder& encoder) {
    if (!resized_) return;
    // In place, the visible part is drawn where it lies in the whole. Moved to an edge, the
    // overlay is placed by its height: the part that keeps that edge (every row from the
    // visible part to it) lands where the whole would, with the visible columns only.
    const bool in_place = !options_.first_placement && !options_.second_placement && visible_;
    // The first placement wins when both are set.
    const auto& at_edge = options_.first_placement ? to_top_ : to_bottom_;
    const bool edge_part = !in_place && at_edge;
    encoder.set(in_place ? visible_ : (edge_part ? at_edge : resized_), 2);
    encoder.set(options_.level, 3);
    encoder.set(options_.first_placement, 4);
    encoder.set(options_.second_placement, 5);
    // With the whole at (420, 0) and the visible part at (100, 50) inside it, the in-place part
    // goes to (520, 50). An edge part goes to (520, 0), because its rows are placed by the kernel
    // from the height.
    if (in_place)
        encoder.set(math::float2{offset_.x + visible_at_.x, offset_.y + visible_at_.y}, 6);
    else
        encoder.set(math::float2{offset_.x + (edge_part ? visible_at_.x : 0.0f), offset_.y}, 6);
}

}  // namespace morvanta
