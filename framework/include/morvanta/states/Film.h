/*
 * Keeps the settings of three film stages and maps each onto a JSON object through cereal. The
 * same serialize runs in both directions: saving passes the version registered at the end, reading
 * passes the one found in the document. The available flags stay out of the document, so reading
 * leaves them as they were.
 */
#pragma once
// Film stage records: the film profile (also the print medium), film compression and expand.
#include <morvanta/states/Values.h>

namespace morvanta::states {

struct FilmProfile {
  bool available = true;
  bool enabled = true;
  bool compensate_paper = false;
  float iso_index = 0.0f;
  Limits profile_strength{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};  // never stored
  bool compression_enabled = true;
  Limits compression_impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  CLutFile profile;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const version) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("iso_index", iso_index),
       cereal::make_nvp("compression_impact", compression_impact),
       cereal::make_nvp("compression_enabled", compression_enabled), cereal::make_nvp("profile", profile));
    // Saving passes 3, so the member is written each time. A version 1 document lacks it, and a
    // fresh record then keeps false; without the test cereal would throw on the missing name.
    if (version >= 2) ar(cereal::make_nvp("compensate_paper", compensate_paper));
  }
};

struct FilmCompression {
  bool available = true;
  bool enabled = false;
  Limits impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Cut white_point{100.0f, 50.0f, 120.0f};
  // The upper end is 0.9 rather than 1: position 100 maps to 0.9.
  Limits range{30.0f, 0.0f, 100.0f, 0.0f, 0.9f};
  Limits color_density{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("impact", impact),
       cereal::make_nvp("white_point", white_point), cereal::make_nvp("range", range),
       cereal::make_nvp("color_density", color_density));
  }
};

struct Expand {
  // Has no serialize of its own: Expand stores both members under dotted names, which are plain
  // keys and not paths into a nested object.
  struct Value {
    std::int32_t mode = MRVT_BlendingMode_Normal;  // an MRVT_BlendingMode value
    float impact = 1.0f;
  };

  bool available = true;
  bool enabled = true;
  bool auto_enabled = false;
  Cut blacks{0.0f, -20.0f, 30.0f};
  Cut whites{100.0f, 30.0f, 120.0f};
  Value value;
  Clipping clipping;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("auto_enabled", auto_enabled),
       cereal::make_nvp("blacks", blacks), cereal::make_nvp("whites", whites),
       cereal::make_nvp("value.mode", value.mode), cereal::make_nvp("value.impact", value.impact),
       cereal::make_nvp("clipping", clipping));
  }
};

}  // namespace morvanta::states

// A new stored member needs a higher number here and a version test in serialize, since older
// documents lack it.
CEREAL_CLASS_VERSION(morvanta::states::FilmProfile, 3)
CEREAL_CLASS_VERSION(morvanta::states::FilmCompression, 1)
CEREAL_CLASS_VERSION(morvanta::states::Expand, 2)
