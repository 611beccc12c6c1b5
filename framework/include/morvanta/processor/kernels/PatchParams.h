#pragma once
// The record of one film-damage patch as the patch kernels read it from device memory:
// 76 bytes, little-endian, the same layout as kernels/patch.cu's.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace morvanta {

struct patch_params_t {
  struct pair {
    float x = 0.0f;
    float y = 0.0f;
  };
  pair position;                 // patch centre, viewport-normalised
  pair scale;                    // horizontal and vertical scale factor
  float resolution_scale = 0.0f;  // frame-size factor
  float angle = 0.0f;            // rotation, radians
  float warp_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float opacity = 0.0f;
  float chromaticity = 0.0f;
  std::uint8_t flip_x = 0;
  std::uint8_t flip_y = 0;
  std::uint8_t negative = 0;
  std::uint8_t reserved0 = 0;
  std::uint8_t reserved1 = 0;
  std::uint8_t alignment[3] = {0, 0, 0};
};

static_assert(std::is_trivially_copyable_v<patch_params_t>);
static_assert(sizeof(patch_params_t) == 76);
static_assert(offsetof(patch_params_t, position) == 0 && offsetof(patch_params_t, scale) == 8 &&
              offsetof(patch_params_t, resolution_scale) == 16 && offsetof(patch_params_t, angle) == 20 &&
              offsetof(patch_params_t, warp_matrix) == 24 && offsetof(patch_params_t, opacity) == 60 &&
              offsetof(patch_params_t, chromaticity) == 64 && offsetof(patch_params_t, flip_x) == 68 &&
              offsetof(patch_params_t, flip_y) == 69 && offsetof(patch_params_t, negative) == 70 &&
              offsetof(patch_params_t, reserved0) == 71 && offsetof(patch_params_t, reserved1) == 72);

}  // namespace morvanta
