/*
 * Holds film damage settings together with a list of patch states, filled at construction from the
 * bundles the repository supplies. A mutex guards that list, and copying, reading, editing and
 * matching take it first. Entries are identified by id, so an edit replaces the first entry with
 * the same id or appends a new one.
 */
#include "morvanta/states/FilmDamage.h"

#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/repositories/PatchRepository.h>

namespace morvanta::states {

bool PatchState::match(const PatchState& other) const {
  return id == other.id && amount == other.amount && negative_balance == other.negative_balance &&
         size_balance == other.size_balance && opacity == other.opacity && scale == other.scale &&
         chromaticity == other.chromaticity;
}

FilmDamage::FilmDamage() : FilmDamage(SimpleSingleton<patch_repo>::Instance()) {}

FilmDamage::FilmDamage(const patch_repo& repository) {
  for (const auto id : repository.get_bundle_ids({})) {
    if (const auto& bundle = repository.get_patch_bundle(id)) damage_types.push_back(bundle->get_patch_state());
  }
}

FilmDamage::FilmDamage(const FilmDamage& other) {
  // Only the source needs locking, as no other thread can reach an object still under
  // construction.
  std::lock_guard lock(other.damage_types_mutex);
  copy_fields(other);
}

FilmDamage& FilmDamage::operator=(const FilmDamage& other) {
  if (this == &other) {
    std::lock_guard lock(damage_types_mutex);
    return *this;
  }
  // Takes both mutexes together without deadlock, even if another thread assigns the same two
  // objects the other way round.
  std::scoped_lock lock(damage_types_mutex, other.damage_types_mutex);
  copy_fields(other);
  return *this;
}

// Takes no lock itself, so the caller must hold the mutexes. A field added to the class has to be
// added here too, or copies will not carry it over.
void FilmDamage::copy_fields(const FilmDamage& other) {
  available = other.available;
  enabled = other.enabled;
  period = other.period;
  length = other.length;
  period_jitter = other.period_jitter;
  amount_jitter = other.amount_jitter;
  freeze = other.freeze;
  opacity = other.opacity;
  chromaticity = other.chromaticity;
  total_amount = other.total_amount;
  damage_types = other.damage_types;
}

std::size_t FilmDamage::get_damage_type_count() const {
  std::lock_guard lock(damage_types_mutex);
  return damage_types.size();
}

// The copy lets the caller iterate without holding the mutex; changing it does not change this
// object.
std::vector<PatchState> FilmDamage::get_damage_types() const {
  std::lock_guard lock(damage_types_mutex);
  return damage_types;
}

void FilmDamage::set_damage_type(const PatchState& state) {
  std::lock_guard lock(damage_types_mutex);
  for (auto& entry : damage_types) {
    if (entry.id == state.id) {
      entry = state;
      return;
    }
  }
  damage_types.push_back(state);
}

// Each entry here is looked up by id in the other list, so the order of the two lists does not
// matter.
bool FilmDamage::match(const FilmDamage& other) const {
  std::unique_lock<std::recursive_mutex> mine(damage_types_mutex, std::defer_lock);
  std::unique_lock<std::recursive_mutex> theirs(other.damage_types_mutex, std::defer_lock);
  if (this == &other) {
    // Compared with itself, the object has just one mutex to take.
    mine.lock();
  } else {
    std::lock(mine, theirs);
  }
  if (period != other.period || length != other.length || period_jitter != other.period_jitter) return false;
  if (!(opacity == other.opacity) || !(chromaticity == other.chromaticity) || !(total_amount == other.total_amount)) {
    return false;
  }
  for (const auto& entry : damage_types) {
    const PatchState* found = nullptr;
    for (const auto& candidate : other.damage_types) {
      if (candidate.id == entry.id) {
        found = &candidate;
        break;
      }
    }
    if (!found || !entry.match(*found)) return false;
  }
  return true;
}

}  // namespace morvanta::states
