#pragma once
// Small geometry records of the picture transforms (shift, turn, zoom, crop, corner warp).
// None is part of State; their JSON forms are versioned like every stored type.
#include <morvanta/states/Values.h>

namespace morvanta::states {

struct Point {
  float x = 0.0f;
  float y = 0.0f;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("x", x), cereal::make_nvp("y", y));
  }
};

struct Angle {
  float value = 0.0f;  // radians

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("value", value));
  }
};

// Fractions of the picture cut at each edge.
struct Crop {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("left", left), cereal::make_nvp("right", right), cereal::make_nvp("top", top),
       cereal::make_nvp("bottom", bottom));
  }
};

// How far each corner of the frame moves inwards, in units of the frame: (0,1), (1,1),
// (1,0), (0,0) move to (o0, 1-o1), (1-o2, 1-o3), (1-o4, o5), (o6, o7).
struct Warp {
  float offsets[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("offsets", offsets));
  }
};

// The shift and zoom of the picture inside the frame (the overscan's transform kernel).
struct Translate {
  float translate_x = 0.0f;
  float translate_y = 0.0f;
  float angle = 0.0f;
  float scale_x = 1.0f;
  float scale_y = 1.0f;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("translate_x", translate_x), cereal::make_nvp("translate_y", translate_y),
       cereal::make_nvp("angle", angle), cereal::make_nvp("scale_x", scale_x), cereal::make_nvp("scale_y", scale_y));
  }
};

// A whole picture transform: shift, turn, zoom, crop and corner warp.
struct Transform {
  Point translate;
  Angle angle;
  Point scale{1.0f, 1.0f};
  Crop crop;
  Warp warp;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("translate", translate), cereal::make_nvp("angle", angle), cereal::make_nvp("scale", scale),
       cereal::make_nvp("crop", crop), cereal::make_nvp("warp", warp));
  }
};

}  // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Point, 1)
CEREAL_CLASS_VERSION(morvanta::states::Angle, 1)
CEREAL_CLASS_VERSION(morvanta::states::Crop, 1)
CEREAL_CLASS_VERSION(morvanta::states::Warp, 1)
CEREAL_CLASS_VERSION(morvanta::states::Translate, 1)
CEREAL_CLASS_VERSION(morvanta::states::Transform, 2)
