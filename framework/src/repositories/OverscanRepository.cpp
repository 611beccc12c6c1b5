#include "morvanta/repositories/OverscanRepository.h"

#include <morvanta/StringHash.h>
#include <morvanta/gpu/SimpleSingleton.h>

#include <algorithm>

namespace morvanta {
namespace {

OverscanBundlePart gate(const char* id, const char* name) {
  OverscanBundlePart part;
  part.state.id = id;
  part.state.name = name;
  return part;
}

}  // namespace

std::vector<std::shared_ptr<OverscanBundleDefinition>> overscan_repo::builtin_definitions() {
  auto academy = std::make_shared<OverscanBundleDefinition>();
  academy->id = default_definition_id;
  academy->name = "Academy Super 35mm 1.37";
  academy->gates = {gate("film_gate_neat_normal", "Neat Normal")};
  academy->exposure_bias = 1.0f;
  return {academy};
}

overscan_repo::overscan_repo() : overscan_repo(builtin_definitions()) {}

overscan_repo::overscan_repo(std::vector<std::shared_ptr<OverscanBundleDefinition>> definitions)
    : definitions_(std::move(definitions)) {}

std::uint64_t overscan_repo::get_default_bundle_id() { return string_hash(default_definition_id); }

std::vector<std::uint64_t> overscan_repo::get_bundle_ids(const std::vector<states::PatchKind>& kinds) const {
  std::vector<std::uint64_t> ids;
  for (const auto& definition : definitions_) {
    if (kinds.empty() || std::find(kinds.begin(), kinds.end(), definition->kind) != kinds.end()) {
      ids.push_back(string_hash(definition->id));
    }
  }
  return ids;
}

const std::shared_ptr<OverscanBundleDefinition>& overscan_repo::get_patch_bundle(std::uint64_t id) const {
  static const std::shared_ptr<OverscanBundleDefinition> none;
  for (const auto& definition : definitions_) {
    if (string_hash(definition->id) == id) return definition;
  }
  return none;
}

const std::shared_ptr<OverscanBundleDefinition>& overscan_repo::get_patch_bundle(const std::string& id) {
  return SimpleSingleton<overscan_repo>::Instance().get_patch_bundle(string_hash(id));
}

}  // namespace morvanta
