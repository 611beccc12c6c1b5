/*
 * Renders bloom and halation into two temporary layers and combines them with the source in one
 * final mixing pass. update_state prepares a private state for the two effect kernels and puts the
 * user's mask view flags aside for the mixer. process() then makes the layers, runs the enabled
 * effects, mixes, and drops the layers again, so they exist only while a frame is being processed.
 */
#include "morvanta/processor/kernels/HalationBloomMixer.h"

#include "morvanta/gpu/Config.h"
#include "morvanta/processor/kernels/FilmBloomKernel.h"
#include "morvanta/processor/kernels/HalationKernel.h"

namespace morvanta {

HalationBloomMixer::HalationBloomMixer(void* command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_halation_bloom_mixer", source, destination, wait_until_completed, library_path) {
  update_state(state);
}

HalationBloomMixer::~HalationBloomMixer() = default;

void HalationBloomMixer::update_state(const State& state) {
  // The user's mask view flags are saved before the copy is altered: the mixer needs the real
  // values, while the effects run with fixed ones. Bloom is made to deliver its mask and halation
  // its normal output.
  bloom_mask_view_ = state.bloom.mask_view.mode;
  halation_mask_view_ = state.halation.mask_view.mode;
  state_ = state;
  state_.bloom.mask_view.mode = true;
  state_.halation.mask_view.mode = false;
}

void HalationBloomMixer::process(const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination) {
  set_source(source);
  set_destination(destination);
  process();
}

void HalationBloomMixer::process() {
  const auto source = get_source();
  if (source) {
    TextureDesc desc = source->get_desc();
    // The layers keep the source's size and take just the pixel format of the low-resolution
    // textures.
    desc.pixel_format = config::low_res_pixel_format;
    bloom_layer_ = desc.make(get_command_queue());
    halation_layer_ = desc.make(get_command_queue());
  }
  void* queue = get_command_queue();
  // A disabled effect leaves its layer unwritten. The enabled flags bound in slots 4 and 5 tell
  // the mixer which layers hold a result.
  if (state_.halation.enabled) {
    HalationKernel halation(queue, state_, nullptr, nullptr, get_wait_completed(), get_library_path());
    halation.set_view_port(get_view_port());
    halation.set_overscan_mask(overscan_mask_);
    halation.process(source, halation_layer_);
  }
  if (state_.bloom.enabled) {
    FilmBloomKernel bloom(queue, state_, nullptr, nullptr, get_wait_completed(), get_library_path());
    bloom.set_view_port(get_view_port());
    bloom.set_overscan_mask(overscan_mask_);
    bloom.process(source, bloom_layer_);
  }
  Kernel::process();
  bloom_layer_.reset();
  halation_layer_.reset();
}

void HalationBloomMixer::setup(CommandEncoder& encoder) {
  encoder.set(bloom_layer_, 2);
  encoder.set(halation_layer_, 3);
  encoder.set(static_cast<bool>(state_.bloom.enabled), 4);
  encoder.set(static_cast<bool>(state_.halation.enabled), 5);
  encoder.set(bloom_mask_view_, 6);
  encoder.set(halation_mask_view_, 7);
}

}  // namespace morvanta
