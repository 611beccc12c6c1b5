#pragma once
// Per-tool preset lists, shipped as JSON files under the bundle's Contents/Resources/profiles.
//
// File format: one file per tool, preset kind and group, named
//   profiles/<tool>/<group>.json             (kind none, the list every selector offers)
//   profiles/<tool>/negative_<group>.json    (kind negative)
//   profiles/<tool>/positive_<group>.json    (kind positive)
// Each is a versioned JSON document of the state's own form; the root holds one member (its
// name is not read) whose value is the list:
//   {"list": {"cereal_class_version": 1, "name": "<tool>", "group_name": "<group>",
//             "revision": <int>, "default_id": "<id or custom or empty>",
//             "profiles": [{"cereal_class_version": 1, "name": "<label>", "id": "<id>",
//                           "profile": {<the tool's record, exactly as in a state document>}}, ...]}}
// As in every versioned document, only the first object of each type carries its class version,
// and the reader uses the versions the file holds.
#include <cereal/cereal.hpp>
#include <cereal/types/vector.hpp>

#include <morvanta/Error.h>
#include <morvanta/Expected.h>
#include <morvanta/states/Animation.h>
#include <morvanta/states/FilmDamage.h>
#include <morvanta/states/Grain.h>
#include <morvanta/states/Light.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvanta::states {

struct HalationProfileName { static constexpr const char* value = "halation"; };
struct HalationProfileGroup { static constexpr const char* value = "film"; };
struct BloomProfileName { static constexpr const char* value = "bloom"; };
struct BloomProfileGroup { static constexpr const char* value = "film"; };
struct GrainProfileName { static constexpr const char* value = "grain"; };
struct GrainProfileGroup { static constexpr const char* value = "film"; };
struct FilmBreathProfileName { static constexpr const char* value = "film_breath"; };
struct FilmBreathProfileGroup { static constexpr const char* value = "film"; };
struct GateWeaveProfileName { static constexpr const char* value = "gate_weave"; };
struct GateWeaveProfileGroup { static constexpr const char* value = "film"; };
struct FilmDamageProfileName { static constexpr const char* value = "damage"; };
struct FilmDamageProfileGroup { static constexpr const char* value = "dirt"; };

namespace detail {

template <class T>
struct ProfileItem {
  std::string name;
  std::string id;
  T profile{};

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("name", name), cereal::make_nvp("id", id), cereal::make_nvp("profile", profile));
  }
};

template <class Item, class Name, class Group>
struct ProfileList {
  using item_type = Item;
  static constexpr const char* tool_name = Name::value;
  static constexpr const char* tool_group = Group::value;

  std::string name = Name::value;
  std::string group_name = Group::value;
  std::int32_t revision = 0;
  std::string default_id;
  std::vector<Item> profiles;
  // string hash of an id -> its position; a repeated id maps to its first position, so that a
  // render and a pick in the selector take the same preset.
  std::unordered_map<std::uint64_t, std::size_t> index;

  // The preset with that id, or error 602.
  expected<Item> find(const std::string& id) const {
    const auto found = index.find(hash_id(id));
    if (found == index.end()) {
      return make_unexpected(CommonError::not_found, error_string("No profile found with id: %s", id.c_str()));
    }
    return profiles[found->second];
  }

  void rebuild_index() {
    index.clear();
    for (std::size_t i = 0; i < profiles.size(); ++i) index.emplace(hash_id(profiles[i].id), i);
  }

  // The ids that appear more than once, each once, in file order.
  std::vector<std::string> repeated_ids() const {
    std::vector<std::string> repeated;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      const auto first = index.find(hash_id(profiles[i].id));
      if (first == index.end() || first->second == i) continue;
      if (std::find(repeated.begin(), repeated.end(), profiles[i].id) == repeated.end())
        repeated.push_back(profiles[i].id);
    }
    return repeated;
  }

  template <class Archive>
  void save(Archive& ar, std::uint32_t const /*version*/) const {
    ar(cereal::make_nvp("name", name), cereal::make_nvp("group_name", group_name),
       cereal::make_nvp("revision", revision), cereal::make_nvp("default_id", default_id),
       cereal::make_nvp("profiles", profiles));
  }

  template <class Archive>
  void load(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("name", name), cereal::make_nvp("group_name", group_name),
       cereal::make_nvp("revision", revision), cereal::make_nvp("default_id", default_id),
       cereal::make_nvp("profiles", profiles));
    rebuild_index();
  }
};

// Reads one list document; the error carries the reader's text.
template <class List>
expected<List> read_profile_list(std::istream& stream);

// "<installation>/Contents/Resources/profiles/<tool>/<prefix><group>.json"
std::string profile_list_path(const char* tool, const char* group, PatchKind kind);

// The tool's lists per kind, read once per process on first use. A missing file is logged as
// "Tool profile %s has not been found" and its kind left out; a repeated preset id is logged.
template <class List>
const std::map<PatchKind, List>& load_profile_lists();

// A copy of the tool's list without kind prefix, or error 602
// "Could not find profile repository: <group>".
template <class List>
expected<List> find_profile_list();

}  // namespace detail

using HalationProfileList = detail::ProfileList<detail::ProfileItem<Halation>, HalationProfileName, HalationProfileGroup>;
using BloomProfileList = detail::ProfileList<detail::ProfileItem<Bloom>, BloomProfileName, BloomProfileGroup>;
using GrainProfileList = detail::ProfileList<detail::ProfileItem<Grain>, GrainProfileName, GrainProfileGroup>;
using FilmBreathProfileList =
    detail::ProfileList<detail::ProfileItem<FilmBreath>, FilmBreathProfileName, FilmBreathProfileGroup>;
using GateWeaveProfileList =
    detail::ProfileList<detail::ProfileItem<GateWeave>, GateWeaveProfileName, GateWeaveProfileGroup>;
using FilmDamageProfileList =
    detail::ProfileList<detail::ProfileItem<FilmDamage>, FilmDamageProfileName, FilmDamageProfileGroup>;

}  // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::detail::ProfileItem<morvanta::states::Halation>, 1)
CEREAL_CLASS_VERSION(morvanta::states::HalationProfileList, 1)
CEREAL_CLASS_VERSION(morvanta::states::detail::ProfileItem<morvanta::states::Bloom>, 1)
CEREAL_CLASS_VERSION(morvanta::states::BloomProfileList, 1)
CEREAL_CLASS_VERSION(morvanta::states::detail::ProfileItem<morvanta::states::Grain>, 1)
CEREAL_CLASS_VERSION(morvanta::states::GrainProfileList, 1)
CEREAL_CLASS_VERSION(morvanta::states::detail::ProfileItem<morvanta::states::FilmBreath>, 1)
CEREAL_CLASS_VERSION(morvanta::states::FilmBreathProfileList, 1)
CEREAL_CLASS_VERSION(morvanta::states::detail::ProfileItem<morvanta::states::GateWeave>, 1)
CEREAL_CLASS_VERSION(morvanta::states::GateWeaveProfileList, 1)
CEREAL_CLASS_VERSION(morvanta::states::detail::ProfileItem<morvanta::states::FilmDamage>, 3)
CEREAL_CLASS_VERSION(morvanta::states::FilmDamageProfileList, 3)
