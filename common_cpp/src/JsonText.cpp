/*
 * Checks JSON text against size and depth limits and returns a copy whose numbers are rewritten
 * into a form with a known range. A single pass copies strings whole, counts open brackets and
 * verifies numbers; other characters pass through unchanged, so grammar outside strings and
 * numbers is left to the parser. The stream overload collects the text under the same size limit
 * and then runs that pass.
 */
#include "morvanta/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace morvanta::json_text {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the front of text, 0 when it does not follow the grammar
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; `integral` tells whether it has neither part.
std::size_t number_length(std::string_view text, bool& integral) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && digit(text[i])) ++i;
        return i - start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    // Nothing more is read after a leading zero, so "01" has length 1 and the caller refuses it
    // for the digit that follows.
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return 0;
    }
    integral = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        integral = false;
        if (digits() == 0) return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        integral = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return 0;
    }
    return i;
}

// True when the whole text converts to T without overflow. 18446744073709551615 fails for int64_t
// but passes for uint64_t.
template <class T>
bool fits(std::string_view number) {
    T v;
    const auto [at, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    return ec == std::errc() && at == number.data() + number.size();
}

unexpected<Error> refuse(const char* what, std::size_t at) {
    return make_unexpected(CommonError::data_error,
                           error_string("JSON text %s at offset %zu", what, at));
}

}  // namespace

expected<std::string> bounded(std::string_view text, const Limits& limits) {
    // Text of exactly max_bytes is accepted.
    if (text.size() > limits.max_bytes) return refuse("is too large", limits.max_bytes);
    std::string out;
    out.reserve(text.size());
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // A string, copied whole; an escape takes the next character with it.
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            // A backslash as the last character moves i one past the end, hence >= and not ==.
            if (i >= text.size()) return refuse("has an unterminated string", start);
            out.append(text.substr(start, ++i - start));
            continue;
        }
        if (c == '{' || c == '[') {
            // Objects and arrays share one counter. With max_depth 2, "[[[" is refused at offset
            // 2.
            if (++depth > limits.max_depth) return refuse("is nested too deeply", i);
        } else if ((c == '}' || c == ']') && depth > 0) {
            // The depth test above keeps the unsigned counter from wrapping on a surplus closing
            // bracket, which is copied for the parser to judge.
            --depth;
        } else if (c == '-' || digit(c)) {
            // The sign is copied alone and the letters after it follow as ordinary characters.
            if (c == '-' && i + 1 < text.size() && text[i + 1] == 'I') {  // -Infinity
                out += c;
                ++i;
                continue;
            }
            bool integral = false;
            const std::size_t length = number_length(text.substr(i), integral);
            if (length == 0) return refuse("has a malformed number", i);
            // What could continue a number may not follow one: rewritten, "0e2e-309" would
            // become "0.0e-309", a number the parser reads that was never checked.
            constexpr std::string_view continuing = "0123456789.eE+-";
            if (i + length < text.size() && continuing.find(text[i + length]) != std::string_view::npos)
                return refuse("has a malformed number", i);
            const std::string_view number = text.substr(i, length);
            // An integer that fits 64 bits keeps its exact digits; going through double would
            // round those above 2^53.
            if (integral && (fits<std::int64_t>(number) || fits<std::uint64_t>(number))) {
                out.append(number);
            } else {
                double value = 0.0;
                const auto [at, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
                // A value such as 1e999 ends here, so the parser does not meet a number that
                // double cannot hold.
                if (ec != std::errc() || at != number.data() + number.size() || !std::isfinite(value))
                    return refuse("has a number out of range", i);
                char buffer[40];
                // Shortest text that reads back as the same double: "1.50" becomes "1.5", and
                // "1e2" becomes "100" and then "100.0".
                const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
                std::string_view shortest(buffer, std::size_t(written.ptr - buffer));
                out.append(shortest);
                // It stays a floating-point number for the reader.
                if (shortest.find_first_of(".e") == std::string_view::npos) out += ".0";
            }
            i += length;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

expected<std::string> bounded(std::istream& in, const Limits& limits) {
    std::string text;
    char buffer[65536];
    // The last, partly filled read fails but still leaves bytes, which gcount reports.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, std::size_t(in.gcount()));
        // Testing after each chunk stops an endless stream at most one buffer past the limit.
        if (text.size() > limits.max_bytes) return refuse("is too large", limits.max_bytes);
    }
    // End of input also stops the loop; bad() singles out a real read failure.
    if (in.bad()) return make_unexpected(CommonError::data_error, error_string("JSON text cannot be read"));
    return bounded(std::string_view(text), limits);
}

}  // namespace morvanta::json_text
