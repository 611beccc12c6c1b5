#include <gtest/gtest.h>

#include "morvanta/StringHash.h"

TEST(StringHash, GoldenValues) {
    EXPECT_EQ(morvanta::string_hash(""), 0x553e93901e462a6eULL);
    EXPECT_EQ(morvanta::string_hash("kodak-vision3-250d"), 0x8ab13a979daaea03ULL);
}
