/*
 * Supplies the built-in dust, hair and scratch patches, grouped into bundles that pair default
 * settings with images. builtin_images selects entries from the compiled image table by group
 * name, and the overscan repository uses it for gates and perforations too. Each bundle sorts its
 * images by pixel area, so a caller picks a size first and then an index within it. The repository
 * lists bundles by hashed id and finds them the same way.
 */
#include "morvanta/repositories/PatchRepository.h"

#include <morvanta/StringHash.h>
#include <morvanta/resources/DamageImages.h>

#include <algorithm>

namespace morvanta {
namespace {

// The arguments carry what differs between the built-in bundles; everything else set here is
// common to them.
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
  // This field is a number, not a flag, so the boolean is turned into 1 or 0.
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

// Matches the whole group name and keeps table order, so an index into the result means the same
// image on each call. An unknown group gives an empty list.
std::vector<std::shared_ptr<const PatchImage>> builtin_images(const std::string& group) {
  std::vector<std::shared_ptr<const PatchImage>> images;
  for (unsigned i = 0; i < resources::damage_image_count; ++i) {
    const auto& entry = resources::damage_images[i];
    if (group != entry.group) continue;
    auto image = std::make_shared<PatchImage>();
    image->name = entry.name;
    image->width = entry.width;
    image->height = entry.height;
    // Only the reference to the encoded data is taken over; decoding is left to the texture
    // caches.
    image->png = entry.png;
    image->png_length = entry.png_length;
    images.push_back(std::move(image));
  }
  return images;
}

PatchBundle::PatchBundle(states::PatchState state, states::PatchKind kind) : state_(std::move(state)), kind_(kind) {}

void PatchBundle::add_patch(std::shared_ptr<const PatchImage> image) {
  if (!image) return;
  // The key is the pixel area, so 640x480 and 480x640 both go under 307200. Widening before the
  // multiplication keeps large images from overflowing 32 bits.
  patches_[std::uint64_t(image->width) * image->height].push_back(std::move(image));
}

std::vector<std::uint64_t> PatchBundle::get_sizes() const {
  std::vector<std::uint64_t> sizes;
  for (const auto& [size, list] : patches_) sizes.push_back(size);
  return sizes;
}

// An unknown size counts as zero and adds no entry, since find is used instead of operator[].
std::size_t PatchBundle::get_patch_count(std::uint64_t size) const {
  const auto found = patches_.find(size);
  return found == patches_.end() ? 0 : found->second.size();
}

std::shared_ptr<const PatchImage> PatchBundle::get_patch(std::uint64_t size, std::size_t index) const {
  const auto found = patches_.find(size);
  if (found == patches_.end() || found->second.empty()) return {};
  // Any index is accepted and wraps round: 7 among 5 patches gives number 2. The empty check above
  // protects the modulo from a zero divisor.
  return found->second[index % found->second.size()];
}

std::vector<std::shared_ptr<PatchBundle>> patch_repo::builtin_bundles() {
  const auto none = states::PatchKind::none;
  std::vector<std::shared_ptr<PatchBundle>> bundles = {
      std::make_shared<PatchBundle>(make_state("Dust", "dust", 4.0f, 50.0f, 50.0f, 2.0f, true), none),
      std::make_shared<PatchBundle>(make_state("Hairs", "hairs", 4.0f, 50.0f, 50.0f, 2.0f, true), none),
      std::make_shared<PatchBundle>(make_state("Scratches", "scratches", 2.0f, 25.0f, 20.0f, 1.0f, false), none),
  };
  // The state id doubles as the image group, so "dust" collects the group "patch/dust". Renaming
  // an id without its group would leave the bundle without images.
  for (auto& bundle : bundles)
    for (auto& image : builtin_images("patch/" + bundle->get_patch_state().id)) bundle->add_patch(std::move(image));
  return bundles;
}

patch_repo::patch_repo() : patch_repo(builtin_bundles()) {}

patch_repo::patch_repo(std::vector<std::shared_ptr<PatchBundle>> bundles) : bundles_(std::move(bundles)) {}

// With no kinds given, every bundle is listed. The hashes returned are the ids that
// get_patch_bundle expects.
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
  // A static null lets a miss return a valid reference; callers test the pointer for null.
  static const std::shared_ptr<PatchBundle> none;
  for (const auto& bundle : bundles_) {
    if (string_hash(bundle->get_patch_state().id) == id) return bundle;
  }
  return none;
}

}  // namespace morvanta
