#include <gtest/gtest.h>

#include <string>

#include "morvanta/StringHash.h"

// Expected values come from a separate implementation of the published algorithm; stored
// hashes in users' databases depend on them.
TEST(StringHash, GoldenValues) {
    struct Case {
        std::string text;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0x553e93901e462a6eULL},
        {"kodak-vision3-250d", 0x8ab13a979daaea03ULL},
        {"a", 0x454ddee488c1ed6bULL},
        {"1234567", 0x6d7a4e79e8a2cbf6ULL},            // tail only
        {"abcdefgh", 0x783db3e38db898bbULL},           // one block, no tail
        {"abcdefghi", 0xb4ec9257851c8aafULL},          // block and tail
        {"film_gates_academy_super_35mm_137", 0x3b05230067316400ULL},
        {std::string("\xff\x80\x00\x7f", 4), 0xf0c2b775fce1d63bULL},  // bytes above 0x7f and a zero byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(morvanta::string_hash(c.text), c.hash);
    }
    EXPECT_EQ(6142509188972423790ULL, morvanta::string_hash(""));
    // Callers use it for compile-time keys.
    static_assert(morvanta::string_hash("kodak-vision3-250d") == 0x8ab13a979daaea03ULL);
}
