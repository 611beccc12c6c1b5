/*
 * Builds error values from a number, a category and an optional text, and formats the texts that
 * go with them. The category supplies a general wording when an Error has no text of its own.
 * Caught exceptions are turned into the same kind of value.
 */
#include "morvanta/Error.h"

#include <cstdarg>
#include <cstdio>

namespace morvanta {

const char* ErrorCategory::name() const noexcept { return "Morvanta"; }

std::string ErrorCategory::message(int code) const {
    switch (code) {
    case static_cast<int>(CommonError::ok): return "OK";
    case static_cast<int>(CommonError::not_supported): return "Not supported format";
    default: return "Unknown error";
    }
}

bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept {
    return code.value() == condition;
}

// Categories compare by address, so there must be one instance. A local static also works when
// another static initialiser calls this first.
const ErrorCategory& error_category() {
    static const ErrorCategory category;
    return category;
}

std::error_condition make_error_condition(CommonError e) {
    return {static_cast<int>(e), error_category()};
}

Error::Error() noexcept : category_(&error_category()) {}

// The category is kept by address and must outlive the Error.
Error::Error(std::error_condition condition, std::string message)
    : code(condition.value()), category_(&condition.category()), message_(std::move(message)) {}

Error::Error(CommonError e, std::string message) : Error(make_error_condition(e), std::move(message)) {}

std::string Error::message() const { return message_.empty() ? category_->message(code) : message_; }

namespace {

// Text beyond 1023 characters is cut; the last byte holds the terminating zero.
std::string format_1024(const char* format, va_list args) {
    char buffer[1024] = {};
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return std::string(buffer);
}

}  // namespace

std::string error_string(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_1024(format, args);
    va_end(args);
    return "Morvanta error: " + text;
}

std::string message_string(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_1024(format, args);
    va_end(args);
    return text;
}

Error exception_error(std::exception_ptr e) {
    try {
        // The stored exception can be examined only by throwing it again. A null pointer skips
        // this and ends as "unknown".
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return Error(CommonError::exception, ex.what());
    } catch (...) {
    }
    return Error(CommonError::exception, "unknown");
}

}  // namespace morvanta
