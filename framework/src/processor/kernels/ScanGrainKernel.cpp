/*
 * Softens a picture and then adds grain to the result in place. The softening radius and the grain
 * size are both scaled to the destination's resolution. Each launch draws its seed from one engine
 * shared by the file, so repeated runs differ.
 */
#include <algorithm>
#include <cmath>

#include "morvanta/constants/GrainRandom.h"
#include "morvanta/processor/RandomSeed.h"
#include "morvanta/processor/kernels/FilmGrainKernels.h"

namespace morvanta {

namespace {

// Must stay above the engine, whose initialiser reads it.
RandomSeedSource scan_grain_seed_source("default", "ScanGrainKernel");
// Every launch of the scan grain takes a fresh seed from here.
constants::GrainRandomEngine scan_grain_engine(scan_grain_seed_source.next());

}  // namespace

float draw_scan_grain_seed() { return scan_grain_engine.draw(); }

ScanGrainKernel::ScanGrainKernel(void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_scan_grain", source, destination, wait_until_completed, library_path),
      state_(state),
      canvas_size_(state.grain.canvas_size),
      options_(grain_options(state)) {}

ScanGrainKernel::~ScanGrainKernel() = default;

// The options are derived from the state, so the two have to change together.
void ScanGrainKernel::update_state(const State& state) {
  state_ = state;
  options_ = grain_options(state);
}

// Canvas units per destination pixel, by the larger axis: a 1920x1080 canvas on a 3840x2160
// destination gives 0.5.
float ScanGrainKernel::get_grain_scale_factor() const {
  const auto destination = get_destination();
  const float w = destination ? float(destination->get_width()) : 0.0f;
  const float h = destination ? float(destination->get_height()) : 0.0f;
  return std::fmax(canvas_size_.width / w, canvas_size_.height / h);
}

// Dividing by the factor widens the radius with the resolution. Scale 1, resolution 0.5 and factor
// 0.5 give 1, and an amount of 0.4 makes it 1 * 1.87 * 0.4 = 0.748.
float ScanGrainKernel::get_resolution_radius() const {
  const auto& grain = state_.grain;
  const float s = states::Segment{grain.scale.value, grain.scale.min, grain.scale.max}.get_value();
  const float r = std::max(0.0f, s * grain.resolution_factor.get_normalized_value(false) / get_grain_scale_factor());
  return r * 1.87f * grain.amount.get_effective_value();
}

void ScanGrainKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  const auto& grain = state_.grain;
  // Has to run first: it fills the destination, which the grain kernel then both reads and writes.
  // The other way round the grain itself would be softened.
  impl::make_grain_softener(get_command_queue(), grain.resolution_type, get_resolution_radius(), get_wait_completed(),
                            get_library_path())
      ->process(source, destination);

  const float w = float(destination->get_width()), h = float(destination->get_height());
  const float s = states::Segment{grain.scale.value, grain.scale.min, grain.scale.max}.get_value();
  execute([&](CommandEncoder& encoder) {
    encoder.set(destination, 0);
    encoder.set(destination, 1);
    // Grain size is relative to a 1920x1080 frame: at 3840x2160 and s = 1 it is 4.8.
    encoder.set(s * 2.4f * std::max(w / 1920.0f, h / 1080.0f), 2);
    encoder.set(grain.amount.get_effective_value() * 0.5f, 3);
    encoder.set(grain.shadows.get_effective_value(), 4);
    encoder.set(grain.midtones.get_effective_value(), 5);
    encoder.set(grain.highlights.get_effective_value(), 6);
    encoder.set(options_.cluster_size, 7);
    encoder.set(options_.option_b, 8);
    encoder.set(options_.color, 9);
    encoder.set(options_.rotation, 10);
    encoder.set(draw_scan_grain_seed(), 11);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), destination->get_depth()};
  });
}

}  // namespace morvanta
