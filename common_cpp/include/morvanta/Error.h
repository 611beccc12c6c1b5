#pragma once
// The error value of the system: a code from CommonError, the "Morvanta" category and a message.

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

namespace morvanta {

enum class CommonError : std::int32_t {
    ok = 0,
    not_supported = 300,
    exception = 400,
    not_found = 602,
    memory_error = 603,
    data_error = 604,
    access_error = 605,
};

class ErrorCategory : public std::error_category {
public:
    ~ErrorCategory() override = default;
    const char* name() const noexcept override;
    std::string message(int code) const override;
    // Compares values only: an error code of any category matches the integer.
    bool equivalent(const std::error_code& code, int condition) const noexcept override;
    using std::error_category::equivalent;
};

// The one category of the process, created on first use.
const ErrorCategory& error_category();

std::error_condition make_error_condition(CommonError e);

class Error {
public:
    std::int32_t code = 0;

    // Success: code 0, empty message.
    Error() noexcept;
    Error(std::error_condition condition, std::string message = {});
    Error(CommonError e, std::string message = {});

    std::int32_t value() const noexcept { return code; }
    const std::error_category& category() const noexcept { return *category_; }
    // The stored message, or the category's text for the code when none was stored.
    std::string message() const;
    // True when the operation failed.
    explicit operator bool() const noexcept { return code != 0; }

private:
    const std::error_category* category_;
    std::string message_;
};

// printf-style; the text is cut at 1023 characters. error_string adds "Morvanta error: " in front.
std::string error_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string message_string(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Error 400 of a caught exception: a standard exception's text, "unknown" for anything else.
// Call inside a catch block (or pass the exception).
Error exception_error(std::exception_ptr e = std::current_exception());

}  // namespace morvanta

template <>
struct std::is_error_condition_enum<morvanta::CommonError> : std::true_type {};
