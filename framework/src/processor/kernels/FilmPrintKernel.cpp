/*
 * Applies a film print look through a 3D lookup table, so the print settings are worked out on the
 * table and not on each picture. FilmPrintKernelProfile bakes them by running its kernel from an
 * identity table into a print table; FilmPrintKernel then gives that table and a strength to the
 * picture pass. The table must be baked before a picture is drawn, which both process overloads
 * check and update_state does at once.
 */
#include "morvanta/processor/kernels/FilmPrintKernel.h"

#include <algorithm>
#include <cmath>

#include "morvanta/gpu/lut/CLut.h"

namespace morvanta {

namespace impl {

// Both tables share lut_size. identity_lut_ is the source of each bake and print_lut_ its target,
// so one bake doesn't build on the last.
FilmPrintKernelProfile::FilmPrintKernelProfile(void* command_queue, const State& state, bool wait_until_completed,
                                               const std::string& library_path)
    : Kernel(command_queue, "kernel_film_print_lut", nullptr, nullptr, wait_until_completed, library_path),
      state_(state),
      identity_lut_(std::make_shared<CLut3DIdentity>(command_queue, lut_size, Command::WAIT_UNTIL_COMPLETED, "")),
      print_lut_(std::make_shared<CLut3DIdentity>(command_queue, lut_size, Command::WAIT_UNTIL_COMPLETED, "")) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::process() {
  Kernel::set_source(identity_lut_->get_texture());
  Kernel::set_destination(print_lut_->get_texture());
  Kernel::process();
}

// The arguments are ignored, since the two tables are the fixed source and destination.
void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>&, const std::shared_ptr<TextureHolder>&) {
  process();
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder) {
  const auto& print = state_.print;
  encoder.set(print.exposure, 2);
  encoder.set(print.print_film_emulation, 3);
  encoder.set(print.tonal_contrast.get_normalized_value(false), 4);
  encoder.set(print.print_density, 5);
  encoder.set(print.color_density.get_normalized_value(false), 6);
  encoder.set(static_cast<int>(print.print_model), 7);
}

}  // namespace impl

FilmPrintKernel::FilmPrintKernel(void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_film_print", source, destination, wait_until_completed, library_path),
      state_(state),
      profile_(std::make_shared<impl::FilmPrintKernelProfile>(command_queue, state_, wait_until_completed,
                                                              library_path)) {}

FilmPrintKernel::~FilmPrintKernel() = default;

// The profile bakes from its own copy of the state, so it must be updated before it runs.
void FilmPrintKernel::update_state(const State& state) {
  state_ = state;
  profile_->update_state(state);
  profile_->process();
}

void FilmPrintKernel::process() {
  if (bake_pending_) {
    profile_->process();
    bake_pending_ = false;
  }
  Kernel::process();
}

void FilmPrintKernel::process(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
  if (bake_pending_) {
    profile_->process();
    bake_pending_ = false;
  }
  Kernel::process(source, destination);
}

// Emulation gives full strength. Otherwise the adjustments count by size, whatever their sign:
// neutral settings give log(1) = 0, an exposure of 0.003 alone gives s = 0.001 and log(1.5), about
// 0.41, and from s near 0.0034 the result is held at 1. The strength thus rises fast near neutral,
// but without a jump.
float FilmPrintKernel::get_strength(const State& state) {
  const auto& print = state.print;
  if (print.print_film_emulation) return 1.0f;
  const float s = std::fabs(print.exposure / 3.0f) + std::fabs(print.tonal_contrast.get_normalized_value(false)) +
                  std::fabs(print.color_density.get_normalized_value(false));
  return std::min(1.0f, std::log(1.0f + 500.0f * s));
}

void FilmPrintKernel::setup(CommandEncoder& encoder) {
  encoder.set(profile_->get_print_lut()->get_texture(), 2);
  encoder.set(get_strength(state_), 3);
}

}  // namespace morvanta
