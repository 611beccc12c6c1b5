/*
 * Three single-pass kernels that hand film look settings to the GPU: colour head with toning,
 * black and white expansion, and print saturation. Each keeps a state and turns the fields it
 * needs into kernel arguments in setup, which runs as the pass is encoded. The argument numbers
 * and types must agree with the kernel function named in the constructor.
 */
#include "morvanta/processor/kernels/FilmLookKernels.h"

namespace morvanta {

ColorHeadKernel::ColorHeadKernel(void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_color_head", source, destination, wait_until_completed, library_path),
      state_(state) {}

ColorHeadKernel::~ColorHeadKernel() = default;

void ColorHeadKernel::setup(CommandEncoder& encoder) {
  // Without a mask, a placeholder is made from the source and kept for later runs, so argument 2
  // has a texture.
  if (!mask_) mask_ = make_mask_placeholder(get_command_queue(), get_source());
  const auto& head = state_.print.color_head;
  const auto& toning = state_.print.toning;
  // Switching toning off sends zeros for the three toning amounts and leaves the stored values
  // alone: shadows at 0.4 go out as 0.4 when on and as 0 when off. The colour head arguments don't
  // depend on this switch.
  const float tone = toning.enabled ? 1.0f : 0.0f;
  encoder.set(mask_, 2);
  encoder.set(head.yellow.get_normalized_value(false), 3);
  encoder.set(head.magenta.get_normalized_value(false), 4);
  encoder.set(head.cyan.get_normalized_value(false), 5);
  encoder.set(1.0f, 6);
  encoder.set(head.preserve_exposure.get_normalized_value(false), 7);
  encoder.set(toning.shadows.get_normalized_value(false) * tone, 8);
  encoder.set(toning.midtones.get_normalized_value(false) * tone, 9);
  encoder.set(toning.highlights.get_normalized_value(false) * tone, 10);
  encoder.set(head.blending.opacity.get_normalized_value(false), 11);
  // The kernel gets the integer 2 for true, not 1.
  encoder.set(head.preserve_density ? 2 : 0, 12);
}

FilmExpandKernel::FilmExpandKernel(void* command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : Kernel(command_queue, "kernel_film_expand", source, destination, wait_until_completed, library_path),
      state_(state) {}

FilmExpandKernel::~FilmExpandKernel() = default;

void FilmExpandKernel::setup(CommandEncoder& encoder) {
  const auto& expand = state_.expand;
  // Blacks and whites are divided by 100, so 25 is sent as 0.25, while impact goes out unscaled.
  encoder.set(expand.blacks.value / 100.0f, 2);
  encoder.set(expand.whites.value / 100.0f, 3);
  encoder.set(expand.value.impact, 4);
  encoder.set(static_cast<int>(expand.value.mode), 5);
}

FilmSaturationKernel::FilmSaturationKernel(void* command_queue, const State& state,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_film_saturation", source, destination, wait_until_completed, library_path),
      state_(state) {}

FilmSaturationKernel::~FilmSaturationKernel() = default;

void FilmSaturationKernel::setup(CommandEncoder& encoder) {
  // Argument 2 is a fixed zero; the print's saturation is the one value here that follows the
  // state.
  encoder.set(0.0f, 2);
  encoder.set(state_.print.saturation.get_normalized_value(false), 3);
}

}  // namespace morvanta
