#pragma once
// Editions of the plug-in with other tool words, registered by the tool-context test program
// in place of the shipping edition, so that the test host can describe and instantiate them.
#include <morvanta/ofx/Group.h>

#include <cstddef>

namespace morvanta::ofx::testing::editions {

namespace tool = plugin::tool;

// The tools of the contexts under test, with the input and monitor tools of the shipping edition.
inline constexpr plugin::Group context_tools =
    tool::input | tool::camera | tool::monitor_colors | tool::film_profile | tool::developer | tool::film_compression |
    tool::film_expand | tool::print | tool::print_media | tool::color_head | tool::vignette | tool::overscan |
    tool::output | tool::export_lut | tool::blur | tool::color_checker;

inline constexpr plugin::Group every_tool = 0xFFFFFFFFu;

// Plug-in indices in the order of registration.
enum Index : std::size_t {
  closed,          // context_tools, no group open; the export parameters are described too
  open,            // context_tools, the open-group bits of these tools (blur's among others)
  blur_only_open,  // context_tools, open-group word exactly the blur bit
  every,           // every bit of the word
  print_only,      // the print bit alone: no profile selector, no colour head
  film_breath,     // the film-breath bit alone: print and colour head parameters, both groups hidden
  no_compression,  // the film-compression context described for a word without its bit
  camera_empty,    // the shipping tools with the camera choices and a camera source; no camera storage
  camera_filled,   // the same, its container filled with the camera selectors' fixture storage
  word_zero,       // no tool at all
  breath_word,     // 0x4000 alone
  print_media_word,  // 0x40 alone
  halation_word,     // 0x200 without the blue compensation bit
  halation_blue_word,  // 0x200 with 0x400
  shipping,          // the shipping edition's words
  monitor_open_more,  // the shipping tools, the monitor's open-group bit with another one
  count,
};

inline constexpr plugin::Group shipping_tools = 0x2003;
inline constexpr plugin::Group shipping_open_groups = 0x2000;

inline constexpr plugin::Group open_groups_of_open = tool::blur | tool::film_expand | tool::color_head |
                                                     tool::film_profile | tool::developer | tool::vignette |
                                                     tool::overscan | tool::output;

}  // namespace morvanta::ofx::testing::editions
