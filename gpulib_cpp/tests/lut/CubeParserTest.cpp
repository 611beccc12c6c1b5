/*
 * Checks the text reader for .cube tables: which spellings and line orders it accepts, and the
 * exact code and message for each rejected input. Tests go through parse(), which extracts a
 * CubeParser from a string and lets its exceptions pass to the caller. Accepted variants are
 * compared with one small table, the corners of the unit cube.
 */
#include "morvanta/gpu/lut/CubeParser.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace morvanta;

namespace {

// Red changes fastest, then green, then blue. Each line is six characters long, so substr(6) drops
// exactly one entry.
std::string eight_lines() {
    return "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

CubeParser parse(const std::string& text) {
    std::istringstream in(text);
    CubeParser parser;
    in >> parser;
    return parser;
}

}  // namespace

TEST(CubeParser, ReadsA3DTable) {
    // All rows must give the same table. Data lines may come before the size, so the number of
    // entries can only be judged once the input ends. That row also ends without a newline, and
    // another has a TITLE with no text.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"upper case", "LUT_3D_SIZE 2\n" + eight_lines()},
        {"lower case", "lut_3d_size 2\n" + eight_lines()},
        {"mixed case", "Lut_3D_Size 2\n" + eight_lines()},
        {"carriage returns, comments, title, blanks",
         "TITLE \"grey\"\r\n   # a comment\r\n\r\nTITLE\r\nLUT_3D_SIZE 2\r\n" + eight_lines()},
        {"data before size, unit domain", eight_lines() + "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_SIZE 2"},
        {"second size replaces the first", "LUT_3D_SIZE 3\nLUT_3D_SIZE 2\n" + eight_lines()},
    };
    for (const Case& c : cases) {
        CubeParser parser;
        ASSERT_NO_THROW(parser = parse(c.text)) << c.what;
        EXPECT_EQ(parser.lut_size, 2u) << c.what;
        // Eight entries of four floats: the text has three values per line and the reader adds an
        // alpha of 1.
        ASSERT_EQ(parser.data.size(), 32u) << c.what;
        // The bits of the index are the expected colour. Entry 5 is binary 101, so red and blue
        // are 1 and green is 0, as in the line "1 0 1".
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(parser.data[4 * i + 0], float(i & 1)) << c.what;
            EXPECT_EQ(parser.data[4 * i + 1], float((i >> 1) & 1)) << c.what;
            EXPECT_EQ(parser.data[4 * i + 2], float((i >> 2) & 1)) << c.what;
            EXPECT_EQ(parser.data[4 * i + 3], 1.0f) << c.what;
        }
    }
}

TEST(CubeParser, FailuresAreErrors) {
    struct Case {
        // Sizes 1 and 257 are out of range. The long negative size would wrap to 2 in 64-bit
        // unsigned arithmetic, and 1e39 is beyond the largest float, so neither may slip through
        // as a usable number. An unknown keyword is treated as a bad data line.
        std::string text;
        // In these rows 300 marks input that is understood but not supported, such as a 1D table
        // or a domain other than 0..1, and 604 marks malformed or incomplete input.
        int code;
        std::string message;
    } cases[] = {
        {"LUT_1D_SIZE 2\n", 300, "1D Cube format is not supported"},
        {"LUT_2D_SIZE 2\n", 300, "2D Cube format is not supported"},
        {"", 604, "Morvanta error: 3D lut has 0 size..."},
        {"# only\n  # comments\n", 604, "Morvanta error: 3D lut has 0 size..."},
        {"LUT_3D_SIZE\n", 604, "Morvanta error: 3D lut size is not correct at line: 1"},
        {"LUT_3D_SIZE 2 2\n", 604, "Morvanta error: 3D lut size is not correct at line: 1"},
        {"\nLUT_3D_SIZE two\n", 604, "Morvanta error: 3D lut size is not correct at line: 2"},
        {"LUT_3D_SIZE 1\n0 0 0\n", 604, "Morvanta error: 3D lut size is not correct at line: 1"},
        {"LUT_3D_SIZE 257\n", 604, "Morvanta error: 3D lut size is not correct at line: 1"},
        {"LUT_3D_SIZE 99999999999\n", 604, "Morvanta error: 3D lut size is not correct at line: 1"},
        // Each whole word is the number: no wrapping negatives, fractions or trailing letters.
        {"LUT_3D_SIZE -18446744073709551614\n", 604, "Morvanta error: 3D lut size is not correct at line: 1"},
        {"LUT_3D_SIZE 2.9\n", 604, "Morvanta error: 3D lut size is not correct at line: 1"},
        {"LUT_3D_SIZE 2x\n", 604, "Morvanta error: 3D lut size is not correct at line: 1"},
        {"LUT_3D_SIZE 2\n1x 2y 3z\n", 604, "Morvanta error: 3D lut data [1x 2y 3z] is not correct at line: 2"},
        {"LUT_3D_SIZE 2\n0 nan 0\n", 604, "Morvanta error: 3D lut data [0 nan 0] is not correct at line: 2"},
        {"LUT_3D_SIZE 2\n0 0 1e39\n", 604, "Morvanta error: 3D lut data [0 0 1e39] is not correct at line: 2"},
        {"DOMAIN_MAX 1 1 1.0.0\n", 604, "Morvanta error: 3D lut domain max is not correct at line: 1"},
        {"LUT_3D_SIZE 2\n0.1 0.2\n", 604, "Morvanta error: 3D lut data [0.1 0.2] is not correct at line: 2"},
        {"\n# c\nLUT_3D_SIZE 2\n  0.1 0.2  \n", 604, "Morvanta error: 3D lut data [0.1 0.2] is not correct at line: 4"},
        {"LUT_3D_SIZE 2\n0 0 0 0\n", 604, "Morvanta error: 3D lut data [0 0 0 0] is not correct at line: 2"},
        {"LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n", 604,
         "Morvanta error: 3D lut data [LUT_3D_INPUT_RANGE 0 1] is not correct at line: 2"},
        {"LUT_3D_SIZE 2\n0 x 0\n", 604, "Morvanta error: 3D lut data [0 x 0] is not correct at line: 2"},
        {"DOMAIN_MIN 0 0\n", 604, "Morvanta error: 3D lut domain min is not correct at line: 1"},
        {"DOMAIN_MAX 1 1 y\n", 604, "Morvanta error: 3D lut domain max is not correct at line: 1"},
        {"LUT_3D_SIZE 2\n" + eight_lines().substr(6), 604,
         "Morvanta error: 3D lut has 7 data lines, 8 expected for size 2"},
        {"LUT_3D_SIZE 2\n" + eight_lines() + "0 0 0\n", 604,
         "Morvanta error: 3D lut has 9 data lines, 8 expected for size 2"},
        {"LUT_3D_SIZE 2\nDOMAIN_MAX 2 2 2\n" + eight_lines(), 300,
         "Morvanta error: 3D lut domain other than 0..1 is not supported"},
        {"LUT_3D_SIZE 2\nDOMAIN_MIN -0.5 0 0\n" + eight_lines(), 300,
         "Morvanta error: 3D lut domain other than 0..1 is not supported"},
    };
    for (const Case& c : cases) {
        try {
            // The result is dropped on purpose: reaching the next line means nothing was thrown,
            // which is itself a failure.
            parse(c.text);
            ADD_FAILURE() << "read without error: " << c.text;
        } catch (const Error& e) {
            // Rows have no label, so the input text identifies the failing one.
            EXPECT_EQ(e.code, c.code) << c.text;
            EXPECT_EQ(e.message(), c.message) << c.text;
        }
    }
}

TEST(CubeParser, ValidDomainMaxIsKeptAndChangesNoData) {
    // The three spellings 1, 1.0 and 1e0 must all read as exactly 1, or the domain would be
    // refused as unsupported.
    CubeParser parser = parse("DOMAIN_MAX 1 1.0 1e0\nLUT_3D_SIZE 2\n" + eight_lines());
    EXPECT_EQ(parser.domain_max, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    // Entry 7 is the white corner, so its red value stays 1.
    EXPECT_EQ(parser.data[4 * 7], 1.0f);
}
