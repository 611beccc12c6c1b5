/*
 * Checks how error codes, their texts and the value-or-error type fit together. An Error pairs a
 * numeric code with an optional stored text; message() returns that text when there is one and
 * otherwise asks the shared category. The formatters build such texts, and exception_error turns
 * the exception being handled into an Error. An expected then carries either a value or an Error
 * out of a function. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "morvanta/Error.h"
#include "morvanta/Expected.h"

using morvanta::CommonError;
using morvanta::Error;

TEST(Error, CodesTheirTruthAndDefaultTexts) {
    struct Case {
        CommonError code;
        int value;
        bool failed;
        const char* text;
    };
    // Zero is the one code here that converts to false. The codes from 400 up share "Unknown
    // error", so a caller who wants a telling text has to store one in the Error.
    const Case cases[] = {
        {CommonError::ok, 0, false, "OK"},
        {CommonError::not_supported, 300, true, "Not supported format"},
        {CommonError::exception, 400, true, "Unknown error"},
        {CommonError::not_found, 602, true, "Unknown error"},
        {CommonError::memory_error, 603, true, "Unknown error"},
        {CommonError::data_error, 604, true, "Unknown error"},
        {CommonError::access_error, 605, true, "Unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Error e(c.code);
        EXPECT_EQ(e.code, c.value);
        EXPECT_EQ(e.value(), c.value);
        EXPECT_EQ(static_cast<bool>(e), c.failed);
        EXPECT_EQ(e.message(), c.text);
        EXPECT_STREQ(e.category().name(), "Morvanta");
    }
    const Error success;
    EXPECT_FALSE(success);
    EXPECT_EQ(success.message(), "OK");
    // Standard error categories are compared by address, so error_category() has to hand out the
    // same object on each call.
    EXPECT_EQ(&success.category(), &morvanta::error_category());
}

TEST(Error, StoredMessageWinsOverCategoryText) {
    // The prefix is added by error_string, not by message(), which returns a stored text
    // unchanged.
    const Error e(CommonError::not_found, morvanta::error_string("file %s could not be opened or found", "a.cube"));
    EXPECT_EQ(e.message(), "Morvanta error: file a.cube could not be opened or found");
    EXPECT_EQ(e.code, 602);
}

TEST(Error, CommonErrorIsAnErrorCondition) {
    // This implicit conversion compiles only while std::is_error_condition_enum is true for
    // CommonError.
    const std::error_condition condition = CommonError::data_error;
    EXPECT_EQ(condition.value(), 604);
    EXPECT_EQ(&condition.category(), &morvanta::error_category());
    const Error e(condition, "x");
    EXPECT_EQ(e.code, 604);
    EXPECT_EQ(e.message(), "x");
}

TEST(Error, CategoryComparesValuesOnly) {
    const auto& category = morvanta::error_category();
    // The category of the code passed in is ignored: 602 matches from the generic and the system
    // category alike, while 603 fails even with this category.
    EXPECT_TRUE(category.equivalent(std::error_code(602, std::generic_category()), 602));
    EXPECT_TRUE(category.equivalent(std::error_code(602, std::system_category()), 602));
    EXPECT_FALSE(category.equivalent(std::error_code(603, category), 602));
    // The other overload keeps its standard meaning.
    EXPECT_TRUE(category.equivalent(602, std::error_condition(602, category)));
    EXPECT_EQ(category.default_error_condition(300), std::error_condition(300, category));
}

TEST(Error, FormattersCutAt1023Characters) {
    const std::string long_text(2000, 'x');
    const std::string with_prefix = morvanta::error_string("%s", long_text.c_str());
    // The limit counts the formatted text alone; the 16 characters of the prefix come on top, 1039
    // in all.
    EXPECT_EQ(with_prefix.size(), 16u + 1023u);
    EXPECT_EQ(with_prefix.substr(0, 16), "Morvanta error: ");
    EXPECT_EQ(with_prefix.substr(16), std::string(1023, 'x'));
    EXPECT_EQ(morvanta::message_string("%s", long_text.c_str()), std::string(1023, 'x'));

    EXPECT_EQ(morvanta::message_string("%d-%s", 7, "a"), "7-a");
    EXPECT_EQ(morvanta::error_string("%s", ""), "Morvanta error: ");
    // A text of exactly the limit must come back whole, which catches a cut made one character
    // early.
    const std::string exact(1023, 'y');
    EXPECT_EQ(morvanta::message_string("%s", exact.c_str()), exact);
}

TEST(Error, CaughtExceptionsBecomeError400) {
    try {
        throw std::runtime_error("device lost");
    } catch (...) {
        // The call takes no argument, so it has to be made while the handler is still active.
        const Error e = morvanta::exception_error();
        EXPECT_EQ(e.code, 400);
        EXPECT_EQ(e.message(), "device lost");
    }
    try {
        // An int has no what() to take a text from, hence the fixed word.
        throw 42;
    } catch (...) {
        EXPECT_EQ(morvanta::exception_error().message(), "unknown");
    }
    // A text of formatting characters is kept as it is, never used as a format.
    try {
        throw std::invalid_argument("100% %s %n");
    } catch (...) {
        EXPECT_EQ(morvanta::exception_error().message(), "100% %s %n");
    }
}

namespace {

// Exercises both ways to return: the plain int becomes the value, so 4 gives 8, and zero or less
// becomes an Error with code 604 and a formatted text.
morvanta::expected<int> parse_positive(int v) {
    if (v <= 0) return morvanta::make_unexpected(CommonError::data_error, morvanta::error_string("bad %d", v));
    return v * 2;
}

}  // namespace

TEST(Expected, HoldsValueOrError) {
    const auto good = parse_positive(4);
    // Stops the test here on failure, since the next line reads a value that would not exist.
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, 8);

    const auto bad = parse_positive(-1);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, 604);
    EXPECT_EQ(bad.error().message(), "Morvanta error: bad -1");

    const morvanta::expected<std::string> other = morvanta::make_unexpected(Error(CommonError::not_found));
    EXPECT_EQ(other.error().code, 602);
    // Asking for the value of a failed result throws; the cast only discards the result.
    EXPECT_THROW((void)other.value(), morvanta::bad_expected_access<Error>);

    const morvanta::expected<void> failed = morvanta::unexpected(Error(CommonError::memory_error, "m"));
    EXPECT_EQ(failed.error().message(), "m");
    // Without a value to hold, a default-constructed result stands for success.
    const morvanta::expected<void> done;
    EXPECT_TRUE(done);
}
