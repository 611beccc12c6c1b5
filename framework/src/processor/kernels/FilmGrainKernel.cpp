/*
 * Softens a picture to the resolution of the chosen film grain, then lays generated grain over it.
 * FilmGrainKernel::process first writes the softened or copied source to the destination, then has
 * FilmGrainGenerator fill a temporary texture and FilmGrainKernelImpl resample that grain into the
 * destination. The size of the grain texture and the softening radius both depend on
 * get_grain_scale_factor, the ratio of canvas to output. The generator options are derived from
 * the state, so update_state refreshes the two together.
 */
#include <algorithm>
#include <cmath>

#include "morvanta/gpu/kernels/GaussianBlur.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/processor/kernels/FastBlur.h"
#include "morvanta/processor/kernels/FilmGrainKernels.h"
#include "morvanta/processor/kernels/WorkTextures.h"

namespace morvanta {

namespace {

// The low-resolution work format: 16-bit float.
constexpr auto grain_pixel_format = TextureDesc::rgba16f;

float scale_segment_value(const states::Grain& grain) {
  return states::Segment{grain.scale.value, grain.scale.min, grain.scale.max}.get_value();
}

}  // namespace

FilmGrainGenerator::Options grain_options(const State& state) {
  const auto& grain = state.grain;
  FilmGrainGenerator::Options options;
  options.option_a = 1;
  options.cluster_size = grain.cluster_size;
  // Holds the scale within 0.5 to 1.4: a value of 2 is sent as 1.4 and 0.2 as 0.5. The resampler
  // gets the normalized scale instead, without this clamp.
  options.scale = std::clamp(grain.scale.get_value(), 0.5f, 1.4f);
  options.option_b = 1;
  options.color = grain.is_colored ? grain.color.get_value() : 1.0f;
  options.rotation = grain.rotation;
  // A default that process overwrites once the format of the grain texture is known.
  options.is_8bit = false;
  return options;
}

namespace impl {

// Type 0 takes the optical resolution kernel, any other type the fast blur. Neither is given
// textures here, so the caller must pass them to process.
std::shared_ptr<Kernel> make_grain_softener(void* command_queue, std::uint32_t resolution_type, float radius,
                                            bool wait_until_completed, const std::string& library_path) {
  if (resolution_type == 0)
    return std::make_shared<OpticalResolution>(command_queue, radius, ChannelsDesc::Transform{}, MRVT_EdgeMode_Clamp,
                                               wait_until_completed, library_path);
  return std::make_shared<FastBlur>(command_queue, nullptr, nullptr, radius, wait_until_completed, library_path);
}

FilmGrainKernelImpl::FilmGrainKernelImpl(void* command_queue, const State& state, bool is_8bit,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         const std::shared_ptr<TextureHolder>& grain,
                                         const std::shared_ptr<TextureHolder>& mask, bool wait_until_completed,
                                         const std::string& library_path)
    : Kernel(command_queue, is_8bit ? "kernel_film_grain_resampler_8bit" : "kernel_film_grain_resampler", source,
             destination, wait_until_completed, library_path),
      state_(state),
      grain_(grain),
      mask_(mask) {}

FilmGrainKernelImpl::~FilmGrainKernelImpl() = default;

// The destination is bound at both 0 and 1, so the grain is laid over the picture already there;
// the source serves just for making a placeholder mask. Without a destination or grain nothing is
// encoded and the picture stays as it was.
void FilmGrainKernelImpl::process() {
  const auto destination = get_destination();
  if (!destination || !grain_) return;
  execute([&](CommandEncoder& encoder) {
    encoder.set(destination, 0);
    encoder.set(destination, 1);
    setup(encoder);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), destination->get_depth()};
  });
}

void FilmGrainKernelImpl::setup(CommandEncoder& encoder) {
  if (!mask_) mask_ = make_mask_placeholder(get_command_queue(), get_source() ? get_source() : get_destination());
  const auto& grain = state_.grain;
  encoder.set(grain_, 2);
  encoder.set(grain.scale.get_normalized_value(false), 3);
  encoder.set(grain.amount.get_effective_value(), 4);
  encoder.set(grain.shadows.get_effective_value(), 5);
  encoder.set(grain.midtones.get_effective_value(), 6);
  encoder.set(grain.highlights.get_effective_value(), 7);
  encoder.set(mask_, 8);
}

}  // namespace impl

FilmGrainKernel::FilmGrainKernel(void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_pass", source, destination, wait_until_completed, library_path),
      state_(state),
      canvas_size_(state.grain.canvas_size),
      options_(grain_options(state)) {}

FilmGrainKernel::~FilmGrainKernel() = default;

void FilmGrainKernel::update_state(const State& state) {
  state_ = state;
  options_ = grain_options(state);
}

void FilmGrainKernel::setup(CommandEncoder&) {}

// Compares the canvas, cut down by the view port, with the destination along each side and keeps
// the larger ratio. With no view port, a 4096 by 3072 canvas over a 1920 by 1080 destination gives
// 2.13 and 2.84, so 2.84 is returned. A missing destination makes the divisor zero, so the result
// may be infinite or not a number.
float FilmGrainKernel::get_grain_scale_factor() const {
  float vw = 1.0f, vh = 1.0f;
  if (const auto view_port = get_view_port()) {
    vw = view_port->get_size().width;
    vh = view_port->get_size().height;
  }
  const auto destination = get_destination();
  const float w = destination ? float(destination->get_width()) : 0.0f;
  const float h = destination ? float(destination->get_height()) : 0.0f;
  return std::fmax(canvas_size_.width * vw / w, canvas_size_.height * vh / h);
}

// k grows with the amount, from 0.05 at 0 to 1.05 at 1, so stronger grain softens the picture
// more. With a segment value of 2, a resolution factor of 0.5 and a scale factor of 2, r is 0.5;
// at amount 1, type 1 then returns 0.5 * 1.2 * 1.05 = 0.63 and the other types 0.84. std::max
// gives 0 for a quotient that is negative or not a number.
float FilmGrainKernel::get_resolution_radius() const {
  const auto& grain = state_.grain;
  const float a = grain.amount.get_value();
  const float k = 0.3f * a * a + 0.7f * a + 0.05f;
  const float r =
      std::max(0.0f, scale_segment_value(grain) * grain.resolution_factor.get_normalized_value(false) /
                         get_grain_scale_factor());
  return r * (grain.resolution_type == 1 ? 1.2f : 1.6f) * k;
}

// Weights the same r by one factor for all resolution types and by the effective amount, so an
// effective amount of 0 gives radius 0, where get_resolution_radius keeps its 0.05 share.
float FilmGrainKernel::get_resolution_radius_legacy() const {
  const auto& grain = state_.grain;
  const float r =
      std::max(0.0f, scale_segment_value(grain) * grain.resolution_factor.get_normalized_value(false) /
                         get_grain_scale_factor());
  return r * 1.87f * grain.amount.get_effective_value();
}

TextureDesc FilmGrainKernel::make_grain_desc() const {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return work::empty_desc();
  TextureDesc desc = destination->get_desc();
  const TextureInfo limits = get_texture_info(TextureDesc::type_2d);
  // Held to the largest multiple of the frame's area, whatever the frame's aspect: a frame far
  // narrower than the canvas would otherwise scale both sides by its short side's ratio. A
  // factor that is not a positive number makes no texture.
  const double factor = std::min<double>(get_grain_scale_factor(), std::sqrt(max_grain_area_multiple));
  // The negated test turns away a NaN factor too, which factor <= 0 would let through.
  if (!(factor > 0.0)) return work::empty_desc();
  // The factor multiplies both sides, so the area grows by its square, hence the square root in
  // the cap. Each side is then held to the device limit by itself; a 1920 by 1080 frame at factor
  // 2 asks for 3840 by 2160.
  const double width = std::min<double>(double(limits.width), double(desc.width) * factor);
  const double height = std::min<double>(double(limits.height), double(desc.height) * factor);
  // The cast drops the fraction, so a side under 1 becomes 0 and make_grain_texture then returns
  // null.
  desc.width = width > 0.0 ? std::uint64_t(width) : 0;
  desc.height = height > 0.0 ? std::uint64_t(height) : 0;
  desc.pixel_format = grain_pixel_format;
  desc.mem_flags = 8;
  desc.label = "FilmGrainKernel grain texture";
  return desc;
}

std::shared_ptr<TextureHolder> FilmGrainKernel::make_grain_texture() const {
  const TextureDesc desc = make_grain_desc();
  if (desc.width == 0 || desc.height == 0) return nullptr;
  // A texture the device cannot make fails the frame (the render path reports it), rather than
  // passing a frame without its grain as good.
  return desc.make(const_cast<FilmGrainKernel*>(this)->get_command_queue());
}

void FilmGrainKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  const float radius = get_resolution_radius();
  if (radius > 0.0f) {
    impl::make_grain_softener(get_command_queue(), state_.grain.resolution_type, radius, get_wait_completed(),
                              get_library_path())
        ->process(source, destination);
  } else {
    // The resampler works on the destination, so the picture must get there even when no softening
    // is wanted.
    PassKernel pass(get_command_queue(), source, destination, get_wait_completed(), "");
    pass.process();
  }

  auto grain = make_grain_texture();
  // The destination already holds the picture, so leaving here yields it without grain.
  if (!grain) return;
  FilmGrainGenerator::Options options = options_;
  // Taken from the texture itself, so generator and resampler pick the same kernel variant and it
  // fits the format.
  options.is_8bit = grain->get_pixel_format() == TextureDesc::rgba8u;
  FilmGrainGenerator generator(get_command_queue(), options, source, grain, get_wait_completed(), get_library_path());
  generator.process();
  impl::FilmGrainKernelImpl resampler(get_command_queue(), state_, options.is_8bit, source, destination, grain, mask_,
                                      get_wait_completed(), get_library_path());
  resampler.process();
  grain.reset();
}

}  // namespace morvanta
