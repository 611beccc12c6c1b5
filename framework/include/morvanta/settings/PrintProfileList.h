#pragma once
// The print-film profiles the user can choose: three built-in entries that need no file and
// the profiles of the user's print storage. One list per process (SimpleSingleton).
#include <morvanta/profile/ProfileInfo.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace morvanta::platform {
class User;
}

namespace morvanta::Settings::Main::Print {

struct PrintProfile {
  std::string id;
  std::string caption;
  std::string path;
  std::uint64_t id_hash = 0;
  bool builtin = false;
  bool compensate_paper = false;
  bool normalize = false;
  bool iso_index_enabled = false;
  bool cineon_print_space = false;
  bool user_storage = false;
};

class film_print_list {
 public:
  // The built-in entries.
  film_print_list();
  // A copy of another list, taken under its lock.
  film_print_list(const film_print_list& other);
  film_print_list& operator=(const film_print_list&) = delete;

  // Back to the three built-in entries.
  void reload();
  // Inserts the entry of a stored profile just before the last entry (appends to an empty list).
  void add(const common::profile::ProfileInfo& profile);
  // Rebuilds the process-wide list from the user's print storage: the built-in entries with the
  // stored profiles before the last one. Storage without profiles leaves the list as it is. The
  // new list is made first and swapped in under the lock, so a reader never sees it half built.
  static void load(const platform::User& user);

  // A copy of the entries, taken under the lock.
  std::vector<PrintProfile> get_profiles() const;

  static std::vector<PrintProfile> builtin_profiles();
  static PrintProfile make_profile(const common::profile::ProfileInfo& profile);

 private:
  static void insert(std::vector<PrintProfile>& profiles, PrintProfile profile);

  mutable std::mutex mutex_;
  std::vector<PrintProfile> profiles_;
};

}  // namespace morvanta::Settings::Main::Print
