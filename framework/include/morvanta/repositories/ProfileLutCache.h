#pragma once
// The process-wide caches of camera and film profile LUTs, reached through
// SimpleSingleton<camera_profile_cache> and SimpleSingleton<film_profile_cache>.
//
// A profile is loaded from its LUT package on first use and shared afterwards by every caller
// asking with the same command queue, path, stream space (id and type) and direction. Failed
// loads are not kept, so a file that appears later is found by the next call.
#include <morvanta/gpu/ContextDrop.h>
#include <morvanta/gpu/StreamSpace.h>

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <vector>

namespace morvanta {

class CameraProfile;
class FilmProfile;

namespace detail {

// queue, profile path, stream-space id, stream-space type, direction
using ProfileLutKey = std::tuple<void*, std::string, std::string, std::int32_t, std::int32_t>;

template <class Profile>
class ProfileLutCache {
 public:
  ProfileLutCache();

  // The shared profile, or empty for an empty path, a missing file or a load error (the
  // latter two logged). The cache folder is where the profile's downloads live; a load reads
  // the path alone.
  std::shared_ptr<Profile> get_lut(void* command_queue, const std::string& path, const std::string& cache_dir,
                                   const std::vector<std::uint8_t>& key, const _MRVT_StreamSpace_& space,
                                   MRVT_TransformDirection direction);
  // Drops every loaded profile; holders keep theirs until they let go.
  void invalidate();

 private:
  std::shared_mutex mutex_;
  std::map<ProfileLutKey, std::shared_ptr<Profile>> profiles_;
  // The profiles loaded on the queues of a context the device cache drops go with it.
  device::DropWatch drop_watch_;
};

}  // namespace detail

class camera_profile_cache : public detail::ProfileLutCache<CameraProfile> {};
class film_profile_cache : public detail::ProfileLutCache<FilmProfile> {};

}  // namespace morvanta
