/*
 * Checks that CLutCubeInput fills a 3D texture from .cube text or from float data. The round trip
 * writes a table to a file, streams it into the LUT and compares texels with the generating
 * function at zero tolerance. The other tests cover a parse error leaving the LUT empty and
 * loading through a TextureInput reference.
 */
#include "morvanta/gpu/lut/CLutCubeInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "LutTestSupport.h"

using namespace morvanta;
using namespace morvanta::lut_test;

namespace {

// The channels follow different curves and green mixes two inputs, so swapped axes or channels
// would show up in the comparison.
const Colour curved = [](float r, float g, float b) {
    return Rgb{std::pow(r, 2.2f), 0.5f * g + 0.25f * b, std::sqrt(b) * 0.9f + 0.05f};
};

std::string cube_text(std::size_t n, const Colour& f) {
    std::ostringstream out;
    out << "# written by the test\nTITLE \"curved\"\nLUT_3D_SIZE " << n << "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
    // Nine significant digits are enough for a float to survive the trip through text unchanged,
    // which the zero tolerance of the round trip depends on.
    out << std::setprecision(9);
    const auto data = table_3d(n, f);
    // Alpha is skipped because .cube lines carry three values. The \r\n endings make the reader
    // cope with carriage returns on data lines.
    for (std::size_t i = 0; i < data.size(); i += 4) out << data[i] << ' ' << data[i + 1] << ' ' << data[i + 2] << "\r\n";
    return out.str();
}

class CubeInputTest : public ::testing::Test {
protected:
    Queue queue;
};

}  // namespace

TEST_F(CubeInputTest, CubeFileRoundTrip) {
    const char* dir = std::getenv("MORVANTA_TEST_SCRATCH");
    const std::filesystem::path folder = dir ? dir : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    for (std::size_t n : {2u, 5u, 33u}) {
        const auto path = folder / ("curved_" + std::to_string(n) + ".cube");
        // The temporary stream is closed at the end of this statement, so the text is completely
        // written before the file is opened for reading. Binary mode keeps the line endings as
        // given.
        std::ofstream(path, std::ios::binary) << cube_text(n, curved);
        CLutCubeInput lut(queue.get());
        std::ifstream in(path, std::ios::binary);
        in >> lut;
        EXPECT_EQ(lut.get_lut_size(), n);
        EXPECT_EQ(lut.get_lut_type(), CLut::type_3d);
        ASSERT_TRUE(lut.get_texture());
        EXPECT_EQ(lut.get_texture()->get_type(), TextureDesc::type_3d);
        EXPECT_EQ(lut.get_texture()->get_depth(), n);
        expect_table(lut, CLut::type_3d, curved, 0.0f, "round trip");
    }
}

TEST_F(CubeInputTest, ReaderFailuresReachTheCallerAsErrors) {
    CLutCubeInput lut(queue.get());
    std::istringstream bad("LUT_3D_SIZE 2\n0 0\n");
    try {
        // The error must come out of the extraction as an Error; another exception type would not
        // be caught here and would fail the test.
        bad >> lut;
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, 604);
    }
    EXPECT_FALSE(lut.get_texture());
    EXPECT_EQ(lut.get_lut_size(), 0u);
}

TEST_F(CubeInputTest, FloatDataBecomesAThreeDimensionalTexture) {
    CLutCubeInput lut(queue.get());
    // One entry is a valid cube when loaded as data, although the text reader refuses LUT_3D_SIZE
    // 1.
    const std::vector<float> one = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_FALSE(lut.load_from_data(one, 1));
    EXPECT_EQ(lut.get_lut_size(), 1u);
    EXPECT_EQ(lut.get_texture()->get_type(), TextureDesc::type_3d);
    EXPECT_EQ(read_back(lut.get_texture()), one);

    // Through the base class too, and a short vector is refused without touching the texture.
    TextureInput& base = lut;
    const auto held = lut.get_texture();
    // Size 2 needs 8 entries of 4 floats; this vector has 7.
    EXPECT_EQ(base.load_from_data(std::vector<float>(4 * 7, 0.0f), 2).code, 603);
    EXPECT_EQ(lut.get_texture(), held);
    ASSERT_FALSE(base.load_from_data(table_3d(3, curved), 3));
    EXPECT_EQ(lut.get_lut_size(), 3u);
    expect_table(lut, CLut::type_3d, curved, 0.0f, "through the base");
}
