#pragma once
// The stream (colour) space record: an analytic transform (matrices and transfer-curve
// parameters) and a table transform (forward and inverse 3D LUTs held by reference).

#include "morvanta/math/Types.h"

#include <cstdint>
#include <string>

enum MRVT_TransformDirection : std::int32_t {
    MRVT_TransformDirection_Forward = 0,
    MRVT_TransformDirection_Inverse = 1,
};

namespace morvanta {

// One RGBA entry of zeros: where a LUT reference points when it holds no table.
inline constexpr float mrvt_default_lut_entry[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace morvanta

// A reference to one 3D LUT in memory (size^3 entries of `channels` floats, not owned).
struct MRVT_LutParams {
    bool enabled = false;
    std::uint32_t size = 1;
    std::uint32_t channels = 4;
    const float* data = morvanta::mrvt_default_lut_entry;
};

namespace morvanta {

using ::MRVT_LutParams;

enum MRVT_StreamSpace_Type : std::int32_t {
    MRVT_StreamSpace_Type_ColorSpace = 0,
    MRVT_StreamSpace_Type_Camera = 30,
};

// Transfer-curve parameters, handed to the kernels as raw blocks: the flag sits in a
// 32-bit slot whose other bytes stay zero, the floats follow.
template <std::size_t N>
struct MRVT_TransferParams {
    bool enabled = false;
    std::uint8_t reserved[3] = {0, 0, 0};
    float values[N] = {};
};
using MRVT_TransferParamsA = MRVT_TransferParams<6>;
using MRVT_TransferParamsB = MRVT_TransferParams<10>;
static_assert(sizeof(MRVT_TransferParamsA) == 28);
static_assert(sizeof(MRVT_TransferParamsB) == 44);

struct MRVT_StreamSpace_TransformFunc {
    bool is_identity = true;
    math::float4x4 forward_matrix = math::float4x4(arma::fill::eye);
    math::float4x4 inverse_matrix = math::float4x4(arma::fill::eye);
    MRVT_TransferParamsA transfer_params_a{};
    MRVT_TransferParamsB transfer_params_b{};
};

struct MRVT_StreamSpace_TransformLut {
    bool is_identity = true;
    MRVT_LutParams forward{};
    MRVT_LutParams inverse{};
};

struct _MRVT_StreamSpace_ {
    MRVT_StreamSpace_Type type = MRVT_StreamSpace_Type_ColorSpace;
    bool expandable = false;
    MRVT_StreamSpace_TransformFunc transform_func{};
    MRVT_StreamSpace_TransformLut transform_lut{};
    std::string id = "rec_709_g22";
    std::string name = "Rec.709";

    _MRVT_StreamSpace_() = default;
    _MRVT_StreamSpace_(const _MRVT_StreamSpace_&) = default;
    _MRVT_StreamSpace_& operator=(const _MRVT_StreamSpace_&) = default;
    _MRVT_StreamSpace_(_MRVT_StreamSpace_&& other) noexcept;
    // Moves the texts (the source's are left empty) and copies everything else.
    _MRVT_StreamSpace_& operator=(_MRVT_StreamSpace_&& other) noexcept;
    ~_MRVT_StreamSpace_() = default;
};

using StreamSpace = _MRVT_StreamSpace_;

inline _MRVT_StreamSpace_::_MRVT_StreamSpace_(_MRVT_StreamSpace_&& other) noexcept
    : type(other.type),
      expandable(other.expandable),
      transform_func(other.transform_func),
      transform_lut(other.transform_lut),
      id(std::move(other.id)),
      name(std::move(other.name)) {
    other.id.clear();
    other.name.clear();
}

inline _MRVT_StreamSpace_& _MRVT_StreamSpace_::operator=(_MRVT_StreamSpace_&& other) noexcept {
    if (this == &other) return *this;
    type = other.type;
    expandable = other.expandable;
    transform_func = other.transform_func;
    transform_lut = other.transform_lut;
    id = std::move(other.id);
    name = std::move(other.name);
    other.id.clear();
    other.name.clear();
    return *this;
}

}  // namespace morvanta
