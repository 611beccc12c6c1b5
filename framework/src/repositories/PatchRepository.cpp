#include "morvanta/repositories/PatchRepository.h"

#include <morvanta/StringHash.h>

#include <algorithm>

namespace morvanta {
namespace {

states::PatchState make_state(const char* name, const char* id, float amount, float size_balance, float scale,
                              float scale_max, bool warp_and_angle) {
  states::PatchState state;
  state.enabled = true;
  state.name = name;
  state.id = id;
  state.amount_factor = 1.0f;
  state.reference_size = 3840;
  state.randomize_scale_y = true;
  state.randomize_scale_x = true;
  state.randomize_warp = warp_and_angle;
  state.randomize_angle = warp_and_angle ? 1 : 0;
  state.amount = {amount, 0.0f, 128.0f, 0.0f, 128.0f};
  state.negative_balance = {0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  state.size_balance = {size_balance, 0.0f, 100.0f, 0.0f, 1.0f};
  state.opacity = {100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  state.scale = {scale, 0.0f, 100.0f, 0.0f, scale_max};
  state.chromaticity = {100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  return state;
}

}  // namespace

PatchBundle::PatchBundle(states::PatchState state, states::PatchKind kind) : state_(std::move(state)), kind_(kind) {}

std::vector<std::shared_ptr<PatchBundle>> patch_repo::builtin_bundles() {
  const auto none = states::PatchKind::none;
  return {
      std::make_shared<PatchBundle>(make_state("Dust", "dust", 4.0f, 50.0f, 50.0f, 2.0f, true), none),
      std::make_shared<PatchBundle>(make_state("Hairs", "hairs", 4.0f, 50.0f, 50.0f, 2.0f, true), none),
      std::make_shared<PatchBundle>(make_state("Scratches", "scratches", 2.0f, 25.0f, 20.0f, 1.0f, false), none),
  };
}

patch_repo::patch_repo() : patch_repo(builtin_bundles()) {}

patch_repo::patch_repo(std::vector<std::shared_ptr<PatchBundle>> bundles) : bundles_(std::move(bundles)) {}

std::vector<std::uint64_t> patch_repo::get_bundle_ids(const std::vector<states::PatchKind>& kinds) const {
  std::vector<std::uint64_t> ids;
  for (const auto& bundle : bundles_) {
    if (kinds.empty() || std::find(kinds.begin(), kinds.end(), bundle->get_kind()) != kinds.end()) {
      ids.push_back(string_hash(bundle->get_patch_state().id));
    }
  }
  return ids;
}

const std::shared_ptr<PatchBundle>& patch_repo::get_patch_bundle(std::uint64_t id) const {
  static const std::shared_ptr<PatchBundle> none;
  for (const auto& bundle : bundles_) {
    if (string_hash(bundle->get_patch_state().id) == id) return bundle;
  }
  return none;
}

}  // namespace morvanta
