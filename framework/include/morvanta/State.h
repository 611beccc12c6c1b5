#pragma once
// The complete processing state of one effect instance: one record per tool and a master
// switch. A plain value: copies share nothing.
#include <morvanta/Error.h>
#include <morvanta/states/Animation.h>
#include <morvanta/states/FilmDamage.h>
#include <morvanta/states/Grain.h>
#include <morvanta/states/Input.h>
#include <morvanta/states/Light.h>
#include <morvanta/states/Output.h>
#include <morvanta/states/Overscan.h>
#include <morvanta/states/Print.h>
#include <morvanta/states/Vignette.h>

#include <iosfwd>
#include <memory>

namespace morvanta::platform {
class User;
}

namespace morvanta::processor {
class StreamInput;
}

namespace morvanta::states {

// Settings of the blur tool (not stored).
struct Blur {
  bool available = false;
  bool enabled = false;
  bool legacy = false;
  bool gang = true;
  Limits red_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
  Limits green_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
  Limits blue_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
};

// Settings of the colour-checker tool (not stored).
struct ColorChecker {
  bool available = false;
  bool enabled = false;
  std::int32_t chart = 0;  // index into the colour-checker list
};

}  // namespace morvanta::states

namespace morvanta {

class State {
 public:
  bool enabled = true;
  states::Input input;
  states::FilmProfile film;
  states::FilmCompression film_compression;
  states::Expand expand;
  states::Print print;
  states::Grain grain;
  states::Halation halation;
  states::Bloom bloom;
  states::Vignette vignette;
  states::FilmDamage film_damage;
  states::FilmBreath film_breath;
  states::Overscan overscan;
  states::GateWeave gate_weave;
  states::Blur blur;
  states::ColorChecker color_checker;
  states::Output output;
  states::Export export_options;

  using StreamInputPtr = std::shared_ptr<processor::StreamInput>;

  // Writes the state preset document: {"state": <this State, brought up to date for the user>}.
  Error store(std::ostream& stream, const platform::User& user) const;
  // Reads a document written by `store` (any version) and resolves its references.
  Error restore(std::istream& stream, const platform::User& user, const StreamInputPtr& stream_input);

  // Resolves the film, print and camera references, in this order, stopping at the first error.
  Error update(const platform::User& user, const StreamInputPtr& stream_input);
  Error update_film_profile(const std::string& id, const platform::User& user);
  Error update_print_profile(const std::string& id, const platform::User& user);
  Error update_camera_profile(const std::string& id, const platform::User& user, const StreamInputPtr& stream_input);

  // Forgets the resolved folders of the three references.
  void clear_caches();

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const version) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("input", input), cereal::make_nvp("film", film),
       cereal::make_nvp("expand", expand), cereal::make_nvp("print_options", print),
       cereal::make_nvp("grain_options", grain), cereal::make_nvp("bloom_options", bloom),
       cereal::make_nvp("halation_options", halation), cereal::make_nvp("vignette_options", vignette),
       cereal::make_nvp("film_breath", film_breath), cereal::make_nvp("gate_weave", gate_weave),
       cereal::make_nvp("output", output), cereal::make_nvp("export_options", export_options));
    if (version >= 2) ar(cereal::make_nvp("film_compression", film_compression));
    if (version >= 6) ar(cereal::make_nvp("film_damage", film_damage));
    if (version >= 7) ar(cereal::make_nvp("overscan", overscan));
  }

 private:
  void reset_space(const StreamInputPtr& stream_input);
  void apply_print_flags(bool normalize, bool compensate_paper, bool cineon_print_space);
};

}  // namespace morvanta

CEREAL_CLASS_VERSION(morvanta::State, 7)
