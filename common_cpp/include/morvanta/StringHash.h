/*
 * Hashes a text, at compile time if wanted, by folding whole 8-byte blocks into one 64-bit state,
 * then the 1 to 7 bytes left over, then a final mix.
 */
#pragma once
// The system's string hash: 64-bit MurmurHash2 (MurmurHash64A) with the seed 0xc70f6907.
// Stored hashes (profile databases among them) depend on it: never swap in std::hash.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvanta {

inline constexpr std::uint64_t string_hash_seed = 0xc70f6907ULL;

constexpr std::uint64_t murmur_hash64a(const char* data, std::size_t len, std::uint64_t seed) noexcept {
    constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    // The length enters the starting state, so it affects the hash apart from the bytes.
    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(len) * m);
    // 18 bytes give 2 blocks and a tail of 2, which enters the switch at case 2.
    const std::size_t blocks = len / 8;
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint64_t k = 0;
        // The cast to unsigned char stops bytes from 0x80 up being sign-extended where char is
        // signed.
        for (int b = 7; b >= 0; --b)  // little-endian block, whatever the host
            k = (k << 8) | static_cast<unsigned char>(data[i * 8 + static_cast<std::size_t>(b)]);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const char* tail = data + blocks * 8;
    // Each case adds its byte and falls through to the lower ones; with no tail the extra
    // multiplication is skipped as well.
    switch (len & 7) {
    case 7: h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(tail[6])) << 48; [[fallthrough]];
    case 6: h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(tail[5])) << 40; [[fallthrough]];
    case 5: h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(tail[4])) << 32; [[fallthrough]];
    case 4: h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(tail[3])) << 24; [[fallthrough]];
    case 3: h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(tail[2])) << 16; [[fallthrough]];
    case 2: h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(tail[1])) << 8; [[fallthrough]];
    case 1:
        h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(tail[0]));
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// Takes the view's full size, so zero bytes inside the text count.
constexpr std::uint64_t string_hash(std::string_view text) noexcept {
    return murmur_hash64a(text.data(), text.size(), string_hash_seed);
}

}  // namespace morvanta
