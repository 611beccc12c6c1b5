/*
 * Checks the pass that JSON text goes through as bounded: it limits size and nesting and rewrites
 * numbers, then returns the new text or an Error. It accepts a string or a stream, with default or
 * given Limits. The brackets and numbers are looked at without a full grammar check, so some
 * inputs here are accepted although they are not valid JSON.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "morvanta/JsonText.h"

namespace {

using morvanta::json_text::bounded;
using morvanta::json_text::Limits;

TEST(JsonText, NestingAndSizeAreBounded) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto refused = bounded(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 604);
    EXPECT_NE(refused.error().message().find("nested too deeply"), std::string::npos);

    const Limits limits;
    // Nesting of exactly max_depth passes. In the second check the outer object adds one level to
    // the same number of brackets, which is one too many.
    const std::string at_limit = std::string(limits.max_depth, '{') + std::string(limits.max_depth, '}');
    EXPECT_TRUE(bounded(at_limit));
    EXPECT_FALSE(bounded("{\"a\":" + std::string(limits.max_depth, '[') + std::string(limits.max_depth, ']') + "}"));
    // Brackets inside strings, escaped quotes among them, are text.
    const std::string quoted = "{\"a\":\"" + std::string(1000, '[') + "\\\"[[\"}";
    // If the escaped quote ended the string, the last quote would open a new one that is never
    // closed, and the text would be refused.
    ASSERT_TRUE(bounded(quoted));
    EXPECT_EQ(*bounded(quoted), quoted);

    // 17 characters against a size limit of 16. The stream overload is held to its limit in the
    // same way, 100 against 64.
    EXPECT_FALSE(bounded(std::string(17, ' '), Limits{16, 64}));
    std::istringstream large(std::string(100, ' '));
    EXPECT_FALSE(bounded(large, Limits{64, 64}));
    EXPECT_FALSE(bounded("{\"open"));
}

TEST(JsonText, NumbersBecomeTheirShortestForm) {
    // Numbers with a fraction or exponent are written as doubles and keep a ".0" when whole.
    // Integers stay as they are while they fit 64 bits, signed or unsigned; 18446744073709551616
    // is one past the unsigned range and becomes a double. NaN, Infinity and the contents of
    // strings are left alone.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[0e308]", "[0.0]"},
        {"[-0.0]", "[-0.0]"},
        {"[1E2]", "[100.0]"},
        {"[0.1]", "[0.1]"},
        {"[5e-324]", "[5e-324]"},
        {"[42, -7, 18446744073709551615, -9223372036854775808]", "[42, -7, 18446744073709551615, -9223372036854775808]"},
        {"[18446744073709551616]", "[18446744073709551616.0]"},
        {"{\"n\": NaN, \"i\": -Infinity, \"s\": \"1e999\"}", "{\"n\": NaN, \"i\": -Infinity, \"s\": \"1e999\"}"},
    };
    for (const auto& c : cases) {
        const auto out = bounded(c.text);
        // The streamed part runs only on failure, so error() is not called on a result that holds
        // a value.
        ASSERT_TRUE(out) << c.text << ": " << out.error().message();
        EXPECT_EQ(*out, c.expected) << c.text;
    }
    // A 60-digit mantissa with e297 is 1.2e356, beyond the double range; with e240 it is taken.
    EXPECT_FALSE(bounded("[123456789012345678901234567890123456789012345678901234567890e297]"));
    const auto long_mantissa = bounded("[123456789012345678901234567890123456789012345678901234567890e240]");
    ASSERT_TRUE(long_mantissa);
    const std::string inner = long_mantissa->substr(1, long_mantissa->size() - 2);
    // The mantissa is about 1.23e59, so with e240 the number is about 1.23e299.
    EXPECT_EQ(std::strtod(inner.c_str(), nullptr), 1.2345678901234567890e299);
    // The longest shortest form of a double has 24 characters, as in -1.7976931348623157e+308.
    EXPECT_LE(inner.size(), 24u);

    // The first four are malformed and the next two overflow. The last is not zero but would round
    // to zero, so it is refused, while a true zero such as 0e308 is accepted.
    for (const char* bad : {"[1.]", "[-]", "[1e]", "[1e+]", "[1e400]", "[-1e400]", "[2e-400]"})
        EXPECT_FALSE(bounded(bad)) << bad;
    // A number run on into what would read as another once rewritten ("0e2" is "0.0", and
    // "0.0e-309" a number never checked).
    for (const char* bad : {"[0e2e-309]", "[1e5.5]", "[1.5.5]", "[12-3]", "[1e2+3]", "[0e2E9]"})
        EXPECT_FALSE(bounded(bad)) << bad;
}

}  // namespace
