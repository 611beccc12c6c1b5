/*
 * Finishes the picture after the film look: it blends with the unprocessed input, applies gate
 * weave and shows false colours or clipping. The constructor builds what the state marks
 * available, and update_state passes settings and switches kernels. The two monitor tools share a
 * pair of stream transforms around them, which run only while at least one of these tools is on.
 */
#include "morvanta/processor/Post.h"

#include "morvanta/gpu/lut/StreamTransform.h"
#include "morvanta/processor/kernels/MonitorColorsKernels.h"
#include "morvanta/processor/kernels/OutputKernels.h"

namespace morvanta::processor {

// Here input is the unprocessed picture for the blend, while source feeds the filter; Film passes
// the same texture for both. The unnamed overlay settings are not used.
Post::Post(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& input, const std::shared_ptr<TextureHolder>& destination,
           const OverlaySettings&, bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Post Filter";
  const std::shared_ptr<TextureHolder> none;
  const auto& output = state.output;

  if (output.available) {
    output_blend_ = std::make_shared<OutputBlendKernel>(command_queue, state, input, none, none,
                                                        wait_until_completed, library_path);
    add(output_blend_, true, true);
  }
  if (state.gate_weave.available) {
    gate_weave_ =
        std::make_shared<GateWeaveKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(gate_weave_, true, false);
  }
  if (output.false_colors.available || output.clipping_colors.available) {
    // When neither input nor camera is available, the monitor kernels are added without transforms
    // around them.
    if (state.input.camera.available || state.input.available) {
      monitor_input_ = std::make_shared<StreamTransform>(command_queue, none, none, state.input.space,
                                                         static_cast<MRVT_TransformDirection>(1), 1.0f,
                                                         wait_until_completed, library_path);
      add(monitor_input_, true, true);
      // Built here but added after the monitor kernels, so that the pair encloses them.
      monitor_output_ = std::make_shared<StreamTransform>(command_queue, none, none, state.input.space,
                                                          static_cast<MRVT_TransformDirection>(0), 1.0f,
                                                          wait_until_completed, library_path);
    }
    if (output.false_colors.available) {
      false_colors_ =
          std::make_shared<FalseColorsKernel>(command_queue, source, none, wait_until_completed, library_path);
      add(false_colors_, true, false);
    }
    if (output.clipping_colors.available) {
      clipping_colors_ =
          std::make_shared<ClippingColorsKernel>(command_queue, source, none, wait_until_completed, library_path);
      add(clipping_colors_, true, true);
    }
    if (monitor_output_) add(monitor_output_, true, true);
  }
}

Post::~Post() {
  clipping_colors_.reset();
  false_colors_.reset();
  monitor_output_.reset();
  monitor_input_.reset();
  gate_weave_.reset();
  output_blend_.reset();
}

void Post::update_state(const State& state) {
  const auto& output = state.output;
  // The blend is not switched here: it stays on as added and receives only its settings.
  if (output_blend_) output_blend_->update_state(state);
  if (gate_weave_) set_enable(std::static_pointer_cast<Kernel>(gate_weave_), state.gate_weave.enabled);
  if (false_colors_) {
    // Starts from fresh options on each call, so a field not set here has its default value, not
    // an earlier one.
    FalseColorsKernel::Options options;
    options.scale_enabled = output.false_colors.scale_enabled;
    false_colors_->update_options(options);
    set_enable(std::static_pointer_cast<Kernel>(false_colors_), output.false_colors.enabled);
  }
  if (clipping_colors_) {
    ClippingColorsKernel::Options options;
    options.low = output.clipping_colors.low;
    options.high = output.clipping_colors.high;
    clipping_colors_->update_options(options);
    set_enable(std::static_pointer_cast<Kernel>(clipping_colors_), output.clipping_colors.enabled);
  }
  // The pointers count as well as the flags, because the state may enable a tool that was not
  // built. With false colours enabled but not built and clipping off, this is false and the
  // transforms do not run for nothing.
  const bool monitors = (false_colors_ && output.false_colors.enabled) ||
                        (clipping_colors_ && output.clipping_colors.enabled);
  if (monitor_input_) set_enable(std::static_pointer_cast<Kernel>(monitor_input_), monitors);
  if (monitor_output_) set_enable(std::static_pointer_cast<Kernel>(monitor_output_), monitors);
}

// Changes only the blend's unprocessed picture, not the filter's source. Without a blend kernel
// the call does nothing.
void Post::set_input(const std::shared_ptr<TextureHolder>& input) {
  if (output_blend_) output_blend_->set_input(input);
}

void Post::set_destination(const std::shared_ptr<TextureHolder>& destination) { Filter::set_destination(destination); }

}  // namespace morvanta::processor
