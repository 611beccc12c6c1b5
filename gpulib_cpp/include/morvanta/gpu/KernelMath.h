#pragma once
// One-dimensional filter weights computed on the host, in 32-bit floats.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvanta::math {

// `size` normalised Gaussian weights; index size/2 is the centre (an even size is one
// element longer on the left). A size of 0 leaves the vector empty.
void make_gaussian_kernel(std::vector<float>& weights, std::uint64_t size, float sigma);

// One half of a Gaussian (index 0 is the centre) reaching down to about `epsilon`, at most
// max(max_size, 16) weights, with the one-sided mass beyond each index in `second`.
void make_gaussian_kernel(std::pair<std::vector<float>, std::vector<float>>& result, float sigma,
                          float epsilon, std::int32_t max_size);

// Appends `count` box widths whose successive box blurs approximate a Gaussian of `sigma`.
void make_gaussian_boxes(std::vector<float>& boxes, float sigma, std::uint64_t count);

// Normalised weights of the piecewise-quadratic resampling kernel stretched by `scale`
// (always an odd count centred on the middle weight; scale 0 gives the identity).
void magic_resampler(float scale, std::vector<float>& weights);

}  // namespace morvanta::math
