/*
 * Builds a fringe mask from a smaller copy of the picture and combines it with the full-size
 * source. CAReductionKernel::process() scales the source into reduced_, blurs a copy into
 * blurred_, lets EdgesDetector and overlay_ build fringe_mask_, dilates the mask, averages
 * saturation in reduced_, and finally runs main_ into destination_. The steps depend on that order
 * because several of them overwrite their own input. The working textures are released at the end
 * of a run, and the setup handlers look them up through this when a kernel is encoded.
 */
#include "morvanta/processor/kernels/CAReductionKernel.h"

#include <cmath>

#include "morvanta/gpu/Config.h"
#include "morvanta/gpu/QueueReleases.h"
#include "morvanta/processor/kernels/WorkTextures.h"
#include "morvanta/gpu/kernels/GaussianBlur.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/processor/kernels/FastBlur.h"
#include "morvanta/processor/kernels/SettingBounds.h"

namespace morvanta {

// ---- EdgesDetector ----

EdgesDetector::EdgesDetector(void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "kernel_derivative_edges", source, destination, wait_until_completed, library_path),
      options_(options) {}

EdgesDetector::~EdgesDetector() = default;

// Same width and height as the source, despite the name; process() uses it for the blurred
// picture.
std::shared_ptr<TextureHolder> EdgesDetector::make_resampled_texture() const {
  const auto source = get_source();
  if (!source) return nullptr;
  return make_texture(source->get_width(), source->get_height(), 1);
}

// Finds edges in four steps: blur the source, run the derivative kernel, blur the edges, resample
// them into the destination. Does nothing without a source.
void EdgesDetector::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source) return;
  TextureDesc edge_desc = source->get_desc();
  edge_desc.pixel_format = config::low_res_pixel_format;
  const auto edges = edge_desc.make(get_command_queue());

  const auto blur = std::make_shared<FastBlur>(get_command_queue(), nullptr, nullptr, get_blur_details_radius(),
                                               math::gaussian, get_wait_completed(), get_library_path());
  const auto blurred = make_resampled_texture();
  blur->process(source, blurred);

  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    encoder.set(blurred, 0);
    encoder.set(edges, 1);
    encoder.set(options_.edge_width, 2);
    encoder.set(options_.edge_strength, 3);
    return work::size_of(edges);
  });

  blur->set_radius(options_.edge_radius);
  // Source and destination may be one texture here, as FastBlur goes through a line texture of its
  // own in between.
  blur->process(edges, edges);
  ResampleKernel(get_command_queue(), edges, destination, ResampleKernel::bilinear, get_wait_completed(),
                 get_library_path())
      .process();
  // The launches above may still be queued: their temporaries (and the blur's weights) go once
  // the stream has passed them.
  release_after_queued_work(get_command_queue(), {edges, blurred, blur});
}

// ---- SaturationAverage ----

SaturationAverage::SaturationAverage(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                                     std::uint64_t iterations, bool wait_until_completed,
                                     const std::string& library_path)
    : MorphKernel(command_queue, "kernel_saturation_average", source, destination, size, iterations,
                  wait_until_completed, library_path) {}

SaturationAverage::SaturationAverage(void* command_queue, std::uint64_t size, std::uint64_t iterations,
                                     bool wait_until_completed, const std::string& library_path)
    : SaturationAverage(command_queue, nullptr, nullptr, size, iterations, wait_until_completed, library_path) {}

SaturationAverage::~SaturationAverage() = default;

// ---- CAReductionKernel ----

CAReductionKernel::CAReductionKernel(void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, ResampleKernel::bilinear, wait_until_completed, library_path),
      state_(state),
      destination_(destination) {
  // The base constructor got no destination because reduced_ can only be made once the base knows
  // the source. These calls size the textures from that source and give null without one.
  reduced_ = make_resample_texture();
  blurred_ = make_resample_texture();
  fringe_mask_ = make_resample_texture();
  overlay_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction_overlay", source, fringe_mask_,
                                      wait_until_completed, library_path);
  main_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction", source, destination, wait_until_completed,
                                   library_path);
  // Captures this, not the textures, so it sees whatever alloc_textures() put in the members last.
  // The object must therefore stay at the same address while the handlers exist.
  overlay_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    const auto& ca = state_.input.ca_reduction;
    encoder.set(fringe_mask_, 2);
    encoder.set(blurred_, 3);
    encoder.set(ca.amount.get_normalized_value(false), 4);
    encoder.set(ca.details.get_normalized_value(false) * 0.25f, 5);
    return work::size_of(overlay_->get_destination());
  };
  main_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    encoder.set(fringe_mask_, 2);
    encoder.set(reduced_, 3);
    return work::size_of(main_->get_destination());
  };
  // The base class scales into reduced_; the final output stays in destination_ and is written by
  // main_.
  Kernel::set_destination(reduced_);
}

// The kernels go before the textures their handlers refer to.
CAReductionKernel::~CAReductionKernel() {
  main_.reset();
  overlay_.reset();
  fringe_mask_.reset();
  blurred_.reset();
  reduced_.reset();
  destination_.reset();
}

TextureDesc CAReductionKernel::make_resample_desc() const {
  const auto source = get_source();
  if (!source) return work::empty_desc();
  // basic_size acts as a target height: 540 for a source 2160 high gives a factor of 0.25.
  return work::reduced_desc(source->get_desc(),
                            state_.input.ca_reduction.basic_size / static_cast<float>(source->get_height()));
}

std::shared_ptr<TextureHolder> CAReductionKernel::make_resample_texture() const {
  if (!get_source()) return nullptr;
  return make_resample_desc().make(const_cast<CAReductionKernel*>(this)->get_command_queue());
}

// Reuses textures of the right size and replaces others. The base destination is set again since
// reduced_ may be a new object.
void CAReductionKernel::alloc_textures() {
  if (!get_source()) return;
  const TextureDesc desc = make_resample_desc();
  for (auto* t : {&reduced_, &fringe_mask_, &blurred_}) {
    if (!*t || (*t)->get_width() != desc.width || (*t)->get_height() != desc.height)
      *t = desc.make(get_command_queue());
  }
  Kernel::set_destination(reduced_);
}

void CAReductionKernel::free_textures() {
  reduced_.reset();
  fringe_mask_.reset();
  blurred_.reset();
}

float CAReductionKernel::get_details() const { return bounds::normalized(state_.input.ca_reduction.details); }

// A whole number of at least 1 for non-negative details: 0 gives 1, and 3 gives ceil(1.5) + 1 = 3.
std::uint64_t CAReductionKernel::get_saturation_size() const {
  return static_cast<std::uint64_t>(std::ceil(get_details() * 0.5f)) + 1;
}

void CAReductionKernel::process() {
  alloc_textures();
  const auto source = get_source();
  Kernel::process();  // source into the reduced image

  ChannelsDesc::Transform transform;
  transform.direction = 0;
  transform.param_a = math::float4{12.75f, 12.75f, 12.75f, 0.0f};
  transform.param_b = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
  // The fourth channel is not filtered and keeps what the pass below copies into blurred_.
  transform.channel_flags = {1, 1, 1, 0};
  transform.kind = 0;
  transform.flags_on_split = true;
  transform.flags_on_merge = true;
  // The blur keeps the channels it does not filter from its destination: start that from the
  // picture, so no channel of the blurred image is left unwritten.
  PassKernel(get_command_queue(), reduced_, blurred_, get_wait_completed(), get_library_path()).process();
  GaussianBlur(get_command_queue(), blurred_, blurred_, get_details(), transform, MRVT_EdgeMode_Clamp, 0.001f,
               get_wait_completed(), get_library_path())
      .process();

  // Must come before overlay_, which has fringe_mask_ as both input and destination and so needs
  // the edges in it already.
  EdgesDetector(get_command_queue(), EdgesDetector::Options{1.0f, 2.0f, 3.0f, 4.0f}, reduced_, fringe_mask_,
                get_wait_completed(), get_library_path())
      .process();
  overlay_->process(reduced_, fringe_mask_);
  DilateKernel(get_command_queue(), fringe_mask_, fringe_mask_, 1, 1, Command::WAIT_UNTIL_COMPLETED, "").process();
  // Overwrites reduced_, so it has to follow the edge detector and overlay_, which read the
  // picture before averaging; main_ then reads the averaged one.
  SaturationAverage(get_command_queue(), reduced_, reduced_, get_saturation_size(), 1, get_wait_completed(),
                    get_library_path())
      .process();
  main_->process(source, destination_);
  free_textures();
}

}  // namespace morvanta
