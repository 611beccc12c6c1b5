// The optical kernels' row routines give what their threads give: the blur's passes in both
// directions (short and long kernels, images narrower than the kernel, float and half work
// textures), and the per-pixel kernels with inputs of the destination's size and of another
// size (read bilinearly at the texel's place), in every format.
#include "row_check.h"

namespace {

using morvanta::kernels::test::Bytes;
using morvanta::kernels::test::bytes_of;
using morvanta::kernels::test::Case;
using morvanta::kernels::test::formats;
using morvanta::kernels::test::Format;
using morvanta::kernels::test::RowRoutines;

struct Size {
  std::size_t w, h;
};

class OpticsRows : public RowRoutines {
 protected:
  // Pairs as the blur's host folds them: pair j between texels 2j and 2j + 1.
  Case blur(std::size_t count, float2 direction) {
    std::vector<float> weights(count), offsets(count);
    std::mt19937 rng{unsigned(count)};
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t j = 0; j < count; ++j) {
      weights[j] = 0.5f * u(rng) / float(count);
      offsets[j] = float(2 * j) + u(rng);
    }
    offsets[0] = 0.25f;
    const float* w = device_floats(weights);
    const float* o = device_floats(offsets);
    const int n = int(count);
    return {"kernel_convolve2_line", [=] {
              return std::vector<Bytes>{bytes_of(w), bytes_of(o), bytes_of(n), bytes_of(direction)};
            }};
  }

  void run(const Case& c, const std::vector<std::pair<Size, Size>>& sizes, bool in_place) {
    for (const Format& f : formats()) {
      for (const auto& [s, d] : sizes) compare(c, f, s.w, s.h, d.w, d.h, false);
      if (in_place) compare(c, f, 37, 21, 37, 21, true);
    }
  }
};

TEST_F(OpticsRows, BlurPassesGiveWhatTheThreadsGive) {
  // Same size: rows end inside a block, rows longer than a chunk, an image narrower and
  // lower than the kernel's reach (every tap past the edge); another size: the threads.
  const std::vector<std::pair<Size, Size>> sizes = {
      {{37, 21}, {37, 21}}, {{300, 70}, {300, 70}}, {{5, 3}, {5, 3}}, {{23, 30}, {37, 21}}};
  for (const std::size_t count : {1u, 3u, 17u})
    for (const float2 direction : {float2{1.0f, 0.0f}, float2{0.0f, 1.0f}}) {
      SCOPED_TRACE("pairs " + std::to_string(count) + (direction.x != 0.0f ? " horizontal" : " vertical"));
      run(blur(count, direction), sizes, false);
    }
}

TEST_F(OpticsRows, BilinearResamplingGivesWhatTheThreadsGives) {
  // The blur's reduction and enlargement by powers of two, odd ratios, and the same size.
  const Case bilinear{"kernel_bilinear", [] { return std::vector<Bytes>{}; }};
  run(bilinear, {{{160, 96}, {20, 12}}, {{20, 12}, {160, 96}}, {{23, 30}, {37, 21}}, {{37, 21}, {37, 21}}, {{300, 5}, {301, 3}}},
      false);
}

}  // namespace
