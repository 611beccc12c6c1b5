/*
 * Loads camera and film profiles from package files as GPU lookup tables and shares each one
 * between callers. get_lut checks the file, searches the cache and, on a miss, opens the package,
 * builds the profile and stores it. ProfileTraits supplies what differs between the two kinds: the
 * package type, the name used in logs and the test for a usable result. A failure is logged and
 * returned as a null pointer, and it is not cached.
 */
#include "morvanta/repositories/ProfileLutCache.h"

#include <morvanta/Log.h>
#include <morvanta/gpu/lut/ProfileLut.h>
#include <morvanta/lut/LutPackage.h>

#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace morvanta::detail {
namespace {

// Left without a body on purpose of use: a profile type with no specialisation fails to compile.
template <class Profile>
struct ProfileTraits;

template <>
struct ProfileTraits<CameraProfile> {
  using Package = CameraLutXmp;
  static constexpr const char* name = "camera_profile_cache";
  // A camera profile is useless without its table, so a load that reports success but leaves none
  // is still refused.
  static bool complete(const CameraProfile& profile) { return static_cast<bool>(profile.get()); }
};

template <>
struct ProfileTraits<FilmProfile> {
  using Package = MLutXmp;
  static constexpr const char* name = "film_profile_cache";
  // A package with fewer tables still loads; the film kernels check for the ones they need.
  static bool complete(const FilmProfile&) { return true; }
};

// Goes through open, load and completeness check in that order, and stops with a logged message at
// the first one that fails.
template <class Profile>
std::shared_ptr<Profile> load(void* queue, const std::string& path, const std::vector<std::uint8_t>& key,
                              const _MRVT_StreamSpace_& space, MRVT_TransformDirection direction) {
  using Traits = ProfileTraits<Profile>;
  auto package = Traits::Package::open(path, key);
  if (!package) {
    log::error(true, "%s::get_lut: Could not open profile %s: %s", Traits::name, path.c_str(),
               package.error().message().c_str());
    return {};
  }
  auto profile = std::make_shared<Profile>(queue, space, direction);
  if (Error error = profile->load(*package)) {
    log::error(true, "%s::get_lut: Could not load profile %s: %s", Traits::name, path.c_str(),
               error.message().c_str());
    return {};
  }
  if (!Traits::complete(*profile)) {
    log::error(true, "%s::get_lut: Profile %s holds no LUT", Traits::name, path.c_str());
    return {};
  }
  return profile;
}

}  // namespace

template <class Profile>
std::shared_ptr<Profile> ProfileLutCache<Profile>::get_lut(void* command_queue, const std::string& path,
                                                           const std::string& /*cache_dir*/,
                                                           const std::vector<std::uint8_t>& key,
                                                           const _MRVT_StreamSpace_& space,
                                                           MRVT_TransformDirection direction) {
  if (path.empty()) return {};
  const char* name = ProfileTraits<Profile>::name;
  std::error_code exists_error;
  // Comes before the cache lookup, so a profile whose file has been removed is refused even if it
  // is still cached. The error_code form reports a failed query as false instead of throwing.
  if (!std::filesystem::exists(path, exists_error)) {
    log::error(true, "%s::get_lut: Profile file not found: %s", name, path.c_str());
    return {};
  }

  // One file yields a separate profile per queue, stream space and direction. Spaces are told
  // apart by id and type alone.
  ProfileLutKey lookup{command_queue, path, space.id, static_cast<std::int32_t>(space.type),
                       static_cast<std::int32_t>(direction)};
  {
    // Hits take only a shared lock, so several callers can read at once. It ends with this block,
    // because a shared lock cannot be upgraded and the exclusive one below would wait on it
    // forever.
    std::shared_lock lock(mutex_);
    if (auto found = profiles_.find(lookup); found != profiles_.end()) return found->second;
  }

  // Held during the whole load, so a profile is built once however many callers miss together.
  // Other lookups in this cache wait meanwhile.
  std::unique_lock lock(mutex_);
  // Another caller may have loaded it while this one waited.
  if (auto found = profiles_.find(lookup); found != profiles_.end()) return found->second;
  try {
    auto profile = load<Profile>(command_queue, path, key, space, direction);
    // Only a finished profile is stored; after a failure the next call tries the file again.
    if (profile) profiles_.emplace(std::move(lookup), profile);
    return profile;
  } catch (const std::exception& e) {
    log::error(true, "%s::get_lut: Could not load profile %s: %s", name, path.c_str(), e.what());
  } catch (...) {
    log::error(true, "%s::get_lut: Could not load profile %s: %s", name, path.c_str(), "unknown error");
  }
  return {};
}

template <class Profile>
ProfileLutCache<Profile>::ProfileLutCache()
    : drop_watch_([this](const device::DroppedContext& dropped) {
        // Outlives the lock declared after it, so the profiles are destroyed once the mutex is
        // free. The queue is the first element of the key.
        std::vector<std::shared_ptr<Profile>> taken;
        std::unique_lock lock(mutex_);
        taken = device::take_dropped(profiles_, dropped, [](const auto& key) { return std::get<0>(key); });
        // Released after the lock.
      }) {}

// Empties the cache only: callers that still hold a profile keep it alive through their shared
// pointer, and the next request loads a new one.
template <class Profile>
void ProfileLutCache<Profile>::invalidate() {
  std::unique_lock lock(mutex_);
  profiles_.clear();
}

// The member templates are defined here, so these two instantiations are what other sources link
// to.
template class ProfileLutCache<CameraProfile>;
template class ProfileLutCache<FilmProfile>;

}  // namespace morvanta::detail
