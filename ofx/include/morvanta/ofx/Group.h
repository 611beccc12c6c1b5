/*
 * Gives each tool one bit of a 32-bit word, so an edition's set is built with bitwise OR and
 * tested with AND: input, camera and monitor_colors combine to 0x1 | 0x2 | 0x2000 = 0x2003.
 */
#pragma once
// The tool-flag word of an edition: each bit makes one tool exist.
#include <cstdint>

namespace morvanta::plugin {

using Group = std::uint32_t;

namespace tool {
inline constexpr Group input = 0x1;
inline constexpr Group camera = 0x2;
inline constexpr Group ca_reduction = 0x4;
inline constexpr Group film_profile = 0x8;
inline constexpr Group film_expand = 0x10;
inline constexpr Group print = 0x20;
inline constexpr Group print_media = 0x40;
inline constexpr Group color_head = 0x80;
inline constexpr Group grain = 0x100;
inline constexpr Group halation = 0x200;
inline constexpr Group halation_blue = 0x400;
inline constexpr Group bloom = 0x800;
inline constexpr Group vignette = 0x1000;
inline constexpr Group monitor_colors = 0x2000;
inline constexpr Group film_breath = 0x4000;
inline constexpr Group gate_weave = 0x8000;
inline constexpr Group output = 0x10000;
inline constexpr Group export_lut = 0x20000;
inline constexpr Group film_compression = 0x40000;
inline constexpr Group developer = 0x80000;
inline constexpr Group film_damage = 0x100000;
inline constexpr Group overscan = 0x200000;
inline constexpr Group blur = 0x40000000;
// Takes the top bit, which needs the unsigned type to stay a positive value. Bits 0x400000 to
// 0x20000000 are unassigned here, so a new flag can use one without overlapping another tool.
inline constexpr Group color_checker = 0x80000000;
}  // namespace tool

}  // namespace morvanta::plugin
