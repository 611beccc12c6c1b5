#pragma once
// The process-wide repository of film-damage patch bundles (dust, hairs, scratches), reached
// through SimpleSingleton<patch_repo> and built on first use. Safe to use from static
// initialisation: it needs nothing but its own compiled-in definitions.
#include <morvanta/states/PatchState.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

// One compiled-in patch image: PNG bytes (RGBA, straight alpha, display colours, bottom row
// first) and its size.
struct PatchImage {
  std::string name;
  std::size_t width = 0;
  std::size_t height = 0;
  const unsigned char* png = nullptr;
  std::size_t png_length = 0;
};

// The compiled-in images of one group ("patch/<kind>", "gate/<format>/<shape>",
// "perf/<format>/<negative|positive>"), in their table order.
std::vector<std::shared_ptr<const PatchImage>> builtin_images(const std::string& group);

class PatchBundle {
 public:
  PatchBundle(states::PatchState state, states::PatchKind kind);

  const states::PatchState& get_patch_state() const { return state_; }
  states::PatchKind get_kind() const { return kind_; }

  // Files the image under its size key, width x height.
  void add_patch(std::shared_ptr<const PatchImage> image);
  // The size keys (pixel counts) in ascending order.
  std::vector<std::uint64_t> get_sizes() const;
  // Images kept for the size; 0 for a size the bundle does not have.
  std::size_t get_patch_count(std::uint64_t size) const;
  // The image at index modulo the count; empty for a size the bundle does not have.
  std::shared_ptr<const PatchImage> get_patch(std::uint64_t size, std::size_t index) const;

 private:
  states::PatchState state_;
  states::PatchKind kind_;
  std::map<std::uint64_t, std::vector<std::shared_ptr<const PatchImage>>> patches_;
};

class patch_repo {
 public:
  // The compiled-in bundles, in this order: dust, hairs, scratches, each with its images.
  patch_repo();
  // An empty repository, or one of the given bundles.
  explicit patch_repo(std::vector<std::shared_ptr<PatchBundle>> bundles);

  // Ids (the string hash of each bundle's patch-state id) of the bundles of the given kinds,
  // every bundle for an empty list, in registration order.
  std::vector<std::uint64_t> get_bundle_ids(const std::vector<states::PatchKind>& kinds) const;
  // The bundle registered under the id, or an empty pointer.
  const std::shared_ptr<PatchBundle>& get_patch_bundle(std::uint64_t id) const;

  static std::vector<std::shared_ptr<PatchBundle>> builtin_bundles();

 private:
  std::vector<std::shared_ptr<PatchBundle>> bundles_;
};

}  // namespace morvanta
