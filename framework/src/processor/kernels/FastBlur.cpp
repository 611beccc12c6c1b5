/*
 * Blurs a texture with two one-dimensional passes, along x into a line texture and then along y.
 * set_radius() prepares everything that depends on the radius: it halves a large radius until it
 * fits max_radius, doubling options_.step each time, and stores paired weights and offsets in
 * buffers. process() then works at the destination's size divided by that step and enlarges the
 * result. The math functions build a full symmetric kernel first and fold it into one side of
 * pairs.
 */
#include "morvanta/processor/kernels/FastBlur.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "morvanta/gpu/Config.h"
#include "morvanta/gpu/KernelMath.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/gpu/kernels/ResampleKernel.h"
#include "morvanta/math/Types.h"

namespace morvanta {

namespace math {

namespace {

// NaN fails both comparisons: a radius that is not a number is refused with the others.
void check_radius(float r, const char* where) {
  if (r >= 0.0f && r <= largest_blur_radius) return;
  throw std::invalid_argument(std::string(where) + ": radius " + std::to_string(r) + " is not a number from 0 to " +
                              std::to_string(static_cast<int>(largest_blur_radius)));
}

// Keeps zero radius in the same 4k - 1 form as the other kernels. Folded below, it becomes one
// pair with weight 0.5 and offset 0, which read on both sides adds up to 1.
void identity_kernel(std::vector<float>& w, float& sigma, int& n) {
  w = {0.0f, 1.0f, 0.0f};
  n = 3;
  sigma = 0.0f;
}

}  // namespace

std::vector<float> get_separable_optical_flow(float s, float& sigma, int& size) {
  check_radius(s, "FastBlur optical flow weights");
  std::vector<float> w;
  if (s == 0.0f) {
    identity_kernel(w, sigma, size);
    return w;
  }
  const int c = static_cast<int>(std::ceil(s));
  size = 4 * c - 1;
  if (c > 2) {
    magic_resampler(static_cast<float>(size), w);
    // The size is read back from w, so the caller's n matches what the resampler produced.
    size = static_cast<int>(w.size());
    sigma = static_cast<float>(size) * 0.5f;
  } else {
    // Small radii: the resampling kernel would be too narrow; a Gaussian three times wider.
    sigma = 2.0f * s;
    // For s = 1 this gives 11 taps with sigma 2, where 4 * c - 1 would give 3.
    size = 4 * static_cast<int>(std::ceil(3.0f * s)) - 1;
    make_gaussian_kernel(w, static_cast<std::uint64_t>(size), sigma);
  }
  return w;
}

// Appends to weights and offsets without clearing them, so pass them in empty; count covers the
// new pairs only. An unknown type throws.
void get_kernel_weights(KernelWeightsType type, float s, std::vector<float>& weights, std::vector<float>& offsets,
                        float& sigma, int& count) {
  check_radius(s, "FastBlur weights");
  std::vector<float> w;
  int n = 0;
  switch (type) {
    case gaussian:
      if (s == 0.0f) {
        identity_kernel(w, sigma, n);
      } else {
        sigma = 2.0f * s / 3.0f;
        // Sizes have the form 4k - 1: s = 1.5 gives sigma 1 and 7 taps, 3 on each side of the
        // centre, which is three sigma.
        n = 4 * static_cast<int>(std::ceil(s)) - 1;
        make_gaussian_kernel(w, static_cast<std::uint64_t>(n), sigma);
      }
      break;
    case optical_flow:
      w = get_separable_optical_flow(s, sigma, n);
      break;
    default:
      throw std::invalid_argument("FastBlur: unknown kernel weights type");
  }

  // One side from the centre outwards, the centre halved since every pair is read on both
  // sides; n/2 + 1 is even, so the side splits into whole pairs.
  const int c = n / 2;
  std::vector<float> side;
  side.reserve(static_cast<std::size_t>(c) + 1);
  side.push_back(0.5f * w[static_cast<std::size_t>(c)]);
  for (int i = c - 1; i >= 0; --i) side.push_back(w[static_cast<std::size_t>(i)]);
  count = (c + 1) / 2;
  for (int j = 0; j < count; ++j) {
    const float a = side[static_cast<std::size_t>(2 * j)];
    const float b = side[static_cast<std::size_t>(2 * j + 1)];
    const float sum = a + b;
    // Two neighbours become one read placed between them by weight: 0.3 and 0.1 give weight 0.4 at
    // offset 2j + 0.25, which suits linear filtering. A pair of zeros would divide by zero, so it
    // gets the first position.
    weights.push_back(sum);
    offsets.push_back(static_cast<float>(2 * j) + (sum != 0.0f ? b / sum : 0.0f));
  }
}

}  // namespace math

FastBlur::FastBlur(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
                   const std::string& library_path)
    : FastBlur(command_queue, source, destination, radius, math::gaussian, wait_until_completed, library_path) {}

FastBlur::FastBlur(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, math::KernelWeightsType type,
                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_convolve2_line", source, destination, wait_until_completed, library_path),
      type_(type) {
  // type_ must be set by now, as set_radius() builds the weights from it.
  set_radius(radius);
}

FastBlur::~FastBlur() = default;

void FastBlur::set_radius(float radius) {
  // Checked before anything changes, so a refused radius leaves the old settings. An infinite one
  // would also never leave the halving loop.
  math::check_radius(radius, "FastBlur::set_radius");
  radius_ = {radius, radius, radius, radius};
  float s = radius / 1.4142135f;
  options_.step = 1.0f;
  // If max_radius were 8, radius 40 would start at 28.3 and be halved twice to 7.1, with step 4.
  while (s > static_cast<float>(max_radius)) {
    s *= 0.5f;
    options_.step *= 2.0f;
  }
  std::vector<float> weights;
  std::vector<float> offsets;
  float sigma = 0.0f;
  math::get_kernel_weights(type_, s, weights, offsets, sigma, options_.count);
  options_.weights = MemoryHolder::Make(get_command_queue(), weights.data(), weights.size() * sizeof(float),
                                        MemoryDesc::read_write);
  options_.offsets = MemoryHolder::Make(get_command_queue(), offsets.data(), offsets.size() * sizeof(float),
                                        MemoryDesc::read_write);
}

void FastBlur::process() { fast_process(get_source(), get_destination(), options_); }

void FastBlur::fast_process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination, const Options& options) {
  if (radius_[0] == 0.0f && radius_[1] == 0.0f && radius_[2] == 0.0f && radius_[3] == 0.0f) {
    PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
    return;
  }
  // The working size follows the destination, so that must not be null here. 1920 x 1080 at step 4
  // gives 480 x 270; fractions are cut off.
  TextureDesc desc = destination->get_desc();
  desc.width = static_cast<std::uint64_t>(static_cast<float>(desc.width) / options.step);
  desc.height = static_cast<std::uint64_t>(static_cast<float>(desc.height) / options.step);
  desc.pixel_format = config::low_res_pixel_format;
  desc.mem_flags = 8;
  const auto line = desc.make(get_command_queue());

  std::shared_ptr<TextureHolder> input = source;
  std::shared_ptr<TextureHolder> output = destination;
  std::shared_ptr<TextureHolder> reduced;
  if (options.step > 1.0f) {
    reduced = desc.make(get_command_queue());
    if (options.step > 2.0f)
      ResampleKernel(get_command_queue(), source, reduced, ResampleKernel::bilinear, get_wait_completed(),
                     get_library_path())
          .process();
    else
      PassKernel(get_command_queue(), source, reduced, get_wait_completed(), get_library_path()).process();
    // Both passes can use reduced as input and output because line lies between them. The same
    // holds for a caller passing one texture as source and destination.
    input = reduced;
    output = reduced;
  }

  auto pass = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                  math::float2 direction) {
    execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
      encoder.set(from, 0);
      encoder.set(to, 1);
      encoder.set(options.weights, 2);
      encoder.set(options.offsets, 3);
      encoder.set(options.count, 4);
      encoder.set(direction, 5);
      if (!to) return {0, 0, 0};
      return {to->get_width(), to->get_height(), to->get_depth()};
    });
  };
  pass(input, line, math::float2{1.0f, 0.0f});
  pass(line, output, math::float2{0.0f, 1.0f});

  if (reduced) {
    // Power-of-two steps always enlarge by 2 or more: bilinear.
    if (options.step >= 2.0f)
      ResampleKernel(get_command_queue(), reduced, destination, ResampleKernel::bilinear, get_wait_completed(),
                     get_library_path())
          .process();
    else
      PassKernel(get_command_queue(), reduced, destination, get_wait_completed(), get_library_path()).process();
  }
}

}  // namespace morvanta
