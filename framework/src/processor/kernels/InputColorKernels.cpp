/*
 * Two single-pass kernels for the input side: one applies exposure and developer settings, the
 * other white balance. Each keeps its own copy of the state and turns it into kernel arguments in
 * setup, so a change made through update_state takes effect at the next run without building the
 * kernel again.
 */
#include "morvanta/processor/kernels/InputColorKernels.h"

namespace morvanta {

SourceBoost::SourceBoost(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_source_boost", source, destination, wait_until_completed, library_path),
      state_(state) {}

SourceBoost::~SourceBoost() = default;

void SourceBoost::update_state(const State& state) { state_ = state; }

void SourceBoost::setup(CommandEncoder& encoder) {
  const auto& input = state_.input;
  const auto& developer = input.developer;
  // Exposure compensation is bound as stored, while the developer values after it are normalised
  // first. The slot order must match the kernel's parameters.
  encoder.set(input.camera.exposure.compensation, 2);
  encoder.set(developer.contrast.get_normalized_value(false), 3);
  encoder.set(developer.midtone_point.get_normalized_value(false), 4);
  encoder.set(developer.color_contrast.get_normalized_value(false), 5);
  encoder.set(developer.color_boost.get_normalized_value(false), 6);
  // The developer switch is an argument and does not skip the pass: the kernel runs either way,
  // and its exposure compensation is bound regardless.
  encoder.set(static_cast<bool>(developer.enabled), 7);
}

WBKernel::WBKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, "kernel_white_balance", source, destination, wait_until_completed, library_path),
      state_(state) {}

WBKernel::~WBKernel() = default;

void WBKernel::update_state(const State& state) { state_ = state; }

void WBKernel::setup(CommandEncoder& encoder) {
  encoder.set(state_.input.white_balance.temperature.get_normalized_value(false), 2);
  encoder.set(state_.input.white_balance.tint.get_normalized_value(false), 3);
}

}  // namespace morvanta
