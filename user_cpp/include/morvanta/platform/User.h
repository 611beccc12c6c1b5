#pragma once
// The user object: the user's container folder with its LUT folders and the camera, film and
// print profile storages.
#include <morvanta/platform/ProfileStorage.h>

#include <cstdint>
#include <memory>
#include <string>

namespace morvanta::platform {

class UserHolder {
 public:
  // Which profile databases are opened read-only.
  enum PermissionMask : std::uint32_t {
    read_write = 0,
    film_read_only = 0x4,    // film and print profile databases
    camera_read_only = 0x8,  // camera profile database
    profiles_read_only = film_read_only | camera_read_only,
  };

  static constexpr const char* default_root = "/usr/OFX/morvanta";

  // The default root is replaced by $MORVANTA_USER_ROOT when that is set and not empty;
  // any other root is taken as given.
  UserHolder(std::string name, std::string root);
  virtual ~UserHolder() = default;

  const std::string& get_name() const { return name_; }
  const std::string& get_root_dir() const { return root_; }
  // The root folder, "/" and the container name.
  std::string get_container_dir() const;

 private:
  std::string name_;
  std::string root_;
};

class User : public UserHolder {
 public:
  // create_folders: make the container and its LUT folders now (a read-only user never needs to).
  User(std::string name, std::string root = default_root, bool create_folders = false,
       PermissionMask mask = profiles_read_only);

  std::string get_film_lut_dir(int /*unused*/ = 0) const;    // container + "/LUTs/film"
  std::string get_camera_lut_dir(int /*unused*/ = 0) const;  // container + "/LUTs/camera"
  std::string get_print_lut_dir(int /*unused*/ = 0) const;   // container + "/LUTs/print"
  std::string get_film_cache_dir() const;                    // container + "/LUTs/film/cache"
  std::string get_camera_cache_dir() const;                  // container + "/LUTs/camera/cache"
  std::string get_print_cache_dir() const;                   // container + "/LUTs/print/cache"

  // Database files in the container folder.
  std::string get_film_database_path() const;    // "film_profiles.sqlite"
  std::string get_print_database_path() const;   // "print_profiles.sqlite"
  std::string get_camera_database_path() const;  // "camera_profiles.sqlite"

  const std::shared_ptr<film::ProfileStorage>& get_film_storage() const { return film_; }
  const std::shared_ptr<print::ProfileStorage>& get_print_storage() const { return print_; }
  const std::shared_ptr<camera::ProfileStorage>& get_camera_storage() const { return camera_; }

  PermissionMask get_permission_mask() const { return mask_; }

 private:
  PermissionMask mask_;
  std::shared_ptr<film::ProfileStorage> film_;
  std::shared_ptr<print::ProfileStorage> print_;
  std::shared_ptr<camera::ProfileStorage> camera_;
};

}  // namespace morvanta::platform
