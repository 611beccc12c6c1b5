/*
 * Rebiases the exponent between 127 and 15 and moves the mantissa by 13 bits, working on raw bit
 * patterns so that no half-float instruction is needed. Both functions are stateless, and a half
 * that is not NaN survives the trip to float and back unchanged.
 */
#pragma once
// Conversions between 32-bit floats and the 16-bit half-float patterns of half textures.

#include <cstdint>
#include <cstring>

namespace morvanta::cuda {

// Rounds to nearest even; overflow gives infinity, NaN stays NaN.
inline std::uint16_t float_to_half(float value) {
    std::uint32_t x;
    std::memcpy(&x, &value, sizeof(x));
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::uint32_t exponent = (x >> 23) & 0xffu;
    std::uint32_t mantissa = x & 0x7fffffu;
    // Bit 0x200 keeps a NaN whose payload lies only in the 13 dropped bits from turning into
    // infinity.
    if (exponent == 0xffu)
        return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (e <= 0) {
        // Such values lie below 2^-25, half the smallest subnormal, and become signed zero. At e =
        // -10 exactly 2^-25 is a tie and goes to even, 0; anything above it gives 1.
        if (e < -10) return static_cast<std::uint16_t>(sign);
        // Subnormal halves have no implied leading one, so it is made explicit before the shift.
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = sign | (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // a carry may reach infinity
    return static_cast<std::uint16_t>(half);
}

inline float half_to_float(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t x;
    if (exponent == 0) {
        if (mantissa == 0) {
            x = sign;
        } else {
            // A subnormal counts in steps of 2^-24, and the product is exact: pattern 1 gives
            // 2^-24.
            float value = static_cast<float>(mantissa) * (1.0f / 16777216.0f);
            std::memcpy(&x, &value, sizeof(x));
            x |= sign;
        }
    } else if (exponent == 31) {
        x = sign | 0x7f800000u | (mantissa << 13);
    } else {
        // 112 is 127 - 15: 0x3c00 has exponent 15, which becomes 127, giving 1.0f.
        x = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }
    float result;
    std::memcpy(&result, &x, sizeof(result));
    return result;
}

}  // namespace morvanta::cuda
