#pragma once
// The process-wide repository of film-damage patch bundles (dust, hairs, scratches), reached
// through SimpleSingleton<patch_repo> and built on first use. Safe to use from static
// initialisation: it needs nothing but its own compiled-in definitions.
#include <morvanta/states/PatchState.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {

class PatchBundle {
 public:
  PatchBundle(states::PatchState state, states::PatchKind kind);

  const states::PatchState& get_patch_state() const { return state_; }
  states::PatchKind get_kind() const { return kind_; }

 private:
  states::PatchState state_;
  states::PatchKind kind_;
};

class patch_repo {
 public:
  // The compiled-in bundles, in this order: dust, hairs, scratches.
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
