#include "morvanta/repositories/PatchCache.h"

namespace morvanta {

void patch_cache::invalidate() {
  std::map<std::uint64_t, std::shared_ptr<TextureHolder>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(textures_);
    ++invalidations_;
  }
  // The textures go (or stay with the renders holding them) outside the lock.
}

std::uint64_t patch_cache::get_invalidation_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return invalidations_;
}

}  // namespace morvanta
