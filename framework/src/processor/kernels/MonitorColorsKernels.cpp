/*
 * Replaces the picture with false colours, optionally with a legend, and separately marks clipped
 * tones. For false colours the destination is the working surface: the gradient is laid over the
 * source, the colour pass recodes the result in place, and the scale is drawn last.
 * set_destination ties the inner passes to that surface and fetches legend images fitted to its
 * resolution, so it has to run before process(). The clipping kernel is a plain single pass with
 * two options.
 */
#include "morvanta/processor/kernels/MonitorColorsKernels.h"

#include <vector>

#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/gpu/overlays/Overlay.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/Defaults.h"

namespace morvanta {

namespace {

OverlayKernel::Options overlay_options() {
  const auto orientation = Defaults::get_falsecolor_orientation();
  OverlayKernel::Options options;
  options.level = 1.0f;
  // At most one of the placements is set; for an orientation other than these two values both stay
  // false.
  options.first_placement = static_cast<int>(orientation) == 999;
  options.second_placement = static_cast<int>(orientation) == 1000;
  return options;
}

// The zone colours, fetched once per process.
const std::vector<float>& color_map() {
  static const std::vector<float> colors = Defaults::get_color_map();
  return colors;
}

}  // namespace

FalseColorsKernel::FalseColorsKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FalseColorsKernel(command_queue, Options{}, source, destination, wait_until_completed, library_path) {}

FalseColorsKernel::FalseColorsKernel(void* command_queue, const Options& options,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : OverlayKernel(command_queue, source, destination, nullptr, overlay_options(), ResampleKernel::bicubic,
                    wait_until_completed, library_path),
      options_(options) {
  false_color_pass_ = std::make_shared<Kernel>(command_queue, "kernel_falseColor", destination, destination,
                                               wait_until_completed, library_path);
  scale_pass_ = std::make_shared<OverlayKernel>(command_queue, destination, destination, nullptr, overlay_options(),
                                                ResampleKernel::bicubic, wait_until_completed, library_path);
  const auto& colors = color_map();
  color_table_ = MemoryHolder::Make(command_queue, colors.data(), colors.size() * sizeof(float),
                                    MemoryDesc::read_write);
  // This counts the entries of the map, whereas colors.size() counts single floats and is used for
  // the buffer's byte size.
  color_count_ = static_cast<int>(Defaults::false_color_map.size());
  // The kernel owns this handler, so capturing it by shared pointer would form a cycle and the
  // kernel would never be freed. The weak pointer avoids that.
  std::weak_ptr<Kernel> pass = false_color_pass_;
  false_color_pass_->setup_handler = [this, pass](CommandEncoder& encoder) {
    encoder.set(color_table_, 2);
    encoder.set(color_count_, 3);
    const auto kernel = pass.lock();
    const auto target = kernel ? kernel->get_destination() : nullptr;
    // With no target there is nothing to measure, so an empty dispatch size is returned.
    if (!target) return CommandEncoder::Size{0, 0, 0};
    return CommandEncoder::Size{target->get_width(), target->get_height(), target->get_depth()};
  };
  // The base constructor cannot reach this class's override, so the legend images are fetched by
  // this explicit call. With a null destination that waits until one is set.
  if (destination) set_destination(destination);
}

FalseColorsKernel::~FalseColorsKernel() {
  scale_pass_.reset();
  false_color_pass_.reset();
  color_table_.reset();
}

void FalseColorsKernel::update_options(const Options& options) { options_ = options; }

void FalseColorsKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  // The chain sets the destination before every run; refit the legend only when it changes.
  if (destination && destination == get_destination() && gradient_ && gradient_ == get_overlay()) return;
  OverlayKernel::set_destination(destination);
  // The passes work in place on the real destination.
  false_color_pass_->set_source(destination);
  false_color_pass_->set_destination(destination);
  scale_pass_->set_source(destination);
  scale_pass_->set_destination(destination);
  // A null destination detaches the passes, but the legend images from the last one stay in place.
  if (!destination) return;
  const auto resolution = overlay::resolution_from(destination);
  auto& gradients = overlay::SimpleImageCache<overlay::false_color_gradient_image>::Instance();
  auto& scales = overlay::SimpleImageCache<overlay::false_color_scale_image>::Instance();
  gradient_ = gradients.get(get_command_queue(), resolution);
  scale_ = scales.get(get_command_queue(), resolution);
  // Fitted through the caches: a new processor at a size seen before resamples nothing.
  set_overlay(gradient_, &gradients);
  scale_pass_->set_overlay(scale_, &scales);
}

void FalseColorsKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!destination) return;
  // A legend image that could not be made leaves only the false colours.
  const bool legend = options_.scale_enabled && gradient_ && scale_;
  // The gradient goes on before the colour pass so that it is recoloured by the same mapping as
  // the picture and therefore matches it.
  if (legend) {
    OverlayKernel::process();
  } else if (source && source != destination) {
    PassKernel pass(get_command_queue(), source, destination, get_wait_completed(), "");
    pass.process();
  }
  false_color_pass_->process();
  // The scale is drawn after the colour pass, which would otherwise recolour its markings.
  if (legend) scale_pass_->process();
}

ClippingColorsKernel::ClippingColorsKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : ClippingColorsKernel(command_queue, Options{}, source, destination, wait_until_completed, library_path) {}

ClippingColorsKernel::ClippingColorsKernel(void* command_queue, const Options& options,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_clipping_colors", source, destination, wait_until_completed, library_path),
      options_(options) {}

ClippingColorsKernel::~ClippingColorsKernel() = default;

void ClippingColorsKernel::update_options(const Options& options) { options_ = options; }

void ClippingColorsKernel::setup(CommandEncoder& encoder) {
  encoder.set(options_.low, 2);
  encoder.set(options_.high, 3);
}

}  // namespace morvanta
