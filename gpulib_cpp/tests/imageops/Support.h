/*
 * Gives image-operation tests a shared command queue, float textures computed texel by texel, and
 * comparison of what is read back. A test builds its input with image_texture or filled, runs an
 * operation on queue(), then hands two results of read to expect_same. LaunchTrace keeps the
 * recording of kernel launches switched on for its own lifetime, and param decodes one argument of
 * a record. Broken expectations are reported as gtest failures, so the value-returning helpers
 * still return something after one.
 */
#pragma once
// Helpers of the image-operation tests: a command queue of the process, textures made from
// and read back into float vectors, and the launch record of the CPU layer.

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/TextureHolder.h"

#include <morvanta/cuda_cpu/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace morvanta::test {

// One queue for the whole test program (returned at exit by the cache itself).
inline void* queue() {
    // The static is set by the first call and reused after that, so the tests share one queue and
    // must not return it themselves.
    static void* q = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
    return q;
}

using Pixel = std::array<float, 4>;
using PixelFn = std::function<Pixel(std::size_t x, std::size_t y)>;

inline TextureDesc desc2d(std::size_t w, std::size_t h,
                          TextureDesc::PixelFormat format = TextureDesc::rgba32f) {
    TextureDesc d;
    d.width = w;
    d.height = h;
    d.depth = 1;
    d.channels = 4;
    d.pixel_format = format;
    // Height alone decides the type: 4 by 1 is 1D, 4 by 2 is 2D. A test that needs a 2D texture
    // must ask for at least two rows.
    d.type = h == 1 ? TextureDesc::type_1d : TextureDesc::type_2d;
    d.mem_flags = 1;
    return d;
}

// Texels are packed row after row with four floats each, so texel (2, 1) of an image 3 wide starts
// at float (1 * 3 + 2) * 4 = 20.
inline std::shared_ptr<TextureHolder> image_texture(std::size_t w, std::size_t h, const PixelFn& fn) {
    std::vector<float> data(w * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const Pixel p = fn(x, y);
            std::memcpy(&data[(y * w + x) * 4], p.data(), sizeof p);
        }
    return TextureHolder::Make(queue(), desc2d(w, h), data.data(), false);
}

inline std::shared_ptr<TextureHolder> filled(std::size_t w, std::size_t h, Pixel p) {
    return image_texture(w, h, [p](std::size_t, std::size_t) { return p; });
}

// A deterministic pattern with different values in every channel.
inline Pixel pattern(std::size_t x, std::size_t y) {
    // The remainder runs from 0 to 16, so v covers 0 to 1 inclusive; texel (1, 1) gives 20 % 17 =
    // 3, which is 0.1875.
    const float v = float((x * 7 + y * 13) % 17) / 16.0f;
    return {v, 1.0f - v, float(x % 5) * 0.25f, float(y % 3) * 0.5f};
}

struct Image {
    std::size_t width = 0, height = 0;
    std::vector<float> data;
    // There is no bounds check, so the caller keeps x below width and y below height.
    Pixel at(std::size_t x, std::size_t y) const {
        Pixel p;
        std::memcpy(p.data(), &data[(y * width + x) * 4], sizeof p);
        return p;
    }
    float at(std::size_t x, std::size_t y, int c) const { return data[(y * width + x) * 4 + c]; }
};

inline Image read(const std::shared_ptr<TextureHolder>& t) {
    Image image;
    image.width = t->get_width();
    image.height = t->get_height();
    EXPECT_FALSE(t->get_contents(image.data));
    return image;
}

inline void expect_same(const Image& a, const Image& b, float tolerance = 0.0f) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.data.size(), b.data.size());
    std::size_t bad = 0;
    // The negated comparison also counts NaN as a mismatch. Every mismatch raises bad, but only
    // the first five are printed. Float 30 of an image 4 wide is reported as texel 3,1 channel 2.
    for (std::size_t i = 0; i < a.data.size(); ++i)
        if (!(std::fabs(a.data[i] - b.data[i]) <= tolerance) && bad++ < 5)
            ADD_FAILURE() << "texel " << i / 4 % a.width << "," << i / 4 / a.width << " channel "
                          << i % 4 << ": " << a.data[i] << " vs " << b.data[i];
    EXPECT_EQ(bad, 0u);
}

// Launches made while it lives, by kernel name.
class LaunchTrace {
public:
    LaunchTrace() { cuda_cpu::testing::set_launch_trace(true); }
    ~LaunchTrace() { cuda_cpu::testing::set_launch_trace(false); }
    std::vector<cuda_cpu::testing::LaunchRecord> take() { return cuda_cpu::testing::take_launch_trace(); }
    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (const auto& r : take()) n.push_back(r.kernel);
        return n;
    }
};

template <typename T>
T param(const cuda_cpu::testing::LaunchRecord& r, std::size_t index) {
    // A missing parameter yields the zero value, and on a size mismatch only the smaller byte
    // count is copied. T has to be trivially copyable, since its bytes are overwritten directly.
    T v{};
    EXPECT_LT(index, r.params.size());
    if (index < r.params.size()) {
        EXPECT_EQ(r.params[index].size(), sizeof(T)) << r.kernel << " parameter " << index;
        std::memcpy(&v, r.params[index].data(), std::min(sizeof(T), r.params[index].size()));
    }
    return v;
}

inline std::string log_file_contents() {
    const char* path = std::getenv("MORVANTA_LOGFILE");
    if (!path) return {};
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after a hit, so overlapping hits count: "aa" occurs twice
    // in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace morvanta::test
