/*
 * Applies film and print profiles to an image through three lookup textures, and wraps a separate
 * normalising kernel that takes one flag. The film and print kernels share a base that stores
 * profile, space and direction, fetches the matching tables from a shared cache in update_state,
 * and binds them with the profile's parameters in setup. Calling process() without arguments first
 * checks that the three tables exist and otherwise copies the source through. New settings must go
 * through update_state, because the tables belong to the combination they were fetched for.
 */
#include "morvanta/processor/kernels/FilmProfileKernels.h"

#include <cmath>

#include "morvanta/Defaults.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/gpu/lut/ProfileLut.h"
#include "morvanta/repositories/ProfileLutCache.h"

namespace morvanta {

namespace {
const std::string film_profile_kernel_name = "kernel_morvanta_film_profile";
const std::string film_normalize_kernel_name = "kernel_morvanta_clut_normalize";
// Profiles are applied as their tables stand: neither forward nor inverse.
constexpr auto profile_direction = static_cast<MRVT_TransformDirection>(2);
}  // namespace

FilmBaseProfileKernel::FilmBaseProfileKernel(void* command_queue, const states::FilmProfile& profile,
                                             const _MRVT_StreamSpace_& space, MRVT_TransformDirection direction,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, film_profile_kernel_name, source, destination, wait_until_completed, library_path) {
  update_state(profile, space, direction);
}

FilmBaseProfileKernel::~FilmBaseProfileKernel() = default;

void FilmBaseProfileKernel::update_state(const states::FilmProfile& profile, const _MRVT_StreamSpace_& space,
                                         MRVT_TransformDirection direction) {
  profile_ = profile;
  space_ = space;
  direction_ = direction;
  // The request is built from the members just stored, so the assignments have to come first.
  // Changing one of them without fetching again would leave tables for the old profile, space or
  // direction in use.
  luts_ = SimpleSingleton<film_profile_cache>::Instance().get_lut(
      get_command_queue(), profile_.profile.get_path(), profile_.profile.get_cache_dir(), Defaults::key, space_,
      direction_);
}

// One missing table, say lut_2, rejects the whole set. The test of luts_ itself comes first so
// that get is not reached through an empty pointer.
bool FilmBaseProfileKernel::has_complete_luts() const {
  return luts_ && luts_->get(FilmProfile::lut_0) && luts_->get(FilmProfile::lut_1) && luts_->get(FilmProfile::lut_2);
}

void FilmBaseProfileKernel::process() {
  if (has_complete_luts()) {
    Kernel::process();
    return;
  }
  // Without a full set of tables the picture is passed on unprofiled, so the destination still
  // receives the frame.
  PassKernel pass(get_command_queue(), get_source(), get_destination(), get_wait_completed(), "");
  pass.process();
}

void FilmBaseProfileKernel::process(const std::shared_ptr<TextureHolder>& source,
                                    const std::shared_ptr<TextureHolder>& destination) {
  Kernel::process(source, destination);
}

void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
  if (luts_) {
    const FilmProfile::Type types[] = {FilmProfile::lut_0, FilmProfile::lut_1, FilmProfile::lut_2};
    // The array order fixes the slots: lut_0 goes to 2, lut_1 to 3 and lut_2 to 4. A missing table
    // leaves its slot unset.
    for (int i = 0; i < 3; ++i)
      if (const auto& lut = luts_->get(types[i])) encoder.set(lut->get_texture(), 2 + i);
  }
  encoder.set(profile_.profile_strength.get_normalized_value(false), 5);
  encoder.set(profile_.iso_index, 6);
  // Turns the index into a Gaussian weight, exp(-(2i)^2 / 2): an index of 0 gives 1, while 1 or -1
  // gives about 0.135. The raw index is bound as well, in slot 6.
  const float spread = 2.0f * profile_.iso_index;
  encoder.set(std::exp(-0.5f * spread * spread), 7);
  encoder.set(profile_.compression_enabled, 8);
  encoder.set(profile_.compression_impact.get_normalized_value(false), 9);
  encoder.set(profile_.compensate_paper, 10);
}

FilmProfileKernel::FilmProfileKernel(void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.film, state.input.space, profile_direction, source, destination,
                            wait_until_completed, library_path) {}

FilmProfileKernel::~FilmProfileKernel() = default;

void FilmProfileKernel::update_state(const State& state) {
  FilmBaseProfileKernel::update_state(state.film, state.input.space, profile_direction);
}

FilmPrintProfileKernel::FilmPrintProfileKernel(void* command_queue, const State& state,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.print.print_media, state.input.space, profile_direction, source,
                            destination, wait_until_completed, library_path) {
  // The base constructor has stored the print medium with its own compression setting, so the
  // state is applied again to switch compression off. Without this call a new kernel would keep
  // that setting until its first update.
  update_state(state);
}

FilmPrintProfileKernel::~FilmPrintProfileKernel() = default;

void FilmPrintProfileKernel::update_state(const State& state) {
  // The flag is cleared in a copy because the caller's state is const and must keep its own
  // setting.
  State copy = state;
  copy.print.print_media.compression_enabled = false;
  FilmBaseProfileKernel::update_state(copy.print.print_media, copy.input.space, profile_direction);
}

FilmNormalizeKernel::FilmNormalizeKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool keep_hue,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, film_normalize_kernel_name, source, destination, wait_until_completed, library_path),
      keep_hue_(keep_hue) {}

FilmNormalizeKernel::~FilmNormalizeKernel() = default;

void FilmNormalizeKernel::setup(CommandEncoder& encoder) { encoder.set(keep_hue_, 2); }

}  // namespace morvanta
