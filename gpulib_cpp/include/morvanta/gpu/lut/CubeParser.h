#pragma once
// The reader of the Cube LUT text format, in the subset the system takes.

#include <array>
#include <cstddef>
#include <istream>
#include <vector>

#include "morvanta/Error.h"

namespace morvanta {

// One Cube text as read. Every failure is thrown as a morvanta::Error: 300 for 1D and 2D
// tables and for a domain other than 0..1, 604 for anything malformed (a size outside
// min_size..max_size, a bad line, no size, or a number of data lines other than N^3).
struct CubeParser {
    static constexpr std::size_t min_size = 2;
    static constexpr std::size_t max_size = 256;

    std::vector<float> data;  // R, G, B, 1 per data line, in the order read
    std::size_t lut_size = 0;
    std::size_t channels = 4;
    std::array<float, 3> domain_min = {0.0f, 0.0f, 0.0f};
    std::array<float, 3> domain_max = {1.0f, 1.0f, 1.0f};
};

std::istream& operator>>(std::istream& stream, CubeParser& parser);

}  // namespace morvanta
