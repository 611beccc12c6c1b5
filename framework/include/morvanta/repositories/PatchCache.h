#pragma once
// The process-wide cache of film-damage patch textures, reached through
// SimpleSingleton<patch_cache>. The cache shares ownership of its textures: emptying it never
// pulls a texture from under a render that holds one.
#include <morvanta/gpu/TextureHolder.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace morvanta {

class patch_cache {
 public:
  // Drops every cached texture.
  void invalidate();
  // How many times the cache has been emptied.
  std::uint64_t get_invalidation_count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<TextureHolder>> textures_;
  std::uint64_t invalidations_ = 0;
};

}  // namespace morvanta
