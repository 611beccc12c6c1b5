/*
 * Holds the settings of two time-animated effects and gives each a versioned cereal form. A curve
 * amplitude is a TimeCurve, a thin wrapper around one Limits, so it is stored as an object of its
 * own type and version. One serialize function per record both writes and reads, and JSON members
 * are matched by name, so renaming a key cuts off stored documents.
 */
#pragma once
// Time-animated tools: film breath and gate weave, with their curve amplitudes.
#include <morvanta/states/Values.h>

namespace morvanta::states {

struct TimeCurve {
  Limits impact;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("impact", impact));
  }
};

struct FilmBreath {
  bool available = false;
  bool enabled = false;
  std::int32_t period = 3;
  std::int32_t length = 24;
  // The outer braces build the TimeCurve, the inner ones its Limits. Position 100 maps to 0.2 here
  // but to 4 for contrast and 5 for color.
  TimeCurve exposure{{10.0f, 0.0f, 100.0f, 0.0f, 0.2f}};
  TimeCurve contrast{{10.0f, 0.0f, 100.0f, 0.0f, 4.0f}};
  TimeCurve color{{10.0f, 0.0f, 100.0f, 0.0f, 5.0f}};
  Limits impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    // available is not stored, so reading keeps the value the record had; a preset read into a
    // fresh ProfileItem has it false.
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("period", period), cereal::make_nvp("length", length),
       cereal::make_nvp("exposure", exposure), cereal::make_nvp("contrast", contrast),
       cereal::make_nvp("color", color), cereal::make_nvp("impact", impact));
  }
};

struct GateWeave {
  bool available = false;
  bool enabled = false;
  bool auto_zoom = true;
  std::int32_t period = 3;
  std::int32_t length = 24;
  float scale = 1.0f;
  float translate_x = 0.0f;
  float translate_y = 0.0f;
  float angle = 0.0f;
  // Position 100 maps to a shift of 0.0025 and 0 to none.
  TimeCurve translate_curve_x{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
  TimeCurve translate_curve_y{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
  TimeCurve rotate{{5.0f, 0.0f, 100.0f, 0.0f, 0.01f}};
  Limits impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("auto_zoom", auto_zoom),
       cereal::make_nvp("period", period), cereal::make_nvp("length", length), cereal::make_nvp("scale", scale),
       cereal::make_nvp("translate_x", translate_x), cereal::make_nvp("translate_y", translate_y),
       cereal::make_nvp("angle", angle), cereal::make_nvp("translate_curve_x", translate_curve_x),
       cereal::make_nvp("translate_curve_y", translate_curve_y), cereal::make_nvp("rotate", rotate),
       cereal::make_nvp("impact", impact));
  }
};

}  // namespace morvanta::states

// Zero is also what cereal assumes for a type without this macro.
CEREAL_CLASS_VERSION(morvanta::states::TimeCurve, 0)
CEREAL_CLASS_VERSION(morvanta::states::FilmBreath, 2)
CEREAL_CLASS_VERSION(morvanta::states::GateWeave, 2)
