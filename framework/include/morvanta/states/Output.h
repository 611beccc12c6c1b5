/*
 * Stores the switches of two monitoring overlays, the output opacity and the choices for a LUT
 * export. Output nests both overlays, and each of these three records is handed the version stored
 * for its own type, so they can gain members independently. Export instead holds plain structs
 * without a serialize function and writes their fields itself. Where a guard finds the stored
 * version too old for a name, the member keeps its current value.
 */
#pragma once
// Output blend with the monitoring overlays, and the options of the LUT export.
#include <morvanta/states/Values.h>

namespace morvanta {

// Options of the exported cube LUT.
struct CLutCubeOutput {
  struct Options {
    // cereal stores the underlying integer, so these numbers belong to the document format:
    // renumbering would make a stored 1 select another grid.
    enum Resolution : std::int32_t {
      small = 0,   // 17x17x17
      normal = 1,  // 33x33x33
    };
    Resolution resolution = normal;
  };
};

}  // namespace morvanta

namespace morvanta::states {

struct FalseColors {
  bool available = true;
  bool enabled = false;
  bool scale_enabled = true;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const version) {
    ar(cereal::make_nvp("enabled", enabled));
    if (version >= 2) ar(cereal::make_nvp("scale_enabled", scale_enabled));
  }
};

struct ClippingColors {
  bool available = true;
  bool enabled = false;
  // On a 0 to 1 scale the two limits are about 0.0196 and 0.9804.
  float low = 5.0f / 255.0f;    // not stored
  float high = 250.0f / 255.0f; // not stored

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled));
  }
};

struct Output {
  bool available = true;
  bool space_active = true;
  FalseColors false_colors;
  ClippingColors clipping_colors;
  Limits opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const version) {
    ar(cereal::make_nvp("false_colors", false_colors), cereal::make_nvp("opacity", opacity));
    // The guards add up: a version 2 document supplies space_active but not clipping_colors, and a
    // version 3 document supplies both.
    if (version >= 2) ar(cereal::make_nvp("space_active", space_active));
    if (version >= 3) ar(cereal::make_nvp("clipping_colors", clipping_colors));
  }
};

struct Export {
  // A flag added here is stored only once Export::serialize names it, behind a guard for a new
  // version.
  struct Included {
    bool grain = false;
    bool bloom = false;
    bool halation = false;
    bool vignette = false;
    bool film_damage = false;
    bool auto_expand = false;
    bool film_breath = false;
    bool gate_weave = false;
    bool overscan = false;
    bool camera_profile = true;
    bool film_compression = true;
    bool developer = true;
  };

  CLutCubeOutput::Options options;
  Included enabled;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const version) {
    // The dots are part of flat key names: in JSON these are direct members of the Export object,
    // not of nested objects called options and enabled.
    ar(cereal::make_nvp("options.resolution", options.resolution), cereal::make_nvp("enabled.grain", enabled.grain),
       cereal::make_nvp("enabled.bloom", enabled.bloom), cereal::make_nvp("enabled.halation", enabled.halation),
       cereal::make_nvp("enabled.vignette", enabled.vignette),
       cereal::make_nvp("enabled.auto_expand", enabled.auto_expand),
       cereal::make_nvp("enabled.film_breath", enabled.film_breath),
       cereal::make_nvp("enabled.gate_weave", enabled.gate_weave),
       cereal::make_nvp("enabled.camera_profile", enabled.camera_profile));
    // Reading a version 2 document into a new record leaves film_damage off, but film_compression
    // and developer on, as their defaults are true.
    if (version >= 3) {
      ar(cereal::make_nvp("enabled.film_damage", enabled.film_damage),
         cereal::make_nvp("enabled.film_compression", enabled.film_compression),
         cereal::make_nvp("enabled.developer", enabled.developer));
    }
    if (version >= 4) ar(cereal::make_nvp("enabled.overscan", enabled.overscan));
  }
};

}  // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::FalseColors, 3)
CEREAL_CLASS_VERSION(morvanta::states::ClippingColors, 1)
CEREAL_CLASS_VERSION(morvanta::states::Output, 4)
CEREAL_CLASS_VERSION(morvanta::states::Export, 4)
