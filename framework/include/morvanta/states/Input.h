/*
 * Holds the settings applied to the source picture and gives them a versioned document form. Input
 * nests the camera, white balance, aberration and developer records, which carry class versions of
 * their own, and flattens part of its stream space into dotted keys. Reading does not reset the
 * record first, so a member that the document's version lacks keeps what the record held; a fresh
 * Input supplies the defaults declared here.
 */
#pragma once
// Input stage record: source colour space, camera profile, white balance, chromatic
// aberration reduction and the developer controls.
#include <morvanta/gpu/StreamSpace.h>
#include <morvanta/states/Values.h>

namespace morvanta::states {

struct Camera {
  // min, max and delim are stored beside compensation and are not put back after reading, so a
  // document's own range replaces -3 to 3.
  struct Exposure {
    bool enabled = true;
    float compensation = 0.0f;
    float min = -3.0f;
    float max = 3.0f;
    float delim = 4.0f;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t const /*version*/) {
      ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("compensation", compensation),
         cereal::make_nvp("min", min), cereal::make_nvp("max", max), cereal::make_nvp("delim", delim));
    }
  };

  bool available = true;
  bool enabled = true;
  CLutFile profile;
  Exposure exposure;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("profile", profile),
       cereal::make_nvp("exposure", exposure));
  }
};

struct WhiteBalance {
  // The default 0 lies at the centre: -100 maps to -0.8 and 100 to 0.8, and tint uses the same
  // scale.
  Limits temperature{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
  Limits tint{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("temperature", temperature), cereal::make_nvp("tint", tint));
  }
};

struct CAReduction {
  bool available = true;
  bool enabled = false;
  float basic_size = 720.0f;
  Limits amount{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  // Position 100 maps to 6, while amount ends at 1.
  Limits details{50.0f, 0.0f, 100.0f, 0.0f, 6.0f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("basic_size", basic_size),
       cereal::make_nvp("amount", amount), cereal::make_nvp("details", details));
  }
};

struct Developer {
  bool available = true;
  bool enabled = false;
  Limits contrast{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
  // Half the span of contrast at the same scale: 50 maps to 0.5, as contrast 100 maps to 1.
  Limits midtone_point{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
  Limits color_contrast{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits color_boost{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const version) {
    // Version 1 documents hold available under the name include. Saving passes version 2, so the
    // key is read but no longer written, and reading a version 2 document leaves available alone.
    if (version < 2) ar(cereal::make_nvp("include", available));
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("contrast", contrast),
       cereal::make_nvp("midtone_point", midtone_point), cereal::make_nvp("color_contrast", color_contrast),
       cereal::make_nvp("color_boost", color_boost));
  }
};

struct Input {
  bool available = true;
  bool enabled = false;
  bool precision_half = true;
  bool space_active = true;
  _MRVT_StreamSpace_ space;
  _MRVT_StreamSpace_ reference_space;  // not stored
  Camera camera;
  WhiteBalance white_balance;
  CAReduction ca_reduction;
  Developer developer;

  // Only six fields of the chosen space are stored, as flat members; the State re-resolves
  // the whole space by its id after reading.
  template <class Archive>
  void save(Archive& ar, std::uint32_t const /*version*/) const {
    // The keys must stay in step with load, which looks them up by name; white_balance, for one,
    // is stored as wb.
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("space.type", static_cast<std::int32_t>(space.type)),
       cereal::make_nvp("space.id", space.id), cereal::make_nvp("space.name", space.name),
       cereal::make_nvp("space.expandable", space.expandable),
       cereal::make_nvp("space.transform_func.is_identity", space.transform_func.is_identity),
       cereal::make_nvp("space.transform_lut.is_identity", space.transform_lut.is_identity),
       cereal::make_nvp("camera", camera), cereal::make_nvp("ca_reduction", ca_reduction),
       cereal::make_nvp("wb", white_balance), cereal::make_nvp("precision_half", precision_half),
       cereal::make_nvp("space_active", space_active), cereal::make_nvp("developer", developer));
  }

  template <class Archive>
  void load(Archive& ar, std::uint32_t const version) {
    // The type is written as a 32-bit integer, so it is read into a local of the same width and
    // then cast to the enum. The 0 is just a start value, since cereal throws when the key is
    // missing.
    std::int32_t type = 0;
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("space.type", type));
    space.type = static_cast<MRVT_StreamSpace_Type>(type);
    // Members of space that are not listed here still belong to the space held before, so the
    // record mixes two spaces until the whole space has been resolved again.
    ar(cereal::make_nvp("space.id", space.id), cereal::make_nvp("space.name", space.name),
       cereal::make_nvp("space.expandable", space.expandable),
       cereal::make_nvp("space.transform_func.is_identity", space.transform_func.is_identity),
       cereal::make_nvp("space.transform_lut.is_identity", space.transform_lut.is_identity),
       cereal::make_nvp("camera", camera), cereal::make_nvp("ca_reduction", ca_reduction));
    // A version 4 document passes the first three tests and leaves developer untouched, and
    // versions 5 to 7 read the same way. Dropping a test would make older documents fail on the
    // missing key.
    if (version >= 2) ar(cereal::make_nvp("wb", white_balance));
    if (version >= 3) ar(cereal::make_nvp("precision_half", precision_half));
    if (version >= 4) ar(cereal::make_nvp("space_active", space_active));
    if (version >= 8) ar(cereal::make_nvp("developer", developer));
  }
};

}  // namespace morvanta::states

// Each number belongs to one type: a new member in Developer calls for a higher Developer number
// and a test in its own serialize, while Input's number covers the keys Input itself writes.
CEREAL_CLASS_VERSION(morvanta::states::Camera::Exposure, 0)
CEREAL_CLASS_VERSION(morvanta::states::Camera, 2)
CEREAL_CLASS_VERSION(morvanta::states::WhiteBalance, 1)
CEREAL_CLASS_VERSION(morvanta::states::CAReduction, 1)
CEREAL_CLASS_VERSION(morvanta::states::Developer, 2)
CEREAL_CLASS_VERSION(morvanta::states::Input, 8)
