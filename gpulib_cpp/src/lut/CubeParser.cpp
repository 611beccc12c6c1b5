/*
 * Reads a 3D LUT in cube text form into a flat list of RGBA floats, line by line until the stream
 * ends. Blank lines, comments and titles are skipped, keyword lines set the size and domain, and
 * what is left must be a colour of three numbers. Since keywords may come after the data, the
 * entry count and the domain are checked once all lines are read. Rejected input is thrown as an
 * Error, and the parser may then be partly filled.
 */
#include "morvanta/gpu/lut/CubeParser.h"

#include <morvanta/Numbers.h>

#include <string>
#include <string_view>

namespace morvanta {

namespace {

constexpr std::string_view blanks = " \t\n\v\f\r";

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(blanks);
    // Past this return a non-blank character exists, so the search from the end must find one too.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        const auto start = line.find_first_not_of(blanks, i);
        if (start == std::string_view::npos) break;
        auto end = line.find_first_of(blanks, start);
        if (end == std::string_view::npos) end = line.size();
        words.emplace_back(line.substr(start, end - start));
        i = end;
    }
    return words;
}

// The whole word is the number: no trailing characters, no fractions for the size, finite values.
template <class T>
bool read_number(const std::string& word, T& value) {
    return parse_number(word, value);
}

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The format must hold a single %i, which takes the line number.
[[noreturn]] void fail_data(const char* format, int line) {
    throw Error(CommonError::data_error, error_string(format, line));
}

}  // namespace

std::istream& operator>>(std::istream& stream, CubeParser& parser) {
    constexpr std::size_t max_entries = CubeParser::max_size * CubeParser::max_size * CubeParser::max_size;
    parser.data.clear();
    int number = 0;
    std::string raw;
    // A last line without a newline still gets through: getline then sets only eof, so the line is
    // handled before this test ends the loop.
    while (!stream.eof() && !stream.fail()) {
        if (!std::getline(stream, raw)) break;
        // Counts blank and comment lines too, so the numbers in messages match the text.
        ++number;
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimmed(line);
        // Past this test the line has a non-blank character, so words_of returns at least one word
        // and words[0] is valid.
        if (line.empty() || line.front() == '#') continue;
        const auto words = words_of(line);
        const std::string keyword = lowered(words[0]);
        if (keyword == "title") continue;
        if (keyword == "lut_1d_size") throw Error(CommonError::not_supported, "1D Cube format is not supported");
        if (keyword == "lut_2d_size") throw Error(CommonError::not_supported, "2D Cube format is not supported");
        if (keyword == "lut_3d_size") {
            unsigned long long size = 0;
            // The range test comes before the narrowing to size_t and the reserve, so a huge
            // number in the text cannot ask for a huge allocation.
            if (words.size() != 2 || !read_number(words[1], size) || size < CubeParser::min_size ||
                size > CubeParser::max_size)
                fail_data("3D lut size is not correct at line: %i", number);
            parser.lut_size = static_cast<std::size_t>(size);
            parser.data.reserve(parser.lut_size * parser.lut_size * parser.lut_size * parser.channels);
            continue;
        }
        if (keyword == "domain_min" || keyword == "domain_max") {
            const bool is_min = keyword == "domain_min";
            auto& domain = is_min ? parser.domain_min : parser.domain_max;
            const char* message =
                is_min ? "3D lut domain min is not correct at line: %i" : "3D lut domain max is not correct at line: %i";
            if (words.size() != 4) fail_data(message, number);
            for (int i = 0; i < 3; ++i)
                if (!read_number(words[i + 1], domain[i])) fail_data(message, number);
            continue;
        }
        // A keyword that is not handled above also ends up here and is rejected as bad data.
        float rgb[3];
        if (words.size() != 3 || !read_number(words[0], rgb[0]) || !read_number(words[1], rgb[1]) ||
            !read_number(words[2], rgb[2])) {
            const std::string text(line);
            throw Error(CommonError::data_error,
                        error_string("3D lut data [%s] is not correct at line: %i", text.c_str(), number));
        }
        // Limits memory when data lines come before a size line, or without one, and the real
        // count is not yet known.
        if (parser.data.size() / 4 >= max_entries)
            throw Error(CommonError::data_error, error_string("3D lut has too many data lines at line: %i", number));
        parser.data.insert(parser.data.end(), {rgb[0], rgb[1], rgb[2], 1.0f});
    }
    if (parser.lut_size == 0) throw Error(CommonError::data_error, error_string("3D lut has 0 size..."));
    const std::size_t expected = parser.lut_size * parser.lut_size * parser.lut_size;
    // Size 33, for example, needs 35937 data lines, no more and no fewer.
    if (parser.data.size() / 4 != expected)
        throw Error(CommonError::data_error, error_string("3D lut has %zu data lines, %zu expected for size %zu",
                                                          parser.data.size() / 4, expected, parser.lut_size));
    if (parser.domain_min != std::array<float, 3>{0.0f, 0.0f, 0.0f} ||
        parser.domain_max != std::array<float, 3>{1.0f, 1.0f, 1.0f})
        throw Error(CommonError::not_supported, error_string("3D lut domain other than 0..1 is not supported"));
    return stream;
}

}  // namespace morvanta
