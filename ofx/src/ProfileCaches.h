#pragma once
namespace morvanta::ofx {
// Empties the camera and film profile LUT caches, so that the next render reloads the
// profiles the fetcher downloaded.
void invalidate_profile_caches();
}  // namespace morvanta::ofx
