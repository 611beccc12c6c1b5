#pragma once
// Helpers of the LUT device tests: a borrowed queue, reading textures back, and tables made
// from a function on the host.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/lut/CLut.h"

namespace morvanta::lut_test {

class Queue {
public:
    Queue() : queue_(SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue()) {}
    ~Queue() { SimpleSingleton<gpu_device_cache>::Instance().return_command_queue(queue_); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    void* get() const { return queue_; }

private:
    void* queue_;
};

using Rgb = std::array<float, 3>;
using Colour = std::function<Rgb(float, float, float)>;

inline std::vector<float> read_back(const std::shared_ptr<TextureHolder>& texture) {
    std::vector<float> texels;
    EXPECT_FALSE(texture->get_contents(texels));
    EXPECT_EQ(texels.size(), texture->get_width() * texture->get_height() * texture->get_depth() * 4);
    return texels;
}

inline float grid(std::size_t i, std::size_t n) { return n > 1 ? float(i) / float(n - 1) : 0.0f; }

// An N^3 table of f in 3D order (red fastest).
inline std::vector<float> table_3d(std::size_t n, const Colour& f) {
    std::vector<float> data;
    data.reserve(n * n * n * 4);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                const Rgb c = f(grid(r, n), grid(g, n), grid(b, n));
                data.insert(data.end(), {c[0], c[1], c[2], 1.0f});
            }
    return data;
}

// A square 2D image of f for level (N = level^2, side level^3), rows top first.
inline std::vector<float> table_2d(std::size_t level, const Colour& f) {
    const std::size_t n = level * level, side = n * level;
    std::vector<float> data(side * side * 4, 0.0f);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                const std::size_t x = (b % level) * n + r, y = (b / level) * n + g;
                const Rgb c = f(grid(r, n), grid(g, n), grid(b, n));
                float* e = &data[(y * side + x) * 4];
                e[0] = c[0];
                e[1] = c[1];
                e[2] = c[2];
                e[3] = 1.0f;
            }
    return data;
}

// Compares the entries of a LUT texture of the given layout with f at its grid points.
inline void expect_table(const CLut& lut, CLut::Type layout, const Colour& f, float tolerance, const char* what) {
    const auto texels = read_back(lut.get_texture());
    const std::size_t n = lut.get_lut_size();
    const std::size_t level = static_cast<std::size_t>(std::lround(std::sqrt(double(n))));
    const std::size_t side = layout == CLut::type_2d ? level * n : 0;
    float worst = 0.0f;
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                const std::size_t index = layout == CLut::type_2d
                                              ? ((b / level) * n + g) * side + (b % level) * n + r
                                              : r + n * (g + n * b);
                const float* e = &texels[index * 4];
                const Rgb c = f(grid(r, n), grid(g, n), grid(b, n));
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(e[k] - c[k]));
                if (std::fabs(e[3] - 1.0f) > 1e-6f) worst = std::max(worst, 1.0f);
            }
    EXPECT_LE(worst, tolerance) << what;
}

inline const Colour identity = [](float r, float g, float b) { return Rgb{r, g, b}; };
// Affine, so that trilinear resampling reproduces it exactly at any grid.
inline const Colour affine = [](float r, float g, float b) {
    return Rgb{0.2f + 0.5f * g, 1.0f - b, 0.3f * r + 0.1f + 0.2f * b};
};
// Per-channel curves: what a 1D table holds.
inline Rgb curves_of(const Colour& f, float r, float g, float b) { return {f(r, r, r)[0], f(g, g, g)[1], f(b, b, b)[2]}; }

}  // namespace morvanta::lut_test
