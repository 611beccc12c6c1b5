/*
 * Draws the enabled film damage patches onto a picture, one PatchKernel pass per patch, or passes
 * the source through when nothing is to be drawn. The first pass reads the source and later ones
 * read the destination, so damage builds up in list order. A shared repository supplies each
 * patch's bundle by the hash of its id, and one overscan mask serves all the passes.
 */
#include "morvanta/processor/kernels/FilmDamageKernel.h"

#include "morvanta/StringHash.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/processor/kernels/PatchKernel.h"
#include "morvanta/repositories/PatchRepository.h"

namespace morvanta {

FilmDamageKernel::FilmDamageKernel(void* command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path), state_(state) {}

FilmDamageKernel::~FilmDamageKernel() = default;

void FilmDamageKernel::update_state(const State& state) { state_ = state; }

void FilmDamageKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }

void FilmDamageKernel::process(const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination) {
  Kernel::process(source, destination);
}

void FilmDamageKernel::process() {
  const auto& damage = state_.film_damage;
  const auto types = damage.get_damage_types();
  if (!damage.enabled || types.empty()) {
    Kernel::process();
    return;
  }
  auto src = get_source();
  const auto& repository = SimpleSingleton<patch_repo>::Instance();
  const bool had_mask = static_cast<bool>(overscan_mask_);
  if (!had_mask) {
    // Without a gate every texel is picture: a 1x1 mask of ones.
    TextureDesc desc = src->get_desc();
    desc.width = desc.height = 1;
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    overscan_mask_ = desc.make(get_command_queue(), ones);
  }
  PatchKernel::Options options;
  options.amount_jitter = damage.amount_jitter;
  options.freeze = damage.freeze;
  options.mask = overscan_mask_;
  bool drawn = false;
  for (auto p : types) {
    if (!p.enabled) continue;
    const auto& bundle = repository.get_patch_bundle(string_hash(p.id));
    if (!bundle) continue;
    // p is a copy, so the stored state stays as it was and the totals don't pile up from frame to
    // frame: a patch opacity of 80 under a total of 0.5 is drawn at 40.
    p.opacity.value *= damage.opacity.get_normalized_value(false);
    p.chromaticity.value *= damage.chromaticity.get_normalized_value(false);
    p.amount.value *= damage.total_amount.get_normalized_value(false);
    PatchKernel kernel(get_command_queue(), p, bundle, options, src, get_destination(), get_wait_completed(),
                       get_library_path());
    kernel.set_view_port(get_view_port());
    kernel.process();
    src = get_destination();
    drawn = true;
  }
  // Drops the mask made for this run, so the next run doesn't mistake it for one given through
  // set_overscan_mask.
  if (!had_mask) overscan_mask_.reset();
  // Each patch may have been disabled or without a bundle, and then nothing has written the
  // picture to the destination yet.
  if (!drawn) Kernel::process();
}

}  // namespace morvanta
