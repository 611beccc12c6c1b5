/*
 * Builds a halation effect from a reduced copy of the frame and blends it into the full output.
 * Three work textures carry the data: A holds the smoothed picture, B the blurred exposure mask,
 * and C first an eroded copy and later the blurred contrast layer. The base resampler fills A, the
 * helper kernels refine the three in a fixed order, and the layer kernel finally reads them
 * together with the source. The setup handlers look up state and textures when they run, so they
 * follow reassigned textures. The work textures are freed after each run.
 */
#include "morvanta/processor/kernels/HalationKernel.h"

#include <cmath>
#include <utility>

#include "morvanta/gpu/Config.h"
#include "morvanta/processor/kernels/WorkTextures.h"
#include "morvanta/gpu/kernels/GaussianBlur.h"
#include "morvanta/gpu/kernels/MorphKernel.h"

namespace morvanta {

namespace {

// Fills the fields shared by the blur transforms, with channel flags applied on both split and
// merge. Callers differ just in the two vectors, the flags and the kind.
ChannelsDesc::Transform transform_of(math::float4 a, math::float4 b, std::array<std::uint32_t, 4> flags,
                                     std::int32_t kind) {
  ChannelsDesc::Transform t;
  t.direction = 0;
  t.param_a = a;
  t.param_b = b;
  t.channel_flags = flags;
  t.kind = kind;
  t.flags_on_split = true;
  t.flags_on_merge = true;
  return t;
}

}  // namespace

ChannelsDesc::Transform HalationKernel::initial_transform() {
  return transform_of(math::float4{0.0f, 0.0f, 0.0f, 0.0f}, math::float4{1.0f, 1.0f, 1.0f, 1.0f}, {0, 0, 0, 0}, 2);
}

// Power widens the first two channels and leaves the third fixed: p = 0 gives 6.35, 4.35 and 4, p
// = 1 gives 12.7, 8.7 and 4.
ChannelsDesc::Transform HalationKernel::first_spread(float p) {
  return transform_of(math::float4{6.35f * (p + 1.0f), 4.35f * (p + 1.0f), 4.0f, 0.0f},
                      math::float4{1.0f, 1.0f, 1.0f, 0.0f}, {1, 1, 0, 0}, 0);
}

ChannelsDesc::Transform HalationKernel::second_spread() {
  return transform_of(math::float4{3.35f, 2.35f, 1.0f, 0.0f}, math::float4{1.0f, 1.0f, 1.0f, 0.0f}, {1, 1, 0, 0}, 0);
}

HalationKernel::HalationKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, ResampleKernel::bilinear, wait_until_completed, library_path),
      state_(state),
      destination_(destination) {
  layer_ = std::make_shared<Kernel>(command_queue, "kernel_halation_layer", nullptr, nullptr, wait_until_completed,
                                    library_path);
  mask_ = std::make_shared<Kernel>(command_queue, "kernel_halation_mask", nullptr, nullptr, wait_until_completed,
                                   library_path);
  contrast_ = std::make_shared<Kernel>(command_queue, "kernel_halation_contrast", nullptr, nullptr,
                                       wait_until_completed, library_path);
  // The work textures do not exist yet, so the blend starts with empty ones; process() supplies
  // overlay, source and destination before use. It waits for completion whatever the caller asked
  // for.
  blend_ = std::make_shared<BlendKernel>(command_queue, a_, a_, c_, nullptr, 0.0f, BlendKernel::normal,
                                         ResampleKernel::bicubic, Command::WAIT_UNTIL_COMPLETED, "");
  // The inherited resampler writes to A, not to the caller's output, which is kept in destination_
  // for the last pass.
  Kernel::set_destination(a_);

  mask_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    const auto& exposure = state_.halation.exposure;
    encoder.set(exposure.low.get_normalized_value(false), 2);
    encoder.set(exposure.high.get_normalized_value(false), 3);
    // The dispatch size follows the destination, so a full-size source is still evaluated on the
    // small working grid.
    return work::size_of(mask_->get_destination());
  };
  contrast_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    const auto& exposure = state_.halation.exposure;
    encoder.set(exposure.low.get_normalized_value(false), 2);
    encoder.set(exposure.high.get_normalized_value(false), 3);
    return work::size_of(contrast_->get_destination());
  };
  layer_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    const auto& h = state_.halation;
    const float p = h.power.get_normalized_value(false);
    // The kernel expects a mask in slot 14, so a placeholder is made from the source when none was
    // set. It is kept and used again by later runs.
    if (!overscan_mask_) overscan_mask_ = make_mask_placeholder(get_command_queue(), layer_->get_source());
    encoder.set(a_, 2);
    encoder.set(c_, 3);
    encoder.set(b_, 4);
    encoder.set(static_cast<bool>(h.mask_view.mode), 5);
    encoder.set(h.opacity.get_normalized_value(false), 6);
    encoder.set(h.exposure.threshold.get_normalized_value(false), 7);
    encoder.set(h.exposure.low.get_normalized_value(false), 8);
    encoder.set(h.exposure.high.get_normalized_value(false), 9);
    encoder.set(h.global_diffusion.get_normalized_value(false), 10);
    // Falls as power rises: 1 at the minimum, 0.5 when p is one above it. Subtracting the minimum
    // keeps the divisor at 1 or more for p within its range.
    encoder.set(1.0f / (p - h.power.normalized_min + 1.0f), 11);
    encoder.set(h.blue_compensation.get_normalized_value(false), 12);
    encoder.set(p, 13);
    encoder.set(overscan_mask_, 14);
    return work::size_of(layer_->get_destination());
  };
}

HalationKernel::~HalationKernel() {
  blend_.reset();
  contrast_.reset();
  mask_.reset();
  layer_.reset();
  overscan_mask_.reset();
  c_.reset();
  b_.reset();
  a_.reset();
  destination_.reset();
}

void HalationKernel::process(const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination) {
  set_source(source);
  set_destination(destination);
  process();
}

TextureDesc HalationKernel::make_resample_desc() const {
  const auto source = get_source();
  if (!source) return work::empty_desc();
  // The scale brings the height to basic_size: with a basic_size of 1000, a source 2000 high is
  // scaled by 0.5.
  TextureDesc desc =
      work::reduced_desc(source->get_desc(), state_.halation.basic_size / static_cast<float>(source->get_height()));
  desc.mem_flags = 8;
  return desc;
}

void HalationKernel::alloc_textures() {
  if (get_source()) {
    TextureDesc desc = make_resample_desc();
    desc.pixel_format = config::low_res_pixel_format;
    for (auto* t : {&a_, &b_, &c_}) {
      // A texture is made anew only if it is missing or its size has changed.
      if (!*t || (*t)->get_width() != desc.width || (*t)->get_height() != desc.height)
        *t = desc.make(get_command_queue());
    }
  } else {
    free_textures();
  }
  // The base kernel still points at the previous A, or at nothing, so it has to be told about the
  // new one before it runs.
  Kernel::set_destination(a_);
}

void HalationKernel::free_textures() {
  a_.reset();
  b_.reset();
  c_.reset();
}

// A lower high exposure point gives a wider dilation. A value of 1 gives 4, 0.5 gives floor(1.5) +
// 4 = 5, and 0 gives 7. The result must not go below zero before the cast, since the type is
// unsigned.
std::uint64_t HalationKernel::get_dilation_size() const {
  const float high = state_.halation.exposure.high.get_normalized_value(false);
  return static_cast<std::uint64_t>(std::floor((1.0f - high) * 3.0f)) + 4;
}

// Derives the red and green blur radii. Without a view port and with A at basic_size, s and ratio
// are 1, so a smoothness of 0.6, local diffusion of 1 and no global diffusion give red = 1.2;
// green is that times the hue.
void HalationKernel::get_relations(float& red, float& green) const {
  const auto& h = state_.halation;
  const float sm = h.smoothness.get_normalized_value(false);
  const float gd = h.global_diffusion.get_normalized_value(false);
  const float ld = h.local_diffusion.get_normalized_value(false);
  const float height = a_ ? static_cast<float>(a_->get_height()) : h.basic_size;
  float ratio = 1.0f;
  float s = height / h.basic_size;
  if (const auto vp = get_view_port()) {
    float c;
    // A portrait original is measured along its width and other shapes along their height, so the
    // three view port sizes must use the same axis.
    if (vp->get_original_size().height > vp->get_original_size().width) {
      ratio = vp->get_source_size().width / vp->get_original_size().width;
      c = vp->get_size().width;
    } else {
      ratio = vp->get_source_size().height / vp->get_original_size().height;
      c = vp->get_size().height;
    }
    s = height / (c * ratio) / h.basic_size;
  }
  red = gd * 0.7734f + ld * (sm / 3.0f + 1.0f) * ratio * s;
  green = red * h.hue.get_normalized_value(false);
}

void HalationKernel::process() {
  alloc_textures();
  const auto source = get_source();
  const auto& h = state_.halation;
  const float sm = h.smoothness.get_normalized_value(false);
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  void* queue = get_command_queue();

  Kernel::process();  // source into A
  // C receives an eroded copy of A, which is then blended back over A by the smoothness amount.
  // After that C is free for the contrast pass.
  ErodeKernel(queue, a_, c_, 1, 1, wait, library).process();
  blend_->set_opacity(sm);
  blend_->set_overlay(c_);
  blend_->process(a_, a_);

  mask_->process(source, b_);
  DilateKernel(queue, b_, b_, get_dilation_size(), 1, wait, library).process();

  const float p = h.power.get_normalized_value(false);
  float red = 0.0f, green = 0.0f;
  get_relations(red, green);
  // The radius and transform given here are placeholders for construction; both are replaced
  // before the first blur runs.
  GaussianBlur blur(queue, a_, c_, GaussianBlur::Radius{h.local_diffusion.value, 0.0f, 0.0f, 0.0f},
                    initial_transform(), MRVT_EdgeMode_Clamp, 1e-8f, wait, library);
  blur.set_transform(first_spread(p));
  blur.set_radius(GaussianBlur::Radius{red, green, 0.0f, 0.0f});
  blur.process(b_, b_);

  contrast_->process(a_, c_);
  // This blur reuses the radii and transform set for the mask, so it has to come before they are
  // changed below.
  blur.process(c_, c_);
  blur.set_transform(second_spread());
  // The second blur of C grows with power: red = 2 and p = 0.5 give a radius of 3.
  blur.set_radius(GaussianBlur::Radius{(p + 1.0f) * red, (p + 1.0f) * green, 0.0f, 0.0f});
  blur.process(c_, c_);

  ErodeKernel(queue, a_, a_, 1, 1, wait, library).process();
  // The smoothed picture goes back over the frame. The blend reads its source texel for
  // texel, so the frame is first brought to the working size, and it must not sample the
  // texture it writes: it writes a fresh texture that then takes A's place.
  const auto frame = a_->get_desc().make(queue);
  ResampleKernel(queue, source, frame, ResampleKernel::bilinear, wait, library).process();
  // The opacity set for the first blend is still in force, so smoothness governs this one too.
  blend_->set_overlay(a_);
  blend_->process(frame, frame);
  // The layer kernel's handler binds a_ when it runs, so this swap must come before the layer
  // pass.
  a_ = frame;

  layer_->process(source, destination_);
  free_textures();
}

}  // namespace morvanta
