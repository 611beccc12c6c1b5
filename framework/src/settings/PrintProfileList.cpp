/*
 * Keeps an ordered list of print profiles behind a mutex: the built-in entries frame it, and
 * profiles from a user's storage or added one by one go in before the last of them. New entries
 * are built outside the lock and then swapped or moved in, so the lock is held only briefly.
 * Readers get a copy, which later changes do not touch.
 */
#include "morvanta/settings/PrintProfileList.h"

#include <morvanta/StringHash.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/platform/User.h>

namespace morvanta::Settings::Main::Print {
namespace {

PrintProfile builtin(const char* id, const char* caption, bool compensate_paper, bool normalize, bool cineon) {
  PrintProfile profile;
  profile.id = id;
  profile.caption = caption;
  profile.id_hash = string_hash(profile.id);
  profile.builtin = true;
  profile.compensate_paper = compensate_paper;
  profile.normalize = normalize;
  profile.iso_index_enabled = false;
  profile.cineon_print_space = cineon;
  profile.user_storage = true;
  return profile;
}

}  // namespace

std::vector<PrintProfile> film_print_list::builtin_profiles() {
  return {
      builtin("linear", "Linear", false, true, false),
      builtin("cineon:film-log", "Cineon Film Log", true, false, true),
      builtin("kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", false, false, false),
  };
}

PrintProfile film_print_list::make_profile(const common::profile::ProfileInfo& info) {
  PrintProfile profile;
  profile.id = info.id;
  profile.caption = info.caption;
  profile.path = info.local_path;
  profile.id_hash = string_hash(profile.id);
  profile.builtin = false;
  profile.compensate_paper = true;
  profile.normalize = false;
  profile.iso_index_enabled = true;
  profile.cineon_print_space = false;
  profile.user_storage = true;
  return profile;
}

// Keeps the last entry last: starting from linear, cineon and kodak, adding A and then B gives
// linear, cineon, A, B, kodak. An empty list has no last entry to step back to. Nothing is locked
// here, so the caller holds the mutex or passes a vector of its own. Equal ids are not merged.
void film_print_list::insert(std::vector<PrintProfile>& profiles, PrintProfile profile) {
  if (profiles.empty()) {
    profiles.push_back(std::move(profile));
  } else {
    profiles.insert(profiles.end() - 1, std::move(profile));
  }
}

film_print_list::film_print_list() : profiles_(builtin_profiles()) {}

film_print_list::film_print_list(const film_print_list& other) : profiles_(other.get_profiles()) {}

void film_print_list::reload() {
  auto fresh = builtin_profiles();
  // Declared after fresh, the lock is released first, so the old entries are destroyed outside it.
  std::lock_guard lock(mutex_);
  profiles_.swap(fresh);
}

void film_print_list::add(const common::profile::ProfileInfo& profile) {
  auto entry = make_profile(profile);
  std::lock_guard lock(mutex_);
  insert(profiles_, std::move(entry));
}

// Without storage or ids the current list stays as it is, and an id that yields no profile is
// skipped. The finished list goes into the singleton instance, under that instance's mutex.
void film_print_list::load(const platform::User& user) {
  const auto& storage = user.get_print_storage();
  if (!storage) return;
  const auto ids = storage->get_profile_ids(-1);
  if (ids.empty()) return;
  auto fresh = builtin_profiles();
  for (const auto& id : ids) {
    if (auto profile = storage->get_profile(id, -1)) insert(fresh, make_profile(*profile));
  }
  auto& list = SimpleSingleton<film_print_list>::Instance();
  std::lock_guard lock(list.mutex_);
  list.profiles_.swap(fresh);
}

std::vector<PrintProfile> film_print_list::get_profiles() const {
  std::lock_guard lock(mutex_);
  return profiles_;
}

}  // namespace morvanta::Settings::Main::Print
