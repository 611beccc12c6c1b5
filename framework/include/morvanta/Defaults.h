#pragma once
// Process-wide defaults and host capabilities. Set while the library loads and once more by
// the plug-in's load action; read without locks afterwards (the flags are atomics all the same).
#include <morvanta/math/Types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace morvanta {

// The colours packed as floats, three per colour in component order.
std::vector<float> get_as_mem(const std::vector<math::float3>& colors);

class Defaults {
 public:
  enum Host : std::int32_t {
    unknown = 0,
    generic = 1,
    corvelane = 2,
    corvelane_color_managed = 3,
    other = 4,
  };

  enum OverlayType : std::int32_t {
    no_option = 0,
    first_option = 999,
    second_option = 1000,
  };

  static const std::string default_profile_id;
  // Key of the enciphered profile LUT packages and their caches: 32 bytes from the
  // installation's setting ($MORVANTA_LUT_KEY, 64 hex digits, or the file
  // Contents/Resources/lut.key of the installation), else the built-in key. Never logged.
  static const std::vector<std::uint8_t> key;
  // Colour of each false-colour zone, in zone order.
  static const std::vector<math::float3> false_color_map;

  static std::vector<float> get_color_map();

  static bool is_camera_supported();
  static void set_camera_supported(bool supported);
  static bool is_aces_supported();
  static void set_aces_supported(bool supported);
  static bool is_metal_render_supported();
  static void set_metal_render_supported(bool supported);
  static Host get_host();
  static void set_host(Host host);
  static OverlayType get_overlay_type();
  static void set_overlay_type(OverlayType type);
  static OverlayType get_falsecolor_orientation();
  static void set_falsecolor_orientation(OverlayType type);

  // The key as the settings give it; used once at load.
  static std::vector<std::uint8_t> load_key();
  // 64 hex digits to 32 bytes; empty for anything else.
  static std::vector<std::uint8_t> parse_key(const std::string& text);

 private:
  static std::atomic<bool> camera_supported_;
  static std::atomic<bool> aces_supported_;
  static std::atomic<bool> metal_render_supported_;
  static std::atomic<Host> host_;
  static std::atomic<OverlayType> overlay_type_;
  static std::atomic<OverlayType> falsecolor_orientation_;
};

}  // namespace morvanta
