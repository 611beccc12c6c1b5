#pragma once
// The process-wide repository of film-gate bundle definitions, reached through
// SimpleSingleton<overscan_repo> and built on first use from the compiled-in definitions:
// per film format its gate shapes (each with its gate images), its perforation strips and the
// geometry the overscan formulas need.
#include <morvanta/math/Types.h>
#include <morvanta/repositories/PatchRepository.h>
#include <morvanta/states/Overscan.h>
#include <morvanta/states/PatchState.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

struct TextureDesc;

// One gate shape or one perforation strip of a film format with its images.
struct OverscanBundlePart {
  states::PatchState state;  // id: the part's id; name: its label
  std::vector<std::shared_ptr<const PatchImage>> images;
  bool flag_a = false;  // perforation strips on the left side
  bool flag_b = false;  // perforation strips on the right side
};

// The picture window of a gate image, in gate-image pixels (row 0 at the bottom).
struct FrameBounds {
  float gate_width = 1.0f;
  float gate_height = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  float width = 1.0f;
  float height = 1.0f;

  // The window's centre normalised to the gate image.
  math::float2 get_center() const;
  // The window's width and height in gate-image pixels.
  math::float2 get_inner_size() const;
};

// One film format with its gate shapes.
struct OverscanBundleDefinition {
  std::string id;
  std::string name;
  std::vector<OverscanBundlePart> gates;
  FrameBounds inner;
  OverscanBundlePart negative_perforation;
  OverscanBundlePart positive_perforation;
  float exposure_bias = 1.0f;  // 0 for the 8 mm and 16 mm formats, 1 for 35 mm and 65 mm
  states::PatchKind kind = states::PatchKind::none;

  // The gate enlargement at which the picture window covers the picture (a) on both axes;
  // b holds the window's size in gate pixels.
  float get_max_rescale(const TextureDesc& a, const TextureDesc& b) const;
  // The state's scale slider mapped from 1 (minimum) to get_max_rescale (maximum).
  float get_rescale(const states::Overscan& overscan, const TextureDesc& a, const TextureDesc& b) const;
  // The picture's zoom: 1 at the lens-zoom slider's maximum, down to the zoom at which the
  // whole picture (b) fits the enlarged window (a holds its size in gate pixels) at its minimum.
  float get_lens_zoom(const states::Overscan& overscan, const TextureDesc& a, const TextureDesc& b) const;

  // The gate shape with that id, or null.
  const OverscanBundlePart* find_gate(const std::string& shape_id) const;
  // The strip of a perforation mode (0 negative, 1 positive), or null for any other mode.
  const OverscanBundlePart* find_perforation(std::int32_t mode) const;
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
