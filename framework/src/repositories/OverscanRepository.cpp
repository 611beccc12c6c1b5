/*
 * Builds overscan definitions from the film format table, finds them by hashed id and works out
 * how a gate is scaled around a picture. Each definition joins gate shapes, two perforation strips
 * and the picture window measured in gate pixels. The sizing methods turn slider settings into
 * factors from that window and two texture sizes. The repository fills its list at construction,
 * and the lookups then scan it in order.
 */
#include "morvanta/repositories/OverscanRepository.h"

#include <morvanta/StringHash.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/gpu/TextureHolder.h>
#include <morvanta/resources/FilmFormats.h>

#include <algorithm>
#include <cmath>

namespace morvanta {
namespace {

// The images are those whose group matches exactly; a group with no match leaves the part with an
// empty list.
OverscanBundlePart part(const std::string& id, const std::string& name, const std::string& group) {
  OverscanBundlePart result;
  result.state.id = id;
  result.state.name = name;
  result.images = builtin_images(group);
  return result;
}

// Maps a setting to 0..1 within its limits, so 25 in a range of 0 to 100 gives 0.25. An empty
// range gives 0 instead of dividing by zero.
float slider_position(const states::Limits& limits) {
  const float range = limits.max - limits.min;
  if (std::fabs(range) < 1e-12f) return 0.0f;
  return std::clamp((limits.value - limits.min) / range, 0.0f, 1.0f);
}

}  // namespace

// The centre is a fraction of the gate size, while get_inner_size stays in gate pixels.
math::float2 FrameBounds::get_center() const {
  return {(x + width * 0.5f) / gate_width, (y + height * 0.5f) / gate_height};
}

math::float2 FrameBounds::get_inner_size() const { return {width, height}; }

// Here a is the output and b the picture window. The result is the enlargement, relative to a gate
// as wide as the output, at which the window covers the output both ways. With a 4000 wide gate, a
// 2000x1500 window and a 1920x1080 output, across is 2 and along is 1.5, so the answer is 2. It is
// at least 1.
float OverscanBundleDefinition::get_max_rescale(const TextureDesc& a, const TextureDesc& b) const {
  if (a.width == 0 || b.width == 0 || b.height == 0) return 1.0f;
  const float across = inner.gate_width / float(b.width);
  const float along = inner.gate_width * float(a.height) / (float(a.width) * float(b.height));
  return std::max(1.0f, std::max(across, along));
}

// The scale slider moves linearly from 1 to the maximum: halfway with a maximum of 2 gives 1.5.
float OverscanBundleDefinition::get_rescale(const states::Overscan& overscan, const TextureDesc& a,
                                            const TextureDesc& b) const {
  return 1.0f + slider_position(overscan.scale) * (get_max_rescale(a, b) - 1.0f);
}

// The argument roles are reversed from get_rescale: a is the window and b the output, hence the
// swap in the call below.
float OverscanBundleDefinition::get_lens_zoom(const states::Overscan& overscan, const TextureDesc& a,
                                              const TextureDesc& b) const {
  if (b.width == 0 || b.height == 0) return 1.0f;
  // Gate pixels to picture pixels at the state's enlargement.
  const float k = float(b.width) * get_rescale(overscan, b, a) / inner.gate_width;
  // Share of the output that the window spans on its tighter side. A 2000x1500 window at k = 0.48
  // is 960x720, which in 1920x1080 gives 0.5 and 0.67, so fit is 0.5. The slider then moves from
  // fit up to 1.
  const float fit = std::min(1.0f, std::min(float(a.width) * k / float(b.width), float(a.height) * k / float(b.height)));
  return fit + slider_position(overscan.lens_zoom) * (1.0f - fit);
}

// The pointer leads into the gates vector, so it holds only while the definition lives and that
// vector is unchanged. An unknown id gives null.
const OverscanBundlePart* OverscanBundleDefinition::find_gate(const std::string& shape_id) const {
  for (const auto& gate : gates)
    if (gate.state.id == shape_id) return &gate;
  return nullptr;
}

// Any mode other than negative or positive, off included, gives null.
const OverscanBundlePart* OverscanBundleDefinition::find_perforation(std::int32_t mode) const {
  if (mode == states::Overscan::negative) return &negative_perforation;
  if (mode == states::Overscan::positive) return &positive_perforation;
  return nullptr;
}

std::vector<std::shared_ptr<OverscanBundleDefinition>> overscan_repo::builtin_definitions() {
  std::vector<std::shared_ptr<OverscanBundleDefinition>> definitions;
  const float n = float(resources::gate_image_size);
  for (const auto& format : resources::film_formats) {
    auto d = std::make_shared<OverscanBundleDefinition>();
    d->id = format.id;
    d->name = format.name;
    for (const auto& shape : resources::gate_shapes)
      d->gates.push_back(part(shape.id, shape.name, std::string("gate/") + format.id + "/" + shape.id));
    // Gate pixels per unit of film width: the film width fills the whole square gate image, and
    // the frame measures are scaled by the same factor.
    const float mm = n / format.film_width;
    d->inner.gate_width = n;
    d->inner.gate_height = n;
    d->inner.x = format.frame_x * mm;
    d->inner.width = format.frame_width * mm;
    d->inner.height = format.frame_height * mm;
    // The format gives no vertical position; the frame is centred in the gate height.
    d->inner.y = n * 0.5f - d->inner.height * 0.5f;
    d->negative_perforation = part("negative", "Negative", std::string("perf/") + format.id + "/negative");
    d->positive_perforation = part("positive", "Positive", std::string("perf/") + format.id + "/positive");
    for (auto* perforation : {&d->negative_perforation, &d->positive_perforation}) {
      perforation->flag_a = format.perf_left;
      perforation->flag_b = format.perf_right;
    }
    d->exposure_bias = format.exposure_bias;
    definitions.push_back(std::move(d));
  }
  return definitions;
}

overscan_repo::overscan_repo() : overscan_repo(builtin_definitions()) {}

overscan_repo::overscan_repo(std::vector<std::shared_ptr<OverscanBundleDefinition>> definitions)
    : definitions_(std::move(definitions)) {}

std::uint64_t overscan_repo::get_default_bundle_id() { return string_hash(default_definition_id); }

// An empty list of kinds means no filter, so every definition is reported.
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
  // Since a reference is returned, a miss needs a null pointer that outlives the call. If two ids
  // share a hash, the earlier definition wins.
  static const std::shared_ptr<OverscanBundleDefinition> none;
  for (const auto& definition : definitions_) {
    if (string_hash(definition->id) == id) return definition;
  }
  return none;
}

// Searches the shared singleton, not a repository the caller may have built with its own
// definitions.
const std::shared_ptr<OverscanBundleDefinition>& overscan_repo::get_patch_bundle(const std::string& id) {
  return SimpleSingleton<overscan_repo>::Instance().get_patch_bundle(string_hash(id));
}

}  // namespace morvanta
