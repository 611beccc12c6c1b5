#pragma once
// The user's profile storages: film, print-film and camera profile databases (SQLite files
// in the user's container folder). The schema is described in src/film/ProfileStorage.cpp
// and src/camera/ProfileStorage.cpp.
#include <morvanta/Error.h>
#include <morvanta/Expected.h>
#include <morvanta/profile/ProfileInfo.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::platform {

namespace db {
class Database;
}

// Whether the profile fetcher runs in test mode (MORVANTA_TEST_MODE_PROFILES is set, with any
// value): unpublished records are listed too.
bool profiles_test_mode();

namespace film {

class ProfileStorage {
 public:
  // A read-only storage whose file does not exist is empty until the file appears.
  // `kind` names the profiles in messages ("Film", "Print").
  ProfileStorage(std::string database_path, bool read_only, std::string kind = "Film");
  virtual ~ProfileStorage();
  ProfileStorage(const ProfileStorage&) = delete;
  ProfileStorage& operator=(const ProfileStorage&) = delete;

  // Error 602 "<kind> profile has not been found..." for an id the storage does not hold.
  expected<common::profile::ProfileInfo> get_profile(const std::string& id, int /*unused*/ = -1) const;
  // Ids of the listed profiles (published ones, all in test mode), in storage order.
  std::vector<std::string> get_profile_ids(int /*unused*/ = -1) const;
  // (id, caption) of the same profiles in the same order.
  std::vector<std::pair<std::string, std::string>> get_profile_captions(int /*unused*/ = -1) const;
  // Index among all profiles of the storage in storage order, -1 when absent.
  long get_profile_index(const std::string& id) const;

  // Adds or replaces a profile (keyed by its id); new profiles go last. Error 604 on a
  // read-only storage.
  Error put_profile(const common::profile::ProfileInfo& profile);

  bool is_read_only() const;
  const std::string& get_database_path() const;

 private:
  std::unique_ptr<db::Database> db_;
  std::string kind_;
  mutable std::mutex mutex_;
};

}  // namespace film

namespace print {

// Print-film profiles; the same storage as the film profiles, in its own database.
class ProfileStorage : public film::ProfileStorage {
 public:
  ProfileStorage(std::string database_path, bool read_only);
};

}  // namespace print

namespace camera {

class ProfileStorage {
 public:
  ProfileStorage(std::string database_path, bool read_only);
  ~ProfileStorage();
  ProfileStorage(const ProfileStorage&) = delete;
  ProfileStorage& operator=(const ProfileStorage&) = delete;

  // Error 602 "Camera profile has not been found..." for an id the storage does not hold.
  expected<morvanta::camera::ProfileInfo> get_profile(const std::string& id, int /*unused*/ = -1) const;
  // Published records only unless in test mode; failures are logged and give empty lists.
  std::vector<morvanta::camera::Vendor> get_vendors() const;
  std::vector<morvanta::camera::Model> get_models(const std::string& vendor_id) const;
  std::vector<morvanta::camera::ProfileInfo> get_profiles(const std::string& vendor_id, const std::string& model_id,
                                                         int /*unused*/ = -1) const;

  // Error 604 on a read-only storage.
  Error put_vendor(const morvanta::camera::Vendor& vendor);
  Error put_model(const morvanta::camera::Model& model);
  Error put_profile(const morvanta::camera::ProfileInfo& profile);

  bool is_read_only() const;

 private:
  std::unique_ptr<db::Database> db_;
  mutable std::mutex mutex_;
};

}  // namespace camera

}  // namespace morvanta::platform
