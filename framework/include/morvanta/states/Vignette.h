/*
 * Holds the placement, gradient, exposure, ratio and opacity of a vignette and stores them as
 * nested objects. Vignette and Position name their members, while Coord and Gradient pass theirs
 * unnamed, which makes the argument order part of the document format.
 */
#pragma once
// Vignette record.
#include <morvanta/states/Values.h>

namespace morvanta::states {

struct Position {
  struct Coord {
    float x = 0.0f;
    float y = 0.0f;

    // Written without names, so the members take the positional keys "value0" and "value1".
    template <class Archive>
    void serialize(Archive& ar) {
      ar(x, y);
    }
  };

  Coord coord;
  bool in_progress = false;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(cereal::make_nvp("coord", coord), cereal::make_nvp("in_progress", in_progress));
  }
};

struct Vignette {
  struct Gradient {
    Limits size{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Limits feather{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar) {
      // The keys become value0 for size and value1 for feather. Swapping the arguments would read
      // a stored size as feather without an error.
      ar(size, feather);
    }
  };

  bool available = true;
  bool enabled = false;
  MaskView mask_view;
  Gradient gradient;
  // The user range is signed but the processing range is not: -2 maps to 0 and 2 to 1. Use
  // get_value() where the sign matters.
  Limits exposure{-0.25f, -2.0f, 2.0f, 0.0f, 1.0f};
  Position position;
  Limits ratio{0.0f, -100.0f, 100.0f, 0.0f, 1.0f};
  Limits opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("mask_view", mask_view),
       cereal::make_nvp("gradient", gradient), cereal::make_nvp("exposure", exposure),
       cereal::make_nvp("position", position), cereal::make_nvp("ratio", ratio),
       cereal::make_nvp("opacity", opacity));
  }
};

}  // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Position, 1)
CEREAL_CLASS_VERSION(morvanta::states::Vignette, 2)
