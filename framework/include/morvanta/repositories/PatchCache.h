#pragma once
// The process-wide caches behind the film-damage patches, reached through SimpleSingleton: the
// textures of the patch images (decoded and uploaded once per queue) and the memo that keeps
// frozen damage still. The texture cache shares ownership of its textures: emptying it never
// pulls a texture from under a render that holds one.
#include <morvanta/gpu/ContextDrop.h>
#include <morvanta/gpu/TextureHolder.h>
#include <morvanta/processor/kernels/PatchParams.h>
#include <morvanta/repositories/PatchRepository.h>
#include <morvanta/states/PatchState.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace morvanta {

class patch_cache {
 public:
  patch_cache();

  // The image's texture on the queue, decoded and uploaded on first use; empty for an empty
  // image or one that cannot be decoded (logged).
  std::shared_ptr<TextureHolder> get_patch(void* command_queue, const std::shared_ptr<const PatchImage>& image,
                                           std::size_t index);
  // Drops every cached texture. Textures that renders still hold stay alive with them.
  void invalidate();
  // How many times the cache has been emptied.
  std::uint64_t get_invalidation_count() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<void*, const PatchImage*>, std::shared_ptr<TextureHolder>> textures_;
  std::uint64_t invalidations_ = 0;
  // The textures of a context the device cache drops go with it.
  device::DropWatch drop_watch_;
};

class patch_params_cache {
 public:
  // The index stored for the state and slot, storing the given one on first use.
  std::size_t find_or_set_index(std::size_t index, const states::PatchState& state, std::size_t slot);
  // The record stored for the state and slot, storing the given one on first use. A copy: the
  // caller changes it for its frame (view port, sliders) without touching the memo.
  patch_params_t find_or_set(const patch_params_t& params, const states::PatchState& state, std::size_t slot);
  void invalidate();

 private:
  // The damage type's id, the slot and the scale, size-balance and negative-balance values.
  using key_type = std::tuple<std::string, std::size_t, float, float, float>;
  static key_type key(const states::PatchState& state, std::size_t slot);

  std::mutex mutex_;
  std::map<key_type, std::size_t> indices_;
  std::map<key_type, patch_params_t> params_;
};

}  // namespace morvanta
