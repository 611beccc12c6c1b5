#pragma once
// JSON texts from outside (state documents, preset lists, presets) are read through here before
// any parser sees them: their size and nesting are bounded, and every number is checked against
// the JSON grammar and the double range and rewritten in its shortest round-trip form, so the
// recursive, table-driven parsers behind only ever meet plain numbers of a bounded depth.
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "morvanta/Expected.h"

namespace morvanta::json_text {

struct Limits {
    std::size_t max_bytes = std::size_t(16) << 20;
    std::size_t max_depth = 64;
};

// The checked text, or a data error saying what is beyond the limits or malformed.
expected<std::string> bounded(std::string_view text, const Limits& limits = {});
expected<std::string> bounded(std::istream& in, const Limits& limits = {});

}  // namespace morvanta::json_text
