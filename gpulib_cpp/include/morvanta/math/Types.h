#pragma once
// Small fixed-size vectors and matrices used for positions, colours and kernel arguments.
// The storage is Armadillo's; the float vectors add named components bound to their own
// elements.

#include <armadillo>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

namespace morvanta::math {

// A named accessor bound to one storage location through three function objects.
template <typename T>
class assigned_property {
public:
    std::function<void(T)> setter;
    std::function<T()> getter;
    std::function<T&()> reference_getter;

    assigned_property() = default;
    assigned_property(std::function<void(const T&)> set, std::function<T()> get,
                      std::function<T&()> ref)
        : setter(std::move(set)), getter(std::move(get)), reference_getter(std::move(ref)) {}

    assigned_property(const assigned_property&) = default;
    assigned_property& operator=(const assigned_property&) = default;
    assigned_property(assigned_property&& other) noexcept
        : setter(std::exchange(other.setter, {})),
          getter(std::exchange(other.getter, {})),
          reference_getter(std::exchange(other.reference_getter, {})) {}
    assigned_property& operator=(assigned_property&& other) noexcept {
        if (this != &other) {
            setter = std::exchange(other.setter, {});
            getter = std::exchange(other.getter, {});
            reference_getter = std::exchange(other.reference_getter, {});
        }
        return *this;
    }

    // Convenience: read through the getter, write through the setter.
    operator T() const { return getter(); }
    assigned_property& operator=(const T& value) {
        setter(value);
        return *this;
    }
};

namespace detail {

template <std::size_t N>
using fixed_fcol = typename arma::Col<float>::template fixed<N>;

// Builds the component bound to element i of v.
template <typename V>
assigned_property<float> bind_component(V* v, arma::uword i) {
    return assigned_property<float>(
        [v, i](const float& value) { (*v)[i] = value; },
        [v, i]() { return (*v)[i]; },
        [v, i]() -> float& { return (*v)[i]; });
}

}  // namespace detail

// The element storage comes first (the Armadillo base), the components after it. A copy's
// components are bound to the copy's own elements; assignment copies elements only.
#define MORVANTA_MATH_FLOAT_VECTOR_COMMON(NAME, N)                                         \
    using base_type = detail::fixed_fcol<N>;                                               \
    using base_type::base_type;                                                            \
    NAME() : base_type(arma::fill::zeros) {}                                               \
    NAME(const std::initializer_list<float>& list) : base_type(list) {}                           \
    NAME(const NAME& other) : base_type(static_cast<const base_type&>(other)) {}           \
    NAME(NAME&& other) noexcept : base_type(static_cast<const base_type&>(other)) {}       \
    NAME& operator=(const NAME& other) {                                                   \
        base_type::operator=(static_cast<const base_type&>(other));                        \
        return *this;                                                                      \
    }                                                                                      \
    NAME& operator=(NAME&& other) noexcept {                                               \
        base_type::operator=(static_cast<const base_type&>(other));                        \
        return *this;                                                                      \
    }                                                                                      \
    template <typename T1>                                                                 \
    NAME& operator=(const arma::Base<float, T1>& expr) {                                   \
        base_type::operator=(expr);                                                        \
        return *this;                                                                      \
    }

class float2 : public detail::fixed_fcol<2> {
public:
    MORVANTA_MATH_FLOAT_VECTOR_COMMON(float2, 2)
    assigned_property<float> x = detail::bind_component(this, 0);
    assigned_property<float> y = detail::bind_component(this, 1);
};

class float3 : public detail::fixed_fcol<3> {
public:
    MORVANTA_MATH_FLOAT_VECTOR_COMMON(float3, 3)
    assigned_property<float> x = detail::bind_component(this, 0);
    assigned_property<float> y = detail::bind_component(this, 1);
    assigned_property<float> z = detail::bind_component(this, 2);
};

class float4 : public detail::fixed_fcol<4> {
public:
    MORVANTA_MATH_FLOAT_VECTOR_COMMON(float4, 4)
    assigned_property<float> x = detail::bind_component(this, 0);
    assigned_property<float> y = detail::bind_component(this, 1);
    assigned_property<float> z = detail::bind_component(this, 2);
    assigned_property<float> w = detail::bind_component(this, 3);
};

#undef MORVANTA_MATH_FLOAT_VECTOR_COMMON

using uint2 = arma::Col<std::uint32_t>::fixed<2>;
using uint3 = arma::Col<std::uint32_t>::fixed<3>;
using uint4 = arma::Col<std::uint32_t>::fixed<4>;

using int2 = arma::Col<std::int32_t>::fixed<2>;
using int3 = arma::Col<std::int32_t>::fixed<3>;
using int4 = arma::Col<std::int32_t>::fixed<4>;

// Boolean vectors hold 32-bit words (nonzero means true). They are distinct types so that
// the kernel-argument encoder can tell them from the unsigned vectors.
template <std::size_t N>
class bool_vector : public arma::Col<std::uint32_t>::fixed<N> {
public:
    using base_type = typename arma::Col<std::uint32_t>::template fixed<N>;
    using base_type::base_type;
    bool_vector() : base_type(arma::fill::zeros) {}
    bool_vector(const std::initializer_list<std::uint32_t>& list) : base_type(list) {}
};
using bool2 = bool_vector<2>;
using bool3 = bool_vector<3>;
using bool4 = bool_vector<4>;

using float2x2 = arma::Mat<float>::fixed<2, 2>;
using float3x3 = arma::Mat<float>::fixed<3, 3>;
using float4x4 = arma::Mat<float>::fixed<4, 4>;

}  // namespace morvanta::math
