/*
 * Checks the Base64 functions against fixed texts, line lengths and round trips. Two helpers wrap
 * the string overloads for the table tests, the vector overloads are covered by the round trip,
 * and the block functions are called directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvanta/Base64.h"

namespace {

std::string encoded(const std::string& in, int line_length) {
    // Starting with old content shows that the output is replaced, not appended to.
    std::string out = "stale";
    base64::encode(in, out, line_length);
    return out;
}

std::string decoded(const std::string& in) {
    std::string out = "stale";
    base64::decode(in, out);
    return out;
}

}  // namespace

TEST(Base64, EncodesGroupsAndLineBreaks) {
    struct Case {
        std::string in;
        int line_length;
        std::string out;
    };
    // Covers one, two and three byte endings, then line lengths around the group size. The last
    // case gives its length explicitly because a plain literal would stop at the zero byte.
    const Case cases[] = {
        {"", 76, ""},
        {"abc", 76, "YWJj\r\n"},
        {"A", 76, "QQ=="},
        {"AB", 76, "QUI="},
        {"abcd", 76, "YWJjZA=="},
        {"abcdef", 76, "YWJjZGVm\r\n"},
        {"abcdef", 4, "YWJj\r\nZGVm\r\n"},
        {"abcdefg", 3, "YWJj\r\nZGVm\r\nZw==\r\n"},   // below 4: every group on its own line
        {"abcdefg", 0, "YWJj\r\nZGVm\r\nZw==\r\n"},
        {"abcdefg", -8, "YWJj\r\nZGVm\r\nZw==\r\n"},
        {"abcdefg", 8, "YWJjZGVm\r\nZw=="},
        {std::string("\x00\xff\xfe", 3), 76, "AP/+\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in + " / " + std::to_string(c.line_length));
        EXPECT_EQ(encoded(c.in, c.line_length), c.out);
    }
}

TEST(Base64, LinesOf76Characters) {
    // 57 bytes make 19 groups, exactly one line of 76 characters plus its break.
    const std::string line = encoded(std::string(57, 'z'), 76);
    ASSERT_EQ(line.size(), 78u);
    EXPECT_EQ(line.substr(76), "\r\n");

    // The extra byte starts a second line, and its padded group gets no break.
    const std::string two = encoded(std::string(58, 'z'), 76);
    ASSERT_EQ(two.size(), 78u + 4u);
    EXPECT_EQ(two.substr(0, 78), line);
    EXPECT_EQ(two.substr(78), "eg==");

    // At the end of the data the line is full and the input is complete at once; this must give
    // one break, not two.
    const std::string longer = encoded(std::string(57 * 3, 'z'), 76);
    EXPECT_EQ(longer, line + line + line);
}

TEST(Base64, DecodesSkippingEverythingOutsideTheAlphabet) {
    struct Case {
        std::string in;
        std::string out;
    };
    // In "QQ==QQ==" the pads are skipped, leaving four values of 16, which join into the bytes 41
    // 04 10.
    const Case cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QQ", "A"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"YWJj\r\nZGVm\r\n", "abcdef"},
        {" Y W\tJj\nZ G V m ", "abcdef"},
        {"QQ==QQ==", std::string("\x41\x04\x10", 3)},  // pads do not end the data
        {"Q", ""},                                     // a single leftover character
        {"YWJjZ", "abc"},
        {"*YW.Jj:", "abc"},
        {"AP/+", std::string("\x00\xff\xfe", 3)},
        {std::string("YW\x00\x80\xffJj", 7), "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(decoded(c.in), c.out);
    }
}

TEST(Base64, BytesRoundTrip) {
    std::vector<std::uint8_t> all;
    // 770 bytes; since 37 is odd, each run of 256 steps passes through every byte value once.
    for (int i = 0; i < 256 * 3 + 2; ++i) all.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    // The lengths cover each remainder modulo 3 and both sides of a 57-byte line.
    for (std::size_t len : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 770u}) {
        for (int line_length : {76, 64, 4, 0}) {
            SCOPED_TRACE(std::to_string(len) + " / " + std::to_string(line_length));
            const std::vector<std::uint8_t> in(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(len));
            std::vector<std::uint8_t> text, back{1, 2, 3};
            base64::encode(in, text, line_length);
            base64::decode(text, back);
            EXPECT_EQ(back, in);
        }
    }
}

TEST(Base64, Blocks) {
    const unsigned char in[3] = {'M', 'a', 'n'};
    unsigned char out[4];
    base64::encodeblock(in, out, 3);
    EXPECT_EQ(std::string(out, out + 4), "TWFu");
    // With length 1 the 'a' and 'n' still in the array must not affect the result.
    base64::encodeblock(in, out, 1);
    EXPECT_EQ(std::string(out, out + 4), "TQ==");

    const unsigned char values[4] = {19, 22, 5, 46};  // T W F u
    unsigned char bytes[3];
    base64::decodeblock(values, bytes);
    EXPECT_EQ(std::string(bytes, bytes + 3), "Man");
}
