/*
 * Loads LUT images from packages into camera and film profiles and checks the resulting GPU
 * tables. Each image is generated with a chosen red scale, sealed into a package, read back and
 * handed to a profile, after which red_scale recovers the number from the texture and so
 * identifies which image landed in which slot. The tests also require that a failed load leaves
 * the earlier tables untouched. They need a working GPU device, since every profile is built on a
 * command queue from the shared device cache.
 */
#include "morvanta/gpu/lut/ProfileLut.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/lut/LutPackage.h"

using namespace morvanta;
using lut_package::Bytes;

namespace {

const Bytes key(32, 0x3c);

// Borrows a command queue for one test and hands it back on destruction. Tests declare it before
// their profiles, so it is destroyed after them and the queue outlives its users.
class Queue {
public:
    Queue() : queue_(SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue()) {}
    ~Queue() { SimpleSingleton<gpu_device_cache>::Instance().return_command_queue(queue_); }
    void* get() const { return queue_; }

private:
    void* queue_;
};

// A float TIFF of a square 2D LUT of the given level holding (scale r, g, b): entry (r, g, b)
// of the N = level^2 cube at pixel ((b % level) N + r, (b / level) N + g).
Bytes lut_image(int level, float scale) {
    // Level 2 gives n = 4 and an 8 x 8 image, whose 64 pixels hold exactly the 4^3 entries; level
    // 8 gives n = 64 and 512 x 512. The level must be at least 2, because the values are divided
    // by n - 1.
    const int n = level * level, side = n * level;
    cv::Mat bgr(side, side, CV_32FC3);
    // OpenCV takes the row first and stores blue first, hence the swapped order in the access and
    // the value. At level 2 the entry r = 2, g = 1, b = 3 lands in row 1 * 4 + 1 = 5, column 1 * 4
    // + 2 = 6.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                bgr.at<cv::Vec3f>((b / level) * n + g, (b % level) * n + r) =
                    cv::Vec3f(float(b) / float(n - 1), float(g) / float(n - 1), scale * float(r) / float(n - 1));
    Bytes out;
    EXPECT_TRUE(cv::imencode(".tiff", bgr, out, {cv::IMWRITE_TIFF_COMPRESSION, 1}));  // exact floats
    return out;
}

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("MORVANTA_TEST_SCRATCH");
    std::filesystem::path p = dir ? dir : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(p);
    return (p / name).string();
}

MLutXmp film_package(const std::string& name, const std::vector<Bytes>& images) {
    const std::string path = scratch(name);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_FALSE(lut_package::write_file(path, lut_package::format_film, images, key));
    auto package = MLutXmp::open(path, key);
    EXPECT_TRUE(package) << package.error().message();
    return std::move(*package);
}

// Red of the entry (N - 1, 0, 0) of a 3D LUT: the scale the table was made with.
float red_scale(const CLut& lut) {
    std::vector<float> texels;
    EXPECT_FALSE(lut.get_texture()->get_contents(texels));
    // Texels are four floats each with red varying fastest, so for size 64 this reads index 252.
    // Red is at its maximum there, which makes the value equal to the scale.
    return texels[4 * (lut.get_lut_size() - 1)];
}

const StreamSpace space;

}  // namespace

TEST(ProfileLut, CameraProfileFromAPackage) {
    Queue queue;
    const std::string path = scratch("camera.clut");
    ASSERT_FALSE(lut_package::write_file(path, lut_package::format_camera, {lut_image(8, 0.5f)}, key));
    auto package = CameraLutXmp::open(path, key);
    ASSERT_TRUE(package) << package.error().message();

    CameraProfile profile(queue.get(), space, MRVT_TransformDirection_Forward);
    EXPECT_FALSE(profile.get());
    ASSERT_FALSE(profile.load(*package));
    ASSERT_TRUE(profile.get());
    EXPECT_EQ(profile.get()->get_lut_size(), 64u);
    EXPECT_EQ(profile.get()->get_lut_type(), CLut::type_3d);
    EXPECT_EQ(profile.get()->get_texture()->get_depth(), 64u);
    EXPECT_NEAR(red_scale(*profile.get()), 0.5f, 1e-6f);

    // An empty package is an error and keeps the loaded table.
    const auto held = profile.get();
    // Writing a package with no image succeeds; it is the profile that must refuse it.
    auto empty = CameraLutXmp::from_packet(*lut_package::write(lut_package::format_camera, {}, key), key);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(profile.load(*empty));
    EXPECT_EQ(profile.get(), held);
}

TEST(ProfileLut, FilmProfileLoadsUpToFourTables) {
    Queue queue;
    FilmProfile profile(queue.get(), space, MRVT_TransformDirection_Forward);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(profile.get(static_cast<FilmProfile::Type>(i)));

    std::vector<Bytes> five;
    // Scales 0.1 to 0.5 tell the images apart, so a table in the wrong slot is noticed. The fifth
    // image has no slot, and the load is still expected to succeed.
    for (int i = 0; i < 5; ++i) five.push_back(lut_image(2, 0.1f * float(i + 1)));
    ASSERT_FALSE(profile.load(film_package("five.mlut", five)));
    for (int i = 0; i < 4; ++i) {
        const auto& lut = profile.get(static_cast<FilmProfile::Type>(i));
        ASSERT_TRUE(lut) << i;
        EXPECT_EQ(lut->get_lut_type(), CLut::type_3d);
        EXPECT_EQ(lut->get_lut_size(), 4u);
        EXPECT_NEAR(red_scale(*lut), 0.1f * float(i + 1), 1e-6f) << i;
    }
    // An index past the last slot must give an empty result, not another table.
    EXPECT_FALSE(profile.get(static_cast<FilmProfile::Type>(4)));

    FilmProfile two(queue.get(), space, MRVT_TransformDirection_Forward);
    ASSERT_FALSE(two.load(film_package("two.mlut", {lut_image(2, 1.0f), lut_image(3, 1.0f)})));
    // Level 3 means 3 * 3 = 9 entries per axis. Tables of different sizes may share a profile, and
    // slots without an image stay empty.
    EXPECT_EQ(two.get(FilmProfile::lut_1)->get_lut_size(), 9u);
    EXPECT_FALSE(two.get(FilmProfile::lut_2));
    EXPECT_FALSE(two.get(FilmProfile::lut_3));
}

TEST(ProfileLut, FilmProfileKeepsEveryTableWhenOneFails) {
    Queue queue;
    FilmProfile profile(queue.get(), space, MRVT_TransformDirection_Forward);
    ASSERT_FALSE(profile.load(film_package("good.mlut", {lut_image(2, 0.2f), lut_image(2, 0.4f)})));
    // These copies keep the old tables alive, so equal pointers later prove that the very same
    // objects are still held.
    const auto first = profile.get(FilmProfile::lut_0), second = profile.get(FilmProfile::lut_1);

    // A PNG signature in front of nothing decodable.
    Bytes broken = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // The signature gets the broken image through the package checks, so the failure happens while
    // the profile loads. Placed in the middle, it shows that neither the good image before it nor
    // the one after it takes effect.
    Error error = profile.load(film_package("broken.mlut", {lut_image(2, 0.9f), broken, lut_image(2, 0.9f)}));
    EXPECT_TRUE(error);
    EXPECT_EQ(profile.get(FilmProfile::lut_0), first);
    EXPECT_EQ(profile.get(FilmProfile::lut_1), second);
    EXPECT_FALSE(profile.get(FilmProfile::lut_2));
}

TEST(ProfileLut, FilmProfileOfAnotherTargetType) {
    Queue queue;
    FilmProfile profile(queue.get(), CLut::type_2d, space, MRVT_TransformDirection_Forward);
    EXPECT_EQ(profile.get_target_type(), CLut::type_2d);
    ASSERT_FALSE(profile.load(film_package("square.mlut", {lut_image(2, 1.0f)})));
    // The slot is typed as a general table, and the cast reaches the transform that names the
    // kernel, which shows the conversion chosen for a 2D target.
    const auto lut = std::dynamic_pointer_cast<CLutTransform>(profile.get(FilmProfile::lut_0));
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->get_kernel_name(), "kernel_resample2DLut_to_2DLut");
    EXPECT_EQ(lut->get_lut_type(), CLut::type_2d);
    // A 2D target keeps the square layout: level 2 gives 4 entries per axis in 2 tiles per row, so
    // 8 pixels.
    EXPECT_EQ(lut->get_texture()->get_width(), 8u);
}
