#pragma once
// Overscan record: film gate, gate shape and perforations framing the picture.
#include <morvanta/states/Values.h>

#include <mutex>

namespace morvanta {
class overscan_repo;
}

namespace morvanta::states {

class Overscan {
 public:
  enum PerforationMode : std::int32_t {
    negative = 0,
    positive = 1,
    off = 2,
  };
  enum FilmOrientation : std::int32_t {
    vertical = 0,
    horizontal = 1,
  };

  static constexpr const char* default_id = "film_gates_academy_super_35mm_137";
  static constexpr const char* default_gate_shape_id = "film_gate_neat_normal";

  bool available = true;
  bool enabled = false;
  std::string id = default_id;
  std::string gate_shape_id = default_gate_shape_id;
  Limits scale{0.0f, 0.0f, 100.0f, 1.0f, 2.0f};
  Limits gate_defocus{0.0f, 0.0f, 100.0f, 0.0f, 25.0f};
  Limits lens_zoom{100.0f, 0.0f, 100.0f, 1.0f, 0.5f};
  Limits offset_x{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
  Limits offset_y{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
  float exposure = 0.0f;
  bool static_gate = true;
  PerforationMode perforation_mode = negative;
  FilmOrientation film_orientation = vertical;
  bool flip = false;

  // Takes the id of the overscan repository's default definition when it holds one.
  Overscan();
  // The same from a given repository.
  explicit Overscan(const overscan_repo& repository);
  Overscan(const Overscan& other);
  // Holds both locks, taken together so that two records assigned to each other at once
  // cannot deadlock.
  Overscan& operator=(const Overscan& other);
  ~Overscan() = default;

  // Same overscan: the fields that change the prepared gate textures.
  bool operator==(const Overscan& other) const;

  template <class Archive>
  void save(Archive& ar, std::uint32_t const /*version*/) const {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("id", id),
       cereal::make_nvp("gate_shape_id", gate_shape_id), cereal::make_nvp("scale", scale),
       cereal::make_nvp("gate_defocus", gate_defocus), cereal::make_nvp("exposure", exposure),
       cereal::make_nvp("static_gate", static_gate), cereal::make_nvp("perforation_mode", perforation_mode),
       cereal::make_nvp("flip", flip), cereal::make_nvp("lens_zoom", lens_zoom),
       cereal::make_nvp("offset_x", offset_x), cereal::make_nvp("offset_y", offset_y),
       cereal::make_nvp("film_orientation", film_orientation));
  }

  template <class Archive>
  void load(Archive& ar, std::uint32_t const version) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("id", id),
       cereal::make_nvp("gate_shape_id", gate_shape_id), cereal::make_nvp("scale", scale),
       cereal::make_nvp("gate_defocus", gate_defocus), cereal::make_nvp("exposure", exposure),
       cereal::make_nvp("static_gate", static_gate), cereal::make_nvp("perforation_mode", perforation_mode),
       cereal::make_nvp("flip", flip));
    if (version >= 2) {
      ar(cereal::make_nvp("lens_zoom", lens_zoom), cereal::make_nvp("offset_x", offset_x),
         cereal::make_nvp("offset_y", offset_y), cereal::make_nvp("film_orientation", film_orientation));
    }
  }

 private:
  void copy_fields(const Overscan& other);

  mutable std::recursive_mutex overscan_mutex;
};

}  // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Overscan, 2)
