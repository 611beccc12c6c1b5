#pragma once
// Numbers read from outside text: the whole text is one number in the C locale, with no blanks,
// signs other than a leading '-', or trailing characters. Floating values must be finite
// (subnormals are taken; NaN, infinities and values beyond the type's range are refused).
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace morvanta {

template <class T>
bool parse_number(std::string_view text, T& value) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    T parsed{};
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || ec != std::errc() || at != end) return false;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(parsed)) return false;
    }
    value = parsed;
    return true;
}

}  // namespace morvanta
