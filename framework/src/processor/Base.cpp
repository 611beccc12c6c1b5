/*
 * Builds the chain of kernels that gives the picture its film look, then steers it from the state.
 * The constructor creates kernels for the tools marked available and adds them in processing
 * order; update_state later passes on settings and switches kernels, but adds none. A member
 * pointer is therefore null when its tool was not available, and has to be tested before use. Two
 * stream transforms enclose the chain, leading into the working form and back. The overscan kernel
 * shares its mask with several other kernels through handlers that look up the receivers when they
 * run.
 */
#include "morvanta/processor/Base.h"

#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/lut/StreamTransform.h"
#include "morvanta/gpu/lut/StreamSpaceTables.h"
#include "morvanta/processor/kernels/CAReductionKernel.h"
#include "morvanta/processor/kernels/FilmBloomKernel.h"
#include "morvanta/processor/kernels/HalationBloomMixer.h"
#include "morvanta/processor/kernels/HalationKernel.h"
#include "morvanta/processor/kernels/InputColorKernels.h"
#include "morvanta/processor/kernels/FilmDamageKernel.h"
#include "morvanta/processor/kernels/OverscanKernel.h"
#include "morvanta/processor/kernels/VignetteKernel.h"
#include "morvanta/processor/kernels/FilmGrainKernels.h"
#include "morvanta/processor/kernels/FilmLookKernels.h"
#include "morvanta/processor/kernels/FilmPrintKernel.h"
#include "morvanta/processor/kernels/FilmProfileKernels.h"

namespace morvanta::processor {

// The function transform stays empty and the pair of LUT parameters carries both directions. Base
// uses one shared instance of this space for its Cineon print transform.
cineon_print_space::cineon_print_space() {
  type = MRVT_StreamSpace_Type_ColorSpace;
  expandable = false;
  transform_func = {};
  transform_lut.is_identity = false;
  transform_lut.forward = ocio::CineonLog::forward::lut::params;
  transform_lut.inverse = ocio::CineonLog::inverse::lut::params;
  id = "cineon_print_log";
  name = "Cineon Film Log";
}

namespace {

// Any film-look tool switched on, or an input space other than the reference one, makes the
// trip into the working form and back worth its cost.
bool look_needed(const State& s) {
  // Overscan, film damage and film compression are not part of this test. With only overscan on
  // and equal space ids the result is false and both transforms stay off; with only the vignette
  // on it is true.
  const bool any = s.input.ca_reduction.enabled || s.expand.enabled || s.print.enabled || s.print.color_head.enabled ||
                   s.film.enabled || s.grain.enabled || s.bloom.enabled || s.halation.enabled || s.vignette.enabled ||
                   s.film_breath.enabled;
  return any || s.input.space.id != s.input.reference_space.id;
}

template <class K>
void enable(Filter& filter, const std::shared_ptr<K>& kernel, bool on) {
  // A null kernel means the tool was not built, so update_state can call this without testing
  // first.
  if (kernel) filter.set_enable(std::static_pointer_cast<Kernel>(kernel), on);
}

// A handler on the overscan kernel that hands its mask to the receiver in the given member
// slot of the filter; it does nothing while that slot is empty.
template <class K>
void add_mask_receiver(const std::shared_ptr<OverscanKernel>& overscan, const std::shared_ptr<K>& slot) {
  if (!overscan) return;
  // The handler belongs to the overscan kernel itself, so it captures a raw pointer: a shared_ptr
  // would make the kernel keep itself alive. The slot is captured by reference, which is why it
  // must be a member of the filter and not a local copy; a kernel stored there later is still
  // found.
  OverscanKernel* source = overscan.get();
  overscan->set_mask_handler([source, &slot] {
    if (slot) slot->set_overscan_mask(source->get_mask());
  });
}

}  // namespace

// The unnamed bool is not used. The on/off values given to add are only a starting point, and
// update_state has to run to bring them in line with the whole state.
Base::Base(void* command_queue, const State& state, bool, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Base Filter";
  // Stages are built with empty textures; only the Filter base receives the real source and
  // destination.
  const std::shared_ptr<TextureHolder> none;
  const auto& input = state.input;

  // 1. Stream transforms into and out of the working form.
  if (input.camera.available || input.available) {
    input_transform_ = std::make_shared<StreamTransform>(command_queue, none, none, input.space,
                                                         static_cast<MRVT_TransformDirection>(1), 1.0f,
                                                         wait_until_completed, library_path);
    // Direction 0 leads back out of the working form, the reverse of the 1 used above. It is built
    // here beside its partner, but added as the last stage.
    output_transform_ = std::make_shared<StreamTransform>(command_queue, none, none, input.space,
                                                          static_cast<MRVT_TransformDirection>(0), 1.0f,
                                                          wait_until_completed, library_path);
    add(input_transform_, input.space_active, true);
  }

  // 2. Input conditioning.
  if (input.available) {
    source_boost_ =
        std::make_shared<SourceBoost>(command_queue, state, none, none, wait_until_completed, library_path);
    if (input.camera.available) {
      camera_profile_ =
          std::make_shared<CameraProfileKernel>(command_queue, state, none, none, wait_until_completed, library_path);
      add(source_boost_, true, true);
      add(camera_profile_, true, true);
    }
    // 2.3 Chromatic-aberration reduction.
    if (input.ca_reduction.available) {
      ca_reduction_ = std::make_shared<CAReductionKernel>(command_queue, state, none, none, wait_until_completed,
                                                          library_path);
      add(ca_reduction_, true, false);
    }
    white_balance_ = std::make_shared<WBKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(white_balance_, true, true);
  }

  // 3. Film compression.
  if (state.film_compression.available) {
    film_compression_ =
        std::make_shared<FilmCompression>(command_queue, state, none, none, wait_until_completed, library_path);
    add(film_compression_, true, true);
  }

  // 4. Film damage: built early for its mask handler, added at step 15.
  if (state.film_damage.available) {
    // The kernel exists from here on but has no place in the chain until its add call; that call,
    // not construction, decides when it runs.
    film_damage_ =
        std::make_shared<FilmDamageKernel>(command_queue, state, none, none, wait_until_completed, library_path);
  }

  // 5. Overscan: its mask handlers follow the receivers as they are built; added at step 8.
  if (state.overscan.available) {
    overscan_ = std::make_shared<OverscanKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add_mask_receiver(overscan_, film_damage_);
  }

  // 6. Halation, bloom, or both through their mixer.
  if (state.halation.available && !state.bloom.available) {
    // At most one of these three kernels is built. With both tools available the mixer does the
    // work of both, and halation_ and bloom_ stay null.
    halation_ =
        std::make_shared<HalationKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(halation_, true, false);
  } else if (state.halation.available && state.bloom.available) {
    halation_bloom_mixer_ =
        std::make_shared<HalationBloomMixer>(command_queue, state, none, none, wait_until_completed, library_path);
    add(halation_bloom_mixer_, true, false);
  } else if (state.bloom.available) {
    bloom_ = std::make_shared<FilmBloomKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(bloom_, true, false);
  }

  // 7. Vignette.
  if (state.vignette.available) {
    vignette_ = std::make_shared<VignetteKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(vignette_, true, true);
  }

  // 6. The optical receivers' mask handlers, for those that exist.
  if (halation_) add_mask_receiver(overscan_, halation_);
  if (halation_bloom_mixer_) add_mask_receiver(overscan_, halation_bloom_mixer_);
  if (bloom_) add_mask_receiver(overscan_, bloom_);
  // Grain and colour head are built below; their handlers look at the slots when they run.
  if (state.grain.available) add_mask_receiver(overscan_, film_grain_);
  // Availability is tested instead of the pointer, which is still null at this point. The
  // condition must match the one in step 14, and the grain condition above the one in step 9;
  // otherwise a kernel would be built without a mask handler.
  if (state.print.color_head.available || state.film_breath.available) add_mask_receiver(overscan_, color_head_);

  // 8. Overscan.
  if (overscan_) add(overscan_, true, true);

  // 9. Grain: film grain or scan grain, by the grain type.
  if (state.grain.available) {
    // Both grain kernels are built whatever the type, so update_state can change from type 0 to
    // type 1 without a new filter. With any other type both are off. Only the film grain receives
    // the overscan mask.
    film_grain_ =
        std::make_shared<FilmGrainKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    scan_grain_ =
        std::make_shared<ScanGrainKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(film_grain_, state.grain.type == 0, false);
    add(scan_grain_, state.grain.type == 1, false);
  }

  // 10. Film print.
  if (state.print.available) {
    // This step is added ahead of the film profile, while the print profile comes after it. Moving
    // the add call would move the step in the chain.
    film_print_ =
        std::make_shared<FilmPrintKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(film_print_, true, true);
  }

  // 11. Film profile, normalised first.
  if (state.film.available) {
    film_profile_ =
        std::make_shared<FilmProfileKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    film_normalize_ =
        std::make_shared<FilmNormalizeKernel>(command_queue, none, none, false, wait_until_completed, library_path);
    // Built second but added first, because the profile is to work on the normalised picture.
    add(film_normalize_, true, true);
    add(film_profile_, true, true);
  }

  // 12. Print profile; the Cineon print transform follows it.
  if (state.print.available && state.print.print_media.available) {
    print_profile_ = std::make_shared<FilmPrintProfileKernel>(command_queue, state, none, none, wait_until_completed,
                                                              library_path);
    add(print_profile_, true, true);
    const auto& space = SimpleSingleton<cineon_print_space>::Instance();
    // Starts switched off; the print flag that selects it is read in update_state.
    cineon_print_transform_ = std::make_shared<StreamTransform>(command_queue, none, none, space,
                                                                static_cast<MRVT_TransformDirection>(1), 1.0f,
                                                                wait_until_completed, library_path);
    add(cineon_print_transform_, false, true);
  }

  // 13. Film expand.
  if (state.expand.available) {
    film_expand_ =
        std::make_shared<FilmExpandKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(film_expand_, true, true);
  }

  // 14. Colour head, switched on by update_state.
  if (state.print.color_head.available || state.film_breath.available) {
    // Film breath has no kernel of its own in this chain. It works through the colour head, the
    // film print and the print saturation, so its availability alone is enough to build this one.
    color_head_ =
        std::make_shared<ColorHeadKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(color_head_, false, true);
  }

  // 15. Film damage.
  if (film_damage_) add(film_damage_, true, true);

  // 16. Print saturation.
  if (state.print.available || state.film_breath.available) {
    film_saturation_ =
        std::make_shared<FilmSaturationKernel>(command_queue, state, none, none, wait_until_completed, library_path);
    add(film_saturation_, true, true);
  }

  // 17. Back into the input space.
  if (output_transform_) add(output_transform_, state.output.space_active, true);
}

// The explicit resets fix the order of release whatever the order of the members in the class.
// Overscan goes before the kernels that receive its mask, since its handlers refer to their member
// slots, and the stream transforms go last.
Base::~Base() {
  view_port_.reset();
  overscan_.reset();
  film_damage_.reset();
  vignette_.reset();
  halation_bloom_mixer_.reset();
  bloom_.reset();
  halation_.reset();
  ca_reduction_.reset();
  film_saturation_.reset();
  color_head_.reset();
  film_expand_.reset();
  print_profile_.reset();
  film_profile_.reset();
  film_normalize_.reset();
  film_print_.reset();
  scan_grain_.reset();
  film_grain_.reset();
  white_balance_.reset();
  camera_profile_.reset();
  film_compression_.reset();
  source_boost_.reset();
  cineon_print_transform_.reset();
  output_transform_.reset();
  input_transform_.reset();
}

// Only stores the port. The kernels receive it in the next update_state, so a change has no effect
// until that call.
void Base::set_view_port(const std::shared_ptr<ViewPortHolder>& view_port) { view_port_ = view_port; }

// Kernels are only given settings and switched here. A tool that was not available at construction
// stays absent, even if the state enables it later.
void Base::update_state(const State& state) {
  const bool look = look_needed(state);
  const auto& input = state.input;

  enable(*this, input_transform_, input.space_active && look);

  if (film_compression_) {
    film_compression_->update_state(state);
    enable(*this, film_compression_, state.film_compression.enabled);
  }

  const bool camera = input.space.type == 30 && input.camera.enabled;
  if (source_boost_) source_boost_->update_state(state);
  // While the camera is not in effect, its kernel is switched off below and keeps its previous
  // settings.
  if (camera_profile_ && camera) camera_profile_->update_state(state);
  enable(*this, source_boost_, input.enabled);
  enable(*this, camera_profile_, camera);

  if (ca_reduction_) {
    ca_reduction_->update_state(state);
    enable(*this, ca_reduction_, input.ca_reduction.enabled);
  }

  if (white_balance_) {
    white_balance_->update_state(state);
    enable(*this, white_balance_, input.enabled);
  }

  // 8.-11. The light-spreading tools and the vignette take the view port only while the
  // overscan tool is off (it then frames the picture itself).
  const bool overscan = state.overscan.enabled;
  if (halation_bloom_mixer_ && (state.halation.enabled || state.bloom.enabled)) {
    if (!overscan) halation_bloom_mixer_->set_view_port(view_port_);
    halation_bloom_mixer_->update_state(state);
    enable(*this, halation_bloom_mixer_, true);
  }
  if (halation_) {
    // With overscan on, the port is not cleared: the kernel keeps whichever one it was given last.
    if (!overscan) halation_->set_view_port(view_port_);
    halation_->update_state(state);
    enable(*this, halation_, state.halation.enabled);
  }
  if (bloom_) {
    if (!overscan) bloom_->set_view_port(view_port_);
    bloom_->update_state(state);
    enable(*this, bloom_, state.bloom.enabled);
  }
  if (vignette_) {
    if (!overscan) vignette_->set_view_port(view_port_);
    vignette_->update_state(state);
    // Unlike halation and bloom, the vignette is switched off entirely while overscan is on.
    enable(*this, vignette_, state.vignette.enabled && !overscan);
  }

  // 12-13. Film print and print saturation.
  const bool print_on = state.film_breath.enabled || state.print.enabled;
  if (film_print_) {
    film_print_->update_state(state);
    enable(*this, film_print_, print_on);
  }
  if (film_saturation_) {
    film_saturation_->update_state(state);
    enable(*this, film_saturation_, print_on);
  }

  // 14-15. Grain.
  if (film_grain_) {
    if (!state.overscan.enabled) film_grain_->set_view_port(view_port_);
    film_grain_->update_state(state);
    enable(*this, film_grain_, state.grain.type == 0 && state.grain.enabled);
  }
  if (scan_grain_) {
    scan_grain_->update_state(state);
    enable(*this, scan_grain_, state.grain.type == 1 && state.grain.enabled);
  }

  // 16-18. Normalisation, film profile and print profile.
  if (film_normalize_) {
    // For the id "linear" the normalize flag is ignored and film.enabled decides alone. Otherwise
    // the flag must be set and film or print be on. With normalize true, film off and print on, an
    // ordinary id runs the normaliser and "linear" does not.
    if (state.print.print_media.profile.id == "linear")
      enable(*this, film_normalize_, state.film.enabled);
    else
      enable(*this, film_normalize_, state.film.profile.normalize && (state.film.enabled || state.print.enabled));
  }
  // Both kernels are built together in step 11, so either both pointers are set or neither is.
  if (film_profile_ && film_normalize_) {
    film_profile_->update_state(state);
    enable(*this, film_profile_, state.film.enabled);
  }
  if (print_profile_) {
    print_profile_->update_state(state);
    // State::update_print_profile clears is_exist for an unknown id or a refused path while
    // printing is on. This stage then stays off, but the film print step above still runs.
    enable(*this, print_profile_, state.print.print_media.profile.is_exist && state.print.enabled);
  }

  // Follows the flag that State copies from the print list entry, without regard to is_exist.
  enable(*this, cineon_print_transform_, state.print.cineon_print_space && state.print.enabled);

  // 20. Colour head.
  if (color_head_) {
    color_head_->update_state(state);
    enable(*this, color_head_, state.film_breath.enabled || state.print.color_head.enabled);
  }

  // 21. Overscan.
  if (overscan_) {
    overscan_->update_state(state);
    enable(*this, overscan_, state.overscan.enabled);
  }

  // 22. Film damage: the view port only while there is no gate.
  if (film_damage_) {
    if (!state.overscan.enabled) film_damage_->set_view_port(view_port_);
    film_damage_->update_state(state);
    enable(*this, film_damage_, state.film_damage.enabled);
  }

  // 23. Film expand.
  if (film_expand_) {
    film_expand_->update_state(state);
    enable(*this, film_expand_, state.expand.enabled);
  }
  // Uses the same look value as the input transform, so both go off when no look is needed. Each
  // still has its own space_active flag, one from the input and one from the output settings.
  enable(*this, output_transform_, look && state.output.space_active);
}

}  // namespace morvanta::processor
