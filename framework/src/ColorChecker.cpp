#include "morvanta/ColorChecker.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

// Patches of the two SG charts for which no reference measurement is at hand (all but the
// first and fifth rows of SG140 and the first and fourth rows of SG96) hold stand-in values:
// the neutral ring continues its white/grey/black pattern, rows 2 and 3 of SG96 repeat the
// 24-patch chart's chromatic rows, and the remaining patches are a deterministic spread over
// the gamut. Replace them with measured values when these become available.

// A broken chart definition is a programming error: stop, whatever the build type.
#define MORVANTA_CHART_CHECK(condition)                                                         \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "%s:%d: Assertion failed: %s\n", __FILE__, __LINE__, #condition);    \
      std::abort();                                                                             \
    }                                                                                           \
  } while (false)

namespace morvanta {

#include "ColorCheckerData.inc"

std::shared_ptr<ColorCheckerHolder> ColorCheckerHolder::Make(const CCDefinition& definition, std::uint64_t rows,
                                                             std::uint64_t cols) {
  return std::make_shared<impl::ColorCheckerHolder>(definition, rows, cols);
}

namespace impl {

ColorCheckerHolder::ColorCheckerHolder(const CCDefinition& definition, std::uint64_t rows, std::uint64_t cols)
    : rows_(rows), cols_(cols) {
  std::cerr << "Default rows[" << rows << "]: " << definition.size() << std::endl;
  if (definition.empty()) {
    color_map_ = {0.0f, 0.0f, 0.0f};
    return;
  }
  MORVANTA_CHART_CHECK(rows == definition.size());
  color_map_.reserve(rows * cols * 3);
  for (std::size_t i = 0; i < definition.size(); ++i) {
    std::cerr << "Default cols[" << cols << "]: " << definition[i].size() << std::endl;
    MORVANTA_CHART_CHECK(cols == definition[i].size());
    for (const auto& patch : definition[i]) {
      color_map_.push_back(patch[0]);
      color_map_.push_back(patch[1]);
      color_map_.push_back(patch[2]);
    }
  }
}

}  // namespace impl

namespace Settings::Main::ColorChecker {

cc_list::cc_list()
    : list_{ColorCheckerHolder::Make(SGColorChecker140R0::color_map, 10, 14),
            ColorCheckerHolder::Make(SGColorChecker96R0::color_map, 8, 12),
            ColorCheckerHolder::Make(CCPassport24R0::color_map, 4, 6)} {}

}  // namespace Settings::Main::ColorChecker

}  // namespace morvanta
