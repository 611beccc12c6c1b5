#pragma once
// One damage type (or gate part) with its settings. Kept apart from the film-damage record so
// that code using only patch states still registers their class version.
#include <morvanta/states/Values.h>

#include <vector>

namespace morvanta::states {

// Kind of a patch bundle or preset list; `none` is the kind of the lists without prefix.
enum class PatchKind : std::int32_t {
  none = -1,
  negative = 0,
  positive = 1,
};

struct PatchState {
  bool enabled = true;
  std::string name;
  std::string id;
  float amount_factor = 1.0f;          // not stored: written per frame by the state processor
  std::uint64_t reference_size = 3840;  // not stored
  bool randomize_scale_y = true;        // not stored
  bool randomize_scale_x = true;        // not stored
  bool randomize_warp = true;           // not stored
  std::int8_t randomize_angle = 1;      // not stored; a random angle is drawn when it is 1
  Limits amount{4.0f, 0.0f, 128.0f, 0.0f, 128.0f};
  Limits negative_balance{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits size_balance{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits scale{50.0f, 0.0f, 100.0f, 0.0f, 2.0f};
  Limits chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  // Same id and the six sliders equal by the tolerant Limits comparison.
  bool match(const PatchState& other) const;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("id", id), cereal::make_nvp("name", name),
       cereal::make_nvp("amount", amount), cereal::make_nvp("opacity", opacity), cereal::make_nvp("scale", scale),
       cereal::make_nvp("size_balance", size_balance), cereal::make_nvp("negative_balance", negative_balance),
       cereal::make_nvp("chromaticity", chromaticity));
  }
};

}  // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::PatchState, 2)
