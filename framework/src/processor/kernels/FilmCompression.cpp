/*
 * Binds the film compression settings for a single kernel pass; it keeps a copy of
 * state.film_compression, which update_state replaces and setup reads when the pass is encoded.
 */
#include "morvanta/processor/kernels/InputColorKernels.h"

namespace morvanta {

namespace {
const std::string film_compression_kernel_name = "kernel_morvanta_film_compression";
}  // namespace

FilmCompression::FilmCompression(void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, film_compression_kernel_name, source, destination, wait_until_completed, library_path),
      options_(state.film_compression) {}

FilmCompression::~FilmCompression() = default;

void FilmCompression::update_state(const State& state) { options_ = state.film_compression; }

void FilmCompression::setup(CommandEncoder& encoder) {
  encoder.set(options_.impact.get_normalized_value(false), 2);
  encoder.set(options_.range.get_normalized_value(false), 3);
  // The white point is divided by 100 here, where the other three settings use their normalized
  // value: 80 is sent as 0.8.
  encoder.set(options_.white_point.value / 100.0f, 4);
  encoder.set(options_.color_density.get_normalized_value(false), 5);
}

}  // namespace morvanta
