#pragma once
// The value-or-error result type. Code everywhere uses these names only, so that the
// implementation underneath can change in this one place.

#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "morvanta/Error.h"

namespace morvanta {

template <class T, class E = Error>
using expected = tl::expected<T, E>;

template <class E = Error>
using unexpected = tl::unexpected<E>;

template <class E>
using bad_expected_access = tl::bad_expected_access<E>;

using unexpect_t = tl::unexpect_t;
inline constexpr unexpect_t unexpect{};

// return morvanta::make_unexpected(Error(CommonError::not_found, ...));
template <class E>
constexpr unexpected<std::decay_t<E>> make_unexpected(E&& e) {
    return unexpected<std::decay_t<E>>(std::forward<E>(e));
}

// Shorthand for the common case: an Error with a code and a message.
inline unexpected<Error> make_unexpected(CommonError code, std::string message) {
    return unexpected<Error>(Error(code, std::move(message)));
}

}  // namespace morvanta
