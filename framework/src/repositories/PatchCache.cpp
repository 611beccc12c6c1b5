/*
 * Keeps decoded patch textures per command queue and image, and separately remembers the first
 * random choices made for a patch state. The two classes share no data and each has its own mutex.
 * A texture is decoded on first request and stays until invalidation or until its queue's context
 * is dropped.
 */
#include "morvanta/repositories/PatchCache.h"

#include <morvanta/Log.h>
#include <morvanta/gpu/TextureInput.h>

namespace morvanta {

patch_cache::patch_cache()
    : drop_watch_([this](const device::DroppedContext& dropped) {
        std::vector<std::shared_ptr<TextureHolder>> taken;
        std::lock_guard<std::mutex> lock(mutex_);
        taken = device::take_dropped(textures_, dropped, [](const auto& key) { return key.first; });
        // `taken` is released after the lock.
      }) {}

// The key holds the image's bare address and does not own it, so the image has to outlive its
// entry. Decoding happens under the lock, so simultaneous requests for one patch decode it once.
// The index serves only the log message.
std::shared_ptr<TextureHolder> patch_cache::get_patch(void* command_queue,
                                                      const std::shared_ptr<const PatchImage>& image,
                                                      std::size_t index) {
  if (!image || !image->png || image->png_length == 0) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = textures_[{command_queue, image.get()}];
  if (slot) return slot;
  TextureInput input(command_queue, TextureDesc::rgba32f);
  if (Error e = input.load_from_image(image->png, image->png_length)) {
    log::error(true, "patch_cache: patch %s (index %zu) cannot be decoded: %s", image->name.c_str(), index,
               e.message().c_str());
    // Drops the empty slot made by the lookup, so size() does not count failures and a later call
    // tries again.
    textures_.erase({command_queue, image.get()});
    return {};
  }
  slot = input.get_texture();
  return slot;
}

void patch_cache::invalidate() {
  std::map<std::pair<void*, const PatchImage*>, std::shared_ptr<TextureHolder>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(textures_);
    // Raised under the same lock as the swap, so a changed count tells a reader that the textures
    // it saw earlier were discarded.
    ++invalidations_;
  }
  // The textures go (or stay with the renders holding them) outside the lock.
}

std::uint64_t patch_cache::get_invalidation_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return invalidations_;
}

std::size_t patch_cache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return textures_.size();
}

// Only these fields separate entries. Changing amount or opacity, for example, still finds the
// remembered choice, while a new scale or balance starts another.
patch_params_cache::key_type patch_params_cache::key(const states::PatchState& state, std::size_t slot) {
  return {state.id, slot, state.scale.value, state.size_balance.value, state.negative_balance.value};
}

std::size_t patch_params_cache::find_or_set_index(std::size_t index, const states::PatchState& state,
                                                  std::size_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first value wins: after storing 5, a call with 9 for the same key returns 5.
  return indices_.try_emplace(key(state, slot), index).first->second;
}

patch_params_t patch_params_cache::find_or_set(const patch_params_t& params, const states::PatchState& state,
                                               std::size_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  return params_.try_emplace(key(state, slot), params).first->second;
}

void patch_params_cache::invalidate() {
  std::lock_guard<std::mutex> lock(mutex_);
  indices_.clear();
  params_.clear();
}

}  // namespace morvanta
