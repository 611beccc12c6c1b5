/*
 * Supplies process-wide defaults: a profile id, a key and a false-colour table built once during
 * static initialisation, and a few host settings kept in atomics. The key comes from the first
 * source that parses, in the order environment variable, key file, built-in bytes. The colour
 * table is stored as triples and flattened anew on each request. Each atomic stands by itself, so
 * a reader may see one setting already changed and another not yet.
 */
#include "morvanta/Defaults.h"

#include <morvanta/constants/FalseColorZones.h>
#include <morvanta/Utils.h>
#include <morvanta/gpu/Installation.h>

#include <cstdlib>
#include <iterator>
#include <string_view>

namespace morvanta {
namespace {

// The key the shipped packages and caches are enciphered with, when the installation sets none.
constexpr std::uint8_t builtin_key[32] = {
    0x4d, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x74, 0x61, 0x2d, 0x43, 0x6f, 0x72, 0x76, 0x65, 0x6c, 0x61,
    0x6e, 0x65, 0x2d, 0x4c, 0x55, 0x54, 0x2d, 0x4b, 0x65, 0x79, 0x2d, 0x30, 0x30, 0x30, 0x30, 0x31,
};

std::vector<math::float3> make_false_color_map() {
  std::vector<math::float3> colors;
  colors.reserve(constants::false_color_zones.size());
  for (const auto& zone : constants::false_color_zones) colors.push_back(math::float3{zone.r, zone.g, zone.b});
  return colors;
}

}  // namespace

// Packs the triples in order without padding, so colour i starts at index 3 * i and 2 colours give
// 6 floats.
std::vector<float> get_as_mem(const std::vector<math::float3>& colors) {
  std::vector<float> packed;
  packed.reserve(colors.size() * 3);
  for (const auto& color : colors) {
    packed.push_back(color[0]);
    packed.push_back(color[1]);
    packed.push_back(color[2]);
  }
  return packed;
}

// An empty result is the failure signal that load_key tests for. The length check also keeps
// text[i + 1] in range, since 64 is even.
std::vector<std::uint8_t> Defaults::parse_key(const std::string& text) {
  if (text.size() != 64) return {};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(32);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return {};
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// A source that is present but malformed is passed over like an absent one, so the result is never
// empty.
std::vector<std::uint8_t> Defaults::load_key() {
  if (const char* text = std::getenv("MORVANTA_LUT_KEY")) {
    if (auto key = parse_key(text); !key.empty()) return key;
  }
  // Read while the host loads the library: a FIFO, a device or a huge file under the name must
  // not hold the load up, so only a small regular file is read, without waiting on it. Its
  // first word is the key.
  if (const auto text = file::read_regular_file(get_installation_path() + "/Contents/Resources/lut.key", 4096)) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const auto first = text->find_first_not_of(blanks);
    if (first != std::string::npos) {
      // For "  ab\n" first is 2 and the next blank is at 4, giving length 2. With no blank after
      // the word, find_first_of returns npos and substr cuts the oversized length at the end of
      // the text.
      const auto word = text->substr(first, text->find_first_of(blanks, first) - first);
      if (auto key = parse_key(word); !key.empty()) return key;
    }
  }
  return {std::begin(builtin_key), std::end(builtin_key)};
}

const std::string Defaults::default_profile_id = "kodak-vision3-250d";
// Runs before main or while the library loads, so whatever load_key calls must already work then;
// builtin_key is constexpr and needs no initialisation order.
const std::vector<std::uint8_t> Defaults::key = Defaults::load_key();
const std::vector<math::float3> Defaults::false_color_map = make_false_color_map();

std::atomic<bool> Defaults::camera_supported_{true};
std::atomic<bool> Defaults::aces_supported_{false};
std::atomic<bool> Defaults::metal_render_supported_{false};
std::atomic<Defaults::Host> Defaults::host_{Defaults::unknown};
std::atomic<Defaults::OverlayType> Defaults::overlay_type_{Defaults::no_option};
std::atomic<Defaults::OverlayType> Defaults::falsecolor_orientation_{Defaults::no_option};

std::vector<float> Defaults::get_color_map() { return get_as_mem(false_color_map); }

bool Defaults::is_camera_supported() { return camera_supported_; }
void Defaults::set_camera_supported(bool supported) { camera_supported_ = supported; }
bool Defaults::is_aces_supported() { return aces_supported_; }
void Defaults::set_aces_supported(bool supported) { aces_supported_ = supported; }
bool Defaults::is_metal_render_supported() { return metal_render_supported_; }
void Defaults::set_metal_render_supported(bool supported) { metal_render_supported_ = supported; }
Defaults::Host Defaults::get_host() { return host_; }
void Defaults::set_host(Host host) { host_ = host; }
Defaults::OverlayType Defaults::get_overlay_type() { return overlay_type_; }
void Defaults::set_overlay_type(OverlayType type) { overlay_type_ = type; }
Defaults::OverlayType Defaults::get_falsecolor_orientation() { return falsecolor_orientation_; }
void Defaults::set_falsecolor_orientation(OverlayType type) { falsecolor_orientation_ = type; }

}  // namespace morvanta
