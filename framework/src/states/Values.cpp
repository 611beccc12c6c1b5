/*
 * Computes normalised factors from ranged values, and resolves the path of a file kept under a
 * storage folder. The file part recomputes the hash whenever it sets the id, so the two stay in
 * step. It gives an empty path if the text of the local path would lead out of the storage folder.
 */
#include "morvanta/states/Values.h"

#include <morvanta/StringHash.h>
#include <morvanta/profile/ProfileInfo.h>

#include <cmath>
#include <filesystem>

namespace morvanta::states {

std::uint64_t hash_id(const std::string& text) { return string_hash(text); }

float Limits::get_normalized_value(bool inverted) const {
  // A range without width (a document may hold one) has no position in it.
  if (max == min) return normalized_min;
  // With 0..100 normalised to 0..1, a value of 25 gives 0.25, or 0.75 inverted; 150 gives 1.5, as
  // nothing is clamped.
  const float t = inverted ? (max - value) / (max - min) : (value - min) / (max - min);
  return (normalized_max - normalized_min) * t + normalized_min;
}

bool Limits::operator==(const Limits& other) const {
  // A range up to 100 that is normalised up to 1 gives a tolerance of 0.005.
  const float tolerance = std::fabs(normalized_max / max) * 0.5f;
  return std::fabs(value - other.value) < tolerance && std::fabs(max - other.max) < tolerance &&
         std::fabs(min - other.min) < tolerance;
}

float Segment::get_value() const { return (value - min) / (max - min) + min; }

float Segment::get_effective_value() const {
  const float v = get_value();
  return (v * v) * 0.12f + v * 0.68f + 0.2f;
}

float Threshold::get_upper() const {
  // The result falls from 1.0 at min to 0.5 at max: 80 in 0..100 gives t = 0.8 and so 0.6.
  const float t = (upper_value - min) / (max - min);
  return (1.0f - t) * 0.5f + 0.5f;
}

CLutFile& CLutFile::operator=(const CLutFile& other) {
  id = other.id;
  is_exist = other.is_exist;
  normalize = other.normalize;
  // Computed from the copied id, so it fits that id even if the hash in other does not.
  id_hash = hash_id(id);
  local_path = other.local_path;
  cache_dir = other.cache_dir;
  storage_dir = other.storage_dir;
  return *this;
}

bool CLutFile::is_path_refused() const {
  if (local_path.empty() || storage_dir.empty()) return false;
  const std::filesystem::path local(local_path);
  // An absolute path would replace the storage folder when joined to it.
  if (local.has_root_path()) return true;
  const auto normal = local.lexically_normal();
  // The text alone decides, without a look at the disk: a/../b becomes b and is accepted,
  // a/../../b becomes ../b and is refused.
  return normal.empty() || *normal.begin() == "..";
}

std::string CLutFile::get_path() const {
  if (storage_dir.empty()) return local_path;
  if (local_path.empty() || is_path_refused()) return {};
  return (std::filesystem::path(storage_dir) / std::filesystem::path(local_path).lexically_normal()).string();
}

void CLutFile::set_id(const std::string& new_id) {
  id = new_id;
  id_hash = hash_id(id);
}

void CLutFile::set(const network::ProfileInfoProtocol& profile) {
  id_hash = hash_id(profile.id);
  id = profile.id;
  local_path = profile.local_path;
}

void CLutFile::set(const std::string& new_id, const std::string& new_local_path) {
  id = new_id;
  id_hash = hash_id(id);
  local_path = new_local_path;
}

}  // namespace morvanta::states
