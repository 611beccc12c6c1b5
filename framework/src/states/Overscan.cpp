/*
 * Holds overscan settings that start from the id of the repository's default bundle, copies them
 * under a mutex, and compares them with a small allowance for float differences.
 */
#include "morvanta/states/Overscan.h"

#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/repositories/OverscanRepository.h>

#include <cmath>

namespace morvanta::states {

Overscan::Overscan() : Overscan(SimpleSingleton<overscan_repo>::Instance()) {}

Overscan::Overscan(const overscan_repo& repository) {
  // Without a default bundle the id keeps its initial value.
  if (const auto& definition = repository.get_patch_bundle(overscan_repo::get_default_bundle_id())) {
    id = definition->id;
  }
}

Overscan::Overscan(const Overscan& other) {
  std::lock_guard lock(other.overscan_mutex);
  copy_fields(other);
}

Overscan& Overscan::operator=(const Overscan& other) {
  if (this == &other) {
    std::lock_guard lock(overscan_mutex);
    return *this;
  }
  // Taking both mutexes at once avoids a deadlock when two threads assign a to b and b to a.
  std::scoped_lock lock(overscan_mutex, other.overscan_mutex);
  copy_fields(other);
  return *this;
}

void Overscan::copy_fields(const Overscan& other) {
  available = other.available;
  enabled = other.enabled;
  id = other.id;
  gate_shape_id = other.gate_shape_id;
  scale = other.scale;
  gate_defocus = other.gate_defocus;
  lens_zoom = other.lens_zoom;
  offset_x = other.offset_x;
  offset_y = other.offset_y;
  exposure = other.exposure;
  static_gate = other.static_gate;
  perforation_mode = other.perforation_mode;
  film_orientation = other.film_orientation;
  flip = other.flip;
}

bool Overscan::operator==(const Overscan& other) const {
  constexpr float value_tolerance = 1e-5f;
  const auto close = [](const Limits& a, const Limits& b) { return std::fabs(a.value - b.value) < value_tolerance; };
  return id == other.id && gate_shape_id == other.gate_shape_id && close(scale, other.scale) &&
         close(lens_zoom, other.lens_zoom) && close(offset_x, other.offset_x) && close(offset_y, other.offset_y) &&
         close(gate_defocus, other.gate_defocus) && std::fabs(exposure - other.exposure) < 0.001f &&
         static_gate == other.static_gate && perforation_mode == other.perforation_mode &&
         film_orientation == other.film_orientation && flip == other.flip;
}

}  // namespace morvanta::states
