/*
 * Encodes the arguments of two kernels that lay one texture over another. The overscan overlay
 * centres its layer and works out the offset again at each setup, while the viewport overlay
 * places its layer at the origin given on construction. Both setups add arguments from slot 2
 * upwards.
 */
#include "morvanta/processor/kernels/OverscanOverlays.h"

namespace morvanta {

OverscanOverlayKernel::OverscanOverlayKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay, Options options,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_overscan_overlay", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      options_(options),
      offset_({0.0f, 0.0f}) {}

// Half the size difference centres the overlay: 1800 pixels over a width of 1920 start at 60, and
// 2000 pixels start at -40, overhanging both sides equally. Without a destination or an overlay
// the former offset stays.
void OverscanOverlayKernel::resize_overlay() {
  const auto destination = get_destination();
  if (!destination || !overlay_) return;
  offset_.x = (float(destination->get_width()) - float(overlay_->get_width())) * 0.5f;
  offset_.y = (float(destination->get_height()) - float(overlay_->get_height())) * 0.5f;
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
  // Has to precede the encoding, because the caller may have exchanged the textures since the last
  // run.
  resize_overlay();
  encoder.set(overlay_, 2);
  encoder.set(options_.level, 3);
  encoder.set(options_.option_a, 4);
  encoder.set(options_.option_b, 5);
  encoder.set(offset_, 6);
}

ViewportOverlayKernel::ViewportOverlayKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay,
                                             const math::float2& origin, bool wait_until_completed,
                                             const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_viewport_overlay", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      origin_(origin) {}

void ViewportOverlayKernel::setup(CommandEncoder& encoder) {
  encoder.set(overlay_, 2);
  encoder.set(origin_, 3);
}

}  // namespace morvanta
