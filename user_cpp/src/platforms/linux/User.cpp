/*
 * Maps a user name and a root folder to the paths of LUT folders, caches and profile databases,
 * and opens the film, print and camera storages on them. All paths derive from the container
 * folder, root plus name, which the base class settles before the body of User's constructor needs
 * it.
 */
#include "morvanta/platform/User.h"

#include <morvanta/Utils.h>

#include <cstdlib>

namespace morvanta::platform {
namespace {

std::string resolve_root(std::string root) {
  if (root == UserHolder::default_root) {
    // A variable that is set but empty counts as unset. The root is compared by value, so passing
    // the default explicitly can be redirected as well.
    if (const char* moved = std::getenv("MORVANTA_USER_ROOT"); moved && *moved) return moved;
  }
  return root;
}

}  // namespace

UserHolder::UserHolder(std::string name, std::string root) : name_(std::move(name)), root_(resolve_root(std::move(root))) {}

std::string UserHolder::get_container_dir() const { return root_ + "/" + name_; }

User::User(std::string name, std::string root, bool create_folders, PermissionMask mask)
    : UserHolder(std::move(name), std::move(root)), mask_(mask) {
  // Folders come before storages: the databases lie directly in the container folder, and SQLite
  // does not create missing folders.
  if (create_folders) {
    for (const auto& dir : {get_film_cache_dir(), get_camera_cache_dir(), get_print_cache_dir()}) {
      platform::create_directories(dir);
    }
  }
  film_ = std::make_shared<film::ProfileStorage>(get_film_database_path(), (mask & film_read_only) != 0);
  // film_read_only governs the print storage too; only the camera storage has a separate bit.
  print_ = std::make_shared<print::ProfileStorage>(get_print_database_path(), (mask & film_read_only) != 0);
  camera_ = std::make_shared<camera::ProfileStorage>(get_camera_database_path(), (mask & camera_read_only) != 0);
}

std::string User::get_film_lut_dir(int) const { return get_container_dir() + "/LUTs/film"; }
std::string User::get_camera_lut_dir(int) const { return get_container_dir() + "/LUTs/camera"; }
std::string User::get_print_lut_dir(int) const { return get_container_dir() + "/LUTs/print"; }
std::string User::get_film_cache_dir() const { return get_film_lut_dir() + "/cache"; }
std::string User::get_camera_cache_dir() const { return get_camera_lut_dir() + "/cache"; }
std::string User::get_print_cache_dir() const { return get_print_lut_dir() + "/cache"; }

std::string User::get_film_database_path() const { return get_container_dir() + "/film_profiles.sqlite"; }
std::string User::get_print_database_path() const { return get_container_dir() + "/print_profiles.sqlite"; }
std::string User::get_camera_database_path() const { return get_container_dir() + "/camera_profiles.sqlite"; }

}  // namespace morvanta::platform
