#pragma once
// Film damage record: dust, hairs and scratches. The damage-type list is changed in place
// every frame, so it carries a lock of its own.
#include <morvanta/states/PatchState.h>

#include <cereal/types/vector.hpp>

#include <mutex>

namespace morvanta {
class patch_repo;
}

namespace morvanta::states {

class FilmDamage {
 public:
  bool available = true;
  bool enabled = false;
  std::int32_t period = 1;
  std::int32_t length = 120;
  bool period_jitter = true;
  bool amount_jitter = true;
  bool freeze = false;
  Limits opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Limits total_amount{0.0f, -50.0f, 50.0f, 0.5f, 1.5f};

  // One damage type per bundle of the process-wide patch repository, in its order.
  FilmDamage();
  // The same from a given repository.
  explicit FilmDamage(const patch_repo& repository);
  // Copies the source under the source's lock; the new record has a lock of its own.
  FilmDamage(const FilmDamage& other);
  // Holds both locks, taken together so that two records assigned to each other at once
  // cannot deadlock.
  FilmDamage& operator=(const FilmDamage& other);
  ~FilmDamage() = default;

  std::size_t get_damage_type_count() const;
  std::vector<PatchState> get_damage_types() const;
  // Replaces the entry with the same id, or appends the type.
  void set_damage_type(const PatchState& state);
  bool match(const FilmDamage& other) const;

  // Saving and loading work on a record no other thread changes (a copy of the state).
  template <class Archive>
  void save(Archive& ar, std::uint32_t const /*version*/) const {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("opacity", opacity),
       cereal::make_nvp("chromaticity", chromaticity), cereal::make_nvp("total_amount", total_amount),
       cereal::make_nvp("period", period), cereal::make_nvp("length", length),
       cereal::make_nvp("period_jitter", period_jitter), cereal::make_nvp("damage_types", damage_types),
       cereal::make_nvp("amount_jitter", amount_jitter), cereal::make_nvp("freeze", freeze));
  }

  template <class Archive>
  void load(Archive& ar, std::uint32_t const version) {
    ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("opacity", opacity),
       cereal::make_nvp("chromaticity", chromaticity), cereal::make_nvp("total_amount", total_amount),
       cereal::make_nvp("period", period), cereal::make_nvp("length", length),
       cereal::make_nvp("damage_types", damage_types));
    if (version >= 2) ar(cereal::make_nvp("amount_jitter", amount_jitter));
    if (version >= 3) ar(cereal::make_nvp("freeze", freeze));
    if (!detail::read_optional(ar, "period_jitter", period_jitter)) period_jitter = false;
  }

 private:
  void copy_fields(const FilmDamage& other);

  std::vector<PatchState> damage_types;
  mutable std::recursive_mutex damage_types_mutex;
};

}  // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::FilmDamage, 3)
