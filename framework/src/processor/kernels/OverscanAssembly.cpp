/*
 * Builds the overscan frame around a picture: gate edges and perforation strips are assembled into
 * one texture, together with a mask. OverscanAssembler takes the pieces from a shared cache, works
 * out the options, and runs OverscanAssembleKernel on a cleared texture; the result and its mask
 * leave as a GateLayer. A missing piece ends the work with an empty pointer, so callers must test
 * for that. A helper to fill textures and a kernel for scaling, shifting and rotating complete the
 * set.
 */
#include "morvanta/processor/kernels/OverscanAssembly.h"

#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/math/Types.h"
#include "morvanta/repositories/OverscansCache.h"

namespace morvanta {

void clear_texture(const std::shared_ptr<TextureHolder>& texture, float r, float g, float b, float a) {
  if (!texture) return;
  // The fill waits for completion, so the texture is ready when the function returns.
  Function fill(texture->get_command_queue(), "kernel_morvanta_fill", Command::WAIT_UNTIL_COMPLETED, "");
  fill.execute([&](CommandEncoder& encoder) {
    encoder.set(texture, 0);
    encoder.set(math::float4{r, g, b, a}, 1);
    return CommandEncoder::Size{texture->get_width(), texture->get_height(), texture->get_depth()};
  });
}

TransformKernel::TransformKernel(void* command_queue, const states::Translate& translate,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_transformation", source, destination, wait_until_completed, library_path),
      translate_(translate) {}

void TransformKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
}

void TransformKernel::process(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
  Kernel::process(source, destination);
}

void TransformKernel::process() {
  const auto destination = get_destination();
  if (!destination) return;
  // The transform writes to a temporary texture because it reads the source at other positions
  // than it writes; source and destination may thus be the same texture. The result is copied over
  // at the end.
  const auto temporary = destination->get_desc().make(get_command_queue());
  if (!temporary) return;
  execute([&](CommandEncoder& encoder) {
    encoder.set(get_source(), 0);
    encoder.set(temporary, 1);
    encoder.set(translate_.scale_x, 2);
    encoder.set(translate_.scale_y, 3);
    encoder.set(translate_.translate_x, 4);
    encoder.set(translate_.translate_y, 5);
    encoder.set(translate_.angle, 6);
    return CommandEncoder::Size{temporary->get_width(), temporary->get_height(), temporary->get_depth()};
  });
  PassKernel(get_command_queue(), temporary, destination, get_wait_completed(), "").process();
}

const OverscanAssembleOptions OverscanAssembleOptions::default_options{};

OverscanAssembleKernel::OverscanAssembleKernel(
    void* command_queue, const std::shared_ptr<TextureHolder>& source,
    const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& gate_left,
    const std::shared_ptr<TextureHolder>& gate_right, const std::shared_ptr<TextureHolder>& gate_top,
    const std::shared_ptr<TextureHolder>& gate_bottom, const std::shared_ptr<TextureHolder>& perforation_a,
    const std::shared_ptr<TextureHolder>& perforation_b, Options options, bool wait_until_completed,
    const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_overscan", source, destination, wait_until_completed, library_path),
      options_(options),
      gate_left_(gate_left),
      gate_right_(gate_right),
      gate_top_(gate_top),
      gate_bottom_(gate_bottom),
      perforation_a_(perforation_a),
      perforation_b_(perforation_b) {}

void OverscanAssembleKernel::process(const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination) {
  Kernel::process(source, destination);
}

void OverscanAssembleKernel::process() {
  // The buffer is made anew on each run, so it reflects the current options. Like the mask, it
  // must exist before Kernel::process() reaches setup, which binds both.
  options_buffer_ = MemoryHolder::Make(get_command_queue(), &options_, sizeof(Options), MemoryDesc::read_write);
  // The mask takes the destination's description and is kept for later runs of this kernel.
  if (!mask_) mask_ = get_destination()->get_desc().make(get_command_queue());
  Kernel::process();
}

void OverscanAssembleKernel::setup(CommandEncoder& encoder) {
  encoder.set(gate_left_, 2);
  encoder.set(gate_right_, 3);
  encoder.set(gate_top_, 4);
  encoder.set(gate_bottom_, 5);
  encoder.set(perforation_a_, 6);
  encoder.set(perforation_b_, 7);
  encoder.set(mask_, 8);
  encoder.set(options_buffer_, 9);
}

OverscanAssembler::OverscanAssembler(const std::shared_ptr<TextureHolder>& target,
                                     const std::shared_ptr<OverscanBundleDefinition>& bundle, Options options)
    : target_(target), bundle_(bundle), options_(std::move(options)) {}

std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::get_texture() const {
  if (!target_ || !bundle_) return {};
  auto& cache = SimpleSingleton<overscans_cache>::Instance();
  // The cache is a shared instance that may still hold another bundle or other parameters, so both
  // are set before pieces are requested.
  cache.set_bundle(bundle_);
  cache.set_params(options_.overscan);
  void* queue = target_->get_command_queue();
  const auto split = cache.next_gate(queue, target_->get_desc(), false);
  // The four gate edges are needed together; one missing edge gives an empty result.
  if (!split || !split->left || !split->right || !split->top || !split->bottom) return {};
  // Each strip is requested with the description of the edge it belongs to: A with the left edge,
  // B with the right one.
  const auto strip_a = cache.next_perf(queue, split->left->get_desc(), true);
  if (!strip_a || !strip_a->texture) return {};
  const auto strip_b = cache.next_perf(queue, split->right->get_desc(), true);
  if (!strip_b || !strip_b->texture) return {};

  auto options = OverscanAssembleKernel::Options::default_options;
  const TextureDesc desc = split->desc;
  // Gives the left edge of strip B as a fraction of the gate's width, so that the strip ends at
  // the right border. A strip 200 wide in a gate 2000 wide starts at 0.9.
  options.perforation_b_x = 1.0f - float(strip_b->texture->get_width()) / float(desc.width);
  bool a = bundle_->negative_perforation.flag_a, b = bundle_->negative_perforation.flag_b;
  // Flipping exchanges the sides, which matters only when one side alone is perforated. With A
  // set, B clear and perforation on, a flip yields 0 for A and 1 for B.
  if (options_.overscan.flip && a != b) std::swap(a, b);
  const float v = options_.overscan.perforation_mode == states::Overscan::off ? 0.0f : 1.0f;
  options.perforation_a = a ? v : 0.0f;
  options.perforation_b = b ? v : 0.0f;
  options.exposure = options_.overscan.exposure + bundle_->exposure_bias;
  // Remembers the options of the latest assembly that found its pieces; an early return above
  // leaves the previous ones.
  last_options_ = options;

  const auto gate = desc.make(queue);
  // The new texture serves as both source and destination of the assembly, so it is cleared to
  // transparent black before the kernel reads it.
  clear_texture(gate, 0.0f, 0.0f, 0.0f, 0.0f);
  auto kernel = std::make_shared<OverscanAssembleKernel>(queue, gate, gate, split->left, split->right, split->top,
                                                         split->bottom, strip_a->texture, strip_b->texture, options);
  kernel->process();
  auto layer = std::make_shared<GateLayer>();
  layer->texture = gate;
  // The kernel creates its mask during process(), so it can be fetched only afterwards.
  layer->mask = kernel->get_mask();
  return layer;
}

}  // namespace morvanta
