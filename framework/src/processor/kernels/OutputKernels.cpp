/*
 * Two late steps of the picture chain: blending the processed image with the unprocessed input by
 * the output opacity, and moving the frame by the gate weave values. The blend runs as an ordinary
 * kernel with one extra texture. The weave first copies its source and then dispatches by hand,
 * because it has to read from that copy and not from the source set on the kernel.
 */
#include "morvanta/processor/kernels/OutputKernels.h"

#include "morvanta/gpu/kernels/PassKernel.h"

namespace morvanta {

OutputBlendKernel::OutputBlendKernel(void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& input,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_output_blend", source, destination, wait_until_completed, library_path),
      state_(state),
      input_(input) {}

OutputBlendKernel::~OutputBlendKernel() = default;

// A null input is allowed and makes setup fall back to the source.
void OutputBlendKernel::set_input(const std::shared_ptr<TextureHolder>& input) { input_ = input; }

void OutputBlendKernel::update_state(const State& state) { state_ = state; }

void OutputBlendKernel::setup(CommandEncoder& encoder) {
  // Without an unprocessed input the processed image blends with itself.
  encoder.set(input_ ? input_ : get_source(), 2);
  encoder.set(state_.output.opacity.get_normalized_value(false), 3);
}

GateWeaveKernel::GateWeaveKernel(void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_gate_weave", source, destination, wait_until_completed, library_path),
      state_(state) {}

GateWeaveKernel::~GateWeaveKernel() = default;

void GateWeaveKernel::update_state(const State& state) { state_ = state; }

void GateWeaveKernel::process() {
  const auto destination = get_destination();
  const auto source = get_source();
  if (!destination || !source) return;
  // The weave samples its source between texels: a float copy keeps the filtering exact
  // and lets the kernel write a destination that is also its source.
  TextureDesc desc = destination->get_desc();
  // Size and the other properties come from the destination; just the pixel format is changed.
  desc.pixel_format = TextureDesc::rgba32f;
  const auto copy = TextureHolder::Make(get_command_queue(), desc, nullptr, false);
  // The copy has to be queued before the weave, which reads nothing else of the picture.
  PassKernel pass(get_command_queue(), source, copy, get_wait_completed(), "");
  pass.process();

  const auto& weave = state_.gate_weave;
  // Slots 0 and 1 are bound here explicitly to put the copy in the source's place. The dispatch
  // size taken from the copy equals the destination's, since both share one description.
  execute([&](CommandEncoder& encoder) {
    encoder.set(copy, 0);
    encoder.set(destination, 1);
    encoder.set(weave.scale, 2);
    encoder.set(weave.translate_x, 3);
    encoder.set(weave.translate_y, 4);
    encoder.set(weave.angle, 5);
    return CommandEncoder::Size{copy->get_width(), copy->get_height(), copy->get_depth()};
  });
}

}  // namespace morvanta
