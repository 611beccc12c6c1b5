#pragma once
// The process-wide repository of film-gate bundle definitions, reached through
// SimpleSingleton<overscan_repo> and built on first use from the compiled-in definitions.
#include <morvanta/states/PatchState.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

// One gate shape of a film format.
struct OverscanBundlePart {
  states::PatchState state;  // id: the gate-shape id; name: its label
};

// One film format with its gate shapes.
struct OverscanBundleDefinition {
  std::string id;
  std::string name;
  std::vector<OverscanBundlePart> gates;
  float exposure_bias = 1.0f;  // 0 for the 8 mm and 16 mm formats, 1 for 35 mm and 65 mm
  states::PatchKind kind = states::PatchKind::none;
};

class overscan_repo {
 public:
  static constexpr const char* default_definition_id = "film_gates_academy_super_35mm_137";

  // The compiled-in definitions.
  overscan_repo();
  explicit overscan_repo(std::vector<std::shared_ptr<OverscanBundleDefinition>> definitions);

  static std::uint64_t get_default_bundle_id();
  // Hashed ids of the definitions of the given kinds (all for an empty list), in registration order.
  std::vector<std::uint64_t> get_bundle_ids(const std::vector<states::PatchKind>& kinds) const;
  // The definition with that hashed id, or an empty pointer.
  const std::shared_ptr<OverscanBundleDefinition>& get_patch_bundle(std::uint64_t id) const;
  // The same by id text, on the process-wide repository.
  static const std::shared_ptr<OverscanBundleDefinition>& get_patch_bundle(const std::string& id);

  static std::vector<std::shared_ptr<OverscanBundleDefinition>> builtin_definitions();

 private:
  std::vector<std::shared_ptr<OverscanBundleDefinition>> definitions_;
};

}  // namespace morvanta
