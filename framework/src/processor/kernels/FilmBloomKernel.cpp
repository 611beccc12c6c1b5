/*
 * Adds a film glow to a picture: the source is box averaged into a small working texture, an edges
 * mask and a blurred glow are made from it, and these are combined and smoothed before the last
 * pass mixes the result with the full source. FilmBloomKernel runs that chain and owns the four
 * work textures, which live for one process call. FilmBloomEmitterKernel makes the glow by
 * threshold, blur and brightness gain, and uses FilmBloomInverseMask for a mask taken from the
 * unblurred threshold result. Several passes overwrite their own input, so the order of the steps
 * matters.
 */
#include "morvanta/processor/kernels/FilmBloomKernel.h"

#include <algorithm>

#include "morvanta/gpu/Config.h"
#include "morvanta/processor/kernels/WorkTextures.h"
#include "morvanta/processor/kernels/CAReductionKernel.h"
#include "morvanta/processor/kernels/FastBlur.h"

namespace morvanta {

namespace {

// The module's names of the glow kernels ("Reveresed" is the module's spelling).
const std::string glow_mask_blender_kernel_name = "kernel_glowMaskBlender";
const std::string glow_blender_kernel_name = "kernel_glowBlender";
const std::string glow_upper_threshold_kernel_name = "kernel_glowUpperThreshold";
const std::string glow_brightness_kernel_name = "kernel_glowBrightness";
const std::string glow_blend_inverse_mask_kernel_name = "kernel_glowBlendInverseMask";
const std::string glow_reversed_edges_kernel_name = "kernel_glowReveresedEdges";

}  // namespace

// ---- FilmBloomInverseMask ----

FilmBloomInverseMask::FilmBloomInverseMask(void* command_queue, float radius,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination, bool, const std::string&)
    : Kernel(command_queue, glow_reversed_edges_kernel_name, source, destination, Command::WAIT_UNTIL_COMPLETED, ""),
      radius_(radius) {}

FilmBloomInverseMask::~FilmBloomInverseMask() = default;

void FilmBloomInverseMask::setup(CommandEncoder& encoder) { encoder.set(true, 2); }

// The base pass writes the mask into the destination, then the blur reads and writes that same
// texture, so the raw mask is gone once this returns. The emitter sets radius_ before each run.
void FilmBloomInverseMask::process() {
  Kernel::process();
  const auto destination = get_destination();
  FastBlur(get_command_queue(), destination, destination, radius_, get_wait_completed(), get_library_path())
      .process();
}

// ---- FilmBloomEmitterKernel ----

FilmBloomEmitterKernel::FilmBloomEmitterKernel(void* command_queue, Options options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, glow_upper_threshold_kernel_name, source, destination, wait_until_completed, library_path),
      options_(options) {
  inverse_mask_ = std::make_shared<FilmBloomInverseMask>(command_queue, options_.inverse_radius, nullptr, nullptr,
                                                         wait_until_completed, library_path);
  brightness_ = std::make_shared<Kernel>(command_queue, glow_brightness_kernel_name, nullptr, nullptr,
                                         wait_until_completed, library_path);
  blend_inverse_mask_ = std::make_shared<Kernel>(command_queue, glow_blend_inverse_mask_kernel_name, nullptr, nullptr,
                                                 wait_until_completed, library_path);
  // The handlers look up their kernel's destination when the pass is encoded, since both kernels
  // are built with null textures and get their real ones in process. They hold a plain this
  // pointer, so these kernels must not run after the emitter is gone.
  brightness_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    encoder.set(options_.brightness * 2.5f, 2);
    return work::size_of(brightness_->get_destination());
  };
  blend_inverse_mask_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    // Read at encoding time, so the pass sees a texture that process has just renewed.
    encoder.set(inverse_mask_texture_, 2);
    return work::size_of(blend_inverse_mask_->get_destination());
  };
}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
  encoder.set(options_.threshold, 2);
  encoder.set(options_.falloff, 3);
}

// The threshold result in the destination has to feed the inverse mask first, because the blur
// after it overwrites the destination. Brightness and the mask blend then work in place on the
// blurred glow, so swapping steps changes what the next one reads.
void FilmBloomEmitterKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  // The mask is remade when it is missing or its description differs from the source's; with a
  // null source the old texture is kept.
  if (source && (!inverse_mask_texture_ || inverse_mask_texture_->get_desc() != source->get_desc()))
    inverse_mask_texture_ = source->get_desc().make(get_command_queue());
  Kernel::process();
  inverse_mask_->set_radius(options_.inverse_radius);
  inverse_mask_->process(destination, inverse_mask_texture_);
  FastBlur(get_command_queue(), destination, destination, options_.diffusion_depth, get_wait_completed(),
           get_library_path())
      .process();
  brightness_->process(destination, destination);
  blend_inverse_mask_->process(destination, destination);
}

// ---- FilmBloomKernel ----

FilmBloomKernel::FilmBloomKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : ResampleKernel(command_queue, source, destination, ResampleKernel::box_average, Command::WAIT_UNTIL_COMPLETED,
                     ""),
      state_(state),
      destination_(destination) {
  // The work textures are still null while the blenders are built; process passes the real ones on
  // each run.
  mask_blender_ = std::make_shared<Kernel>(command_queue, glow_mask_blender_kernel_name, glow_, working_,
                                           wait_until_completed, library_path);
  glow_blender_ = std::make_shared<Kernel>(command_queue, glow_blender_kernel_name, blurred_, destination,
                                           wait_until_completed, library_path);
  mask_blender_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    encoder.set(edges_, 2);
    return work::size_of(mask_blender_->get_destination());
  };
  glow_blender_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
    const auto& bloom = state_.bloom;
    // The placeholder stays in overscan_mask_ for later runs, so argument 8 has a texture even
    // when no mask was given.
    if (!overscan_mask_) overscan_mask_ = make_mask_placeholder(get_command_queue(), get_source());
    encoder.set(get_source(), 2);
    encoder.set(glow_, 3);
    encoder.set(static_cast<bool>(bloom.mask_view.mode), 4);
    encoder.set(bloom.lights_mask_level.get_normalized_value(false), 5);
    encoder.set(bloom.impact.get_normalized_value(false), 6);
    encoder.set(bloom.saturation.get_normalized_value(false), 7);
    encoder.set(overscan_mask_, 8);
    return work::size_of(glow_blender_->get_destination());
  };
}

// The blenders' handlers point back to this object, so they go before the textures they read.
FilmBloomKernel::~FilmBloomKernel() {
  glow_blender_.reset();
  mask_blender_.reset();
  overscan_mask_.reset();
  free_textures();
  destination_.reset();
}

void FilmBloomKernel::process(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
  set_source(source);
  set_destination(destination);
  process();
}

// Scales the source towards a height of basic_size, then by a view port ratio taken along the
// shorter side of the original frame (the height when square). With basic_size 540 and a source
// 1080 high, f is 0.5; in a landscape frame, a view port of height 0.5 whose source height equals
// the original's gives r = 0.5, so f falls to 0.25. Without a source the description is empty.
TextureDesc FilmBloomKernel::make_resample_desc() const {
  const auto source = get_source();
  if (!source) return work::empty_desc();
  float f = state_.bloom.basic_size / static_cast<float>(source->get_height());
  if (const auto vp = get_view_port()) {
    const auto& original = vp->get_original_size();
    const float r = original.height > original.width
                        ? vp->get_source_size().width / original.width * vp->get_size().width
                        : vp->get_source_size().height / original.height * vp->get_size().height;
    f *= r;
  }
  TextureDesc desc = work::reduced_desc(source->get_desc(), f);
  desc.mem_flags = 8;
  return desc;
}

// Remakes a work texture when it is null or its width or height has changed. The blurred and glow
// textures take the low-resolution format, the other two the format of the resample description.
void FilmBloomKernel::alloc_textures() {
  if (get_source()) {
    const TextureDesc desc = make_resample_desc();
    TextureDesc low = desc;
    low.pixel_format = config::low_res_pixel_format;
    auto renew = [&](std::shared_ptr<TextureHolder>& t, const TextureDesc& d) {
      if (!t || t->get_width() != d.width || t->get_height() != d.height) t = d.make(get_command_queue());
    };
    renew(working_, desc);
    renew(blurred_, low);
    renew(edges_, desc);
    renew(glow_, low);
  }
  // Turns the base pass towards the working texture, while destination_ still holds the final
  // output for the last blend.
  Kernel::set_destination(working_);
}

void FilmBloomKernel::free_textures() {
  working_.reset();
  blurred_.reset();
  edges_.reset();
  glow_.reset();
}

FilmBloomEmitterKernel::Options FilmBloomKernel::get_emitter_options() const {
  const auto& emitter = state_.bloom.bloom;
  FilmBloomEmitterKernel::Options o;
  o.threshold = emitter.thresholds.get_upper();
  o.diffusion_depth = emitter.get_diffusion_depth();
  o.brightness = emitter.brightness_amplify.get_normalized_value(false);
  // Needs diffusion_depth from above: a depth of 20 and an edge radius of 0.5 give 10, so the
  // mask's blur widens with the glow's.
  o.inverse_radius = o.diffusion_depth * emitter.inverse_mask.edge_radius;
  o.falloff = state_.bloom.falloff.get_normalized_value(false);
  return o;
}

void FilmBloomKernel::process() {
  alloc_textures();
  const auto& bloom = state_.bloom;
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  void* queue = get_command_queue();

  Kernel::process();  // box average of the source into the working texture
  EdgesDetector::Options edge_options;
  edge_options.details_radius = bloom.edges_mask.details_radius.get_normalized_value(false);
  edge_options.edge_radius = bloom.edges_mask.edge_radius;
  edge_options.edge_width = bloom.edges_mask.edge_width;
  edge_options.edge_strength = bloom.edges_mask.edge_strength;
  // Edges and glow are both taken from the plain box average, so both must run before the mask
  // blender reuses working_ as its output.
  EdgesDetector(queue, edge_options, working_, edges_, wait, library).process();
  // The emitter lives for this one statement, so its inverse mask texture is made anew in each
  // call.
  FilmBloomEmitterKernel(queue, get_emitter_options(), working_, glow_, wait, library).process();
  mask_blender_->process(glow_, working_);
  FastBlur(queue, working_, blurred_, bloom.get_smoothness(), wait, library).process();
  // Besides blurred_, this pass reads the source and the unsmoothed glow_ through its handler, so
  // glow_ must stay alive until here.
  glow_blender_->process(blurred_, destination_);
  free_textures();
}

}  // namespace morvanta
