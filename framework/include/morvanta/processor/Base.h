/*
 * Holds the kernels of the film-look chain behind shared pointers: one for each kernel class,
 * except the stream transform, which has three. A State enters through the constructor and again
 * through update_state, and the availability of its tools decides which pointers are filled. The
 * getters hand those pointers out, so a caller can reach a single kernel without going through the
 * chain. Film keeps one Base beside one Post and feeds both from the same frame's state.
 */
#pragma once
// The film-look chain of the frame processor: one kernel per available tool, in a fixed
// order, between the stream transforms into and out of the working form.
#include <memory>
#include <string>

#include "morvanta/gpu/Filter.h"
#include "morvanta/gpu/StreamSpace.h"
#include "morvanta/State.h"

namespace morvanta {

// Declared here in morvanta, not inside processor: the same lines in the inner namespace would
// name new, unrelated types. Only the names are known at this point, so code that calls into a
// kernel also needs its full class definition.
class StreamTransform;
class SourceBoost;
class CameraProfileKernel;
class WBKernel;
class FilmCompression;
class FilmDamageKernel;
class OverscanKernel;
class CAReductionKernel;
class HalationKernel;
class FilmBloomKernel;
class HalationBloomMixer;
class VignetteKernel;
class FilmGrainKernel;
class ScanGrainKernel;
class FilmPrintKernel;
class FilmNormalizeKernel;
class FilmProfileKernel;
class FilmPrintProfileKernel;
class FilmExpandKernel;
class ColorHeadKernel;
class FilmSaturationKernel;

namespace processor {

// The Cineon film-log print space, one per process.
struct cineon_print_space : _MRVT_StreamSpace_ {
  // Adds no fields to the base struct, so copying the object into a plain _MRVT_StreamSpace_ drops
  // no data.
  cineon_print_space();
};

class Base : public Filter {
 public:
  // Unlike Film's constructors, this one has no default arguments and takes no view port; the
  // caller's view port comes in through set_view_port. The two textures share a type, as do the
  // two flags, so swapped arguments still compile.
  Base(void* command_queue, const State& state, bool unused, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed, const std::string& library_path);
  ~Base() override;

  // Takes a complete State, not a set of changes. A freshly made State carries the defaults, not
  // the previous frame's values, so start from the current state when only one tool changes.
  void update_state(const State& state);
  void set_view_port(const std::shared_ptr<ViewPortHolder>& view_port);

  // The built kernels, empty where the tool is not available.
  const std::shared_ptr<StreamTransform>& get_input_transform() const { return input_transform_; }
  // Here, as in the other getters, const protects the pointer and not the kernel behind it. The
  // result refers to the member itself: copy the shared pointer to keep a kernel alive
  // independently of this object.
  const std::shared_ptr<StreamTransform>& get_output_transform() const { return output_transform_; }
  const std::shared_ptr<StreamTransform>& get_cineon_print_transform() const { return cineon_print_transform_; }
  const std::shared_ptr<SourceBoost>& get_source_boost() const { return source_boost_; }
  const std::shared_ptr<FilmCompression>& get_film_compression() const { return film_compression_; }
  const std::shared_ptr<CameraProfileKernel>& get_camera_profile() const { return camera_profile_; }
  const std::shared_ptr<WBKernel>& get_white_balance() const { return white_balance_; }
  const std::shared_ptr<FilmDamageKernel>& get_film_damage() const { return film_damage_; }
  const std::shared_ptr<OverscanKernel>& get_overscan() const { return overscan_; }
  const std::shared_ptr<CAReductionKernel>& get_ca_reduction() const { return ca_reduction_; }
  const std::shared_ptr<HalationKernel>& get_halation() const { return halation_; }
  const std::shared_ptr<FilmBloomKernel>& get_bloom() const { return bloom_; }
  const std::shared_ptr<HalationBloomMixer>& get_halation_bloom_mixer() const { return halation_bloom_mixer_; }
  const std::shared_ptr<VignetteKernel>& get_vignette() const { return vignette_; }
  const std::shared_ptr<FilmGrainKernel>& get_film_grain() const { return film_grain_; }
  const std::shared_ptr<ScanGrainKernel>& get_scan_grain() const { return scan_grain_; }
  const std::shared_ptr<FilmPrintKernel>& get_film_print() const { return film_print_; }
  const std::shared_ptr<FilmNormalizeKernel>& get_film_normalize() const { return film_normalize_; }
  const std::shared_ptr<FilmProfileKernel>& get_film_profile() const { return film_profile_; }
  const std::shared_ptr<FilmPrintProfileKernel>& get_print_profile() const { return print_profile_; }
  const std::shared_ptr<FilmExpandKernel>& get_film_expand() const { return film_expand_; }
  const std::shared_ptr<ColorHeadKernel>& get_color_head() const { return color_head_; }
  const std::shared_ptr<FilmSaturationKernel>& get_film_saturation() const { return film_saturation_; }
  const std::shared_ptr<ViewPortHolder>& get_view_port() const { return view_port_; }

 private:
  // These three have the same type, so the compiler cannot catch one being used in place of
  // another.
  std::shared_ptr<StreamTransform> input_transform_;
  std::shared_ptr<StreamTransform> output_transform_;
  std::shared_ptr<StreamTransform> cineon_print_transform_;
  std::shared_ptr<SourceBoost> source_boost_;
  std::shared_ptr<FilmCompression> film_compression_;
  std::shared_ptr<CameraProfileKernel> camera_profile_;
  std::shared_ptr<WBKernel> white_balance_;
  std::shared_ptr<FilmDamageKernel> film_damage_;
  std::shared_ptr<OverscanKernel> overscan_;
  std::shared_ptr<CAReductionKernel> ca_reduction_;
  std::shared_ptr<HalationKernel> halation_;
  std::shared_ptr<FilmBloomKernel> bloom_;
  std::shared_ptr<HalationBloomMixer> halation_bloom_mixer_;
  std::shared_ptr<VignetteKernel> vignette_;
  std::shared_ptr<FilmGrainKernel> film_grain_;
  std::shared_ptr<ScanGrainKernel> scan_grain_;
  std::shared_ptr<FilmPrintKernel> film_print_;
  std::shared_ptr<FilmNormalizeKernel> film_normalize_;
  std::shared_ptr<FilmProfileKernel> film_profile_;
  std::shared_ptr<FilmPrintProfileKernel> print_profile_;
  std::shared_ptr<FilmExpandKernel> film_expand_;
  std::shared_ptr<ColorHeadKernel> color_head_;
  std::shared_ptr<FilmSaturationKernel> film_saturation_;
  std::shared_ptr<ViewPortHolder> view_port_;
};

}  // namespace processor
}  // namespace morvanta
