// The optical kernels' row routines give what their threads give: the blur's passes in both
// directions (short and long kernels, images narrower than the kernel, float and half work
// textures), and the per-pixel kernels with inputs of the destination's size and of another
// size (read bilinearly at the texel's place), in every format.
#include <memory>

#include "row_check.h"

namespace {

using morvanta::kernels::test::Bytes;
using morvanta::kernels::test::bytes_of;
using morvanta::kernels::test::Case;
using morvanta::kernels::test::formats;
using morvanta::kernels::test::Format;
using morvanta::kernels::test::RowRoutines;
using morvanta::kernels::test::Texture2D;

struct Size {
  std::size_t w, h;
};

class OpticsRows : public RowRoutines {
 protected:
  void TearDown() override {
    inputs_.clear();  // while the module's context is there
    RowRoutines::TearDown();
  }

  // Pairs as the blur's host folds them: pair j between texels 2j and 2j + 1; or, `shifted`,
  // one texel farther out (a folding the rows take another way).
  Case blur(std::size_t count, float2 direction, bool shifted = false) {
    std::vector<float> weights(count), offsets(count);
    std::mt19937 rng{unsigned(count)};
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t j = 0; j < count; ++j) {
      weights[j] = 0.5f * u(rng) / float(count);
      offsets[j] = float(2 * j + (shifted ? 1 : 0)) + u(rng);
    }
    if (!shifted) offsets[0] = 0.25f;
    const float* w = device_floats(weights);
    const float* o = device_floats(offsets);
    const int n = int(count);
    return {"kernel_convolve2_line", [=] {
              return std::vector<Bytes>{bytes_of(w), bytes_of(o), bytes_of(n), bytes_of(direction)};
            }};
  }

  // A further input of the kernel, in a format of its own, filled with random texels.
  Bytes input(std::size_t w, std::size_t h, const Format& f, unsigned seed) {
    inputs_.push_back(std::make_unique<Texture2D>(w, h, f.desc, f.half, f.texel_size));
    if (w * h >= 4)
      morvanta::kernels::test::fill(*inputs_.back(), f, seed);
    else  // the fill marks its first four texels non-finite
      inputs_.back()->upload(std::vector<float4>(w * h, float4{0.7f, 0.2f, 0.1f, 1.0f}));
    return Bytes(inputs_.back()->record, inputs_.back()->record + 96);
  }

  // A float texture of hard values that are finite in most rows (-0, denormals, the largest
  // half and float magnitudes), with an infinity in row 5 and a NaN in row 9.
  Bytes hard_input(std::size_t w, std::size_t h) {
    inputs_.push_back(std::make_unique<Texture2D>(w, h, float4_format.desc, false, 16));
    const float values[] = {-0.0f, 0.0f, 1e-40f, -1e-40f, 65504.0f, -65504.0f, 3.0e38f, -3.0e38f, 0.5f, -0.0f, 6e-8f};
    std::vector<float4> texels(w * h);
    float* f = reinterpret_cast<float*>(texels.data());
    for (std::size_t i = 0; i < 4 * w * h; ++i) f[i] = values[(i * 7) % std::size(values)];
    texels[5 * w + 3].y = INFINITY;
    texels[9 * w + w - 1].x = NAN;
    inputs_.back()->upload(texels);
    return Bytes(inputs_.back()->record, inputs_.back()->record + 96);
  }

  // Per-pixel kernels: the destination's size, a source of another size, long rows, a source
  // twice as wide as long rows, in place.
  void run_per_pixel(const Case& c) {
    run(c, {{{37, 21}, {37, 21}}, {{23, 30}, {37, 21}}, {{300, 5}, {300, 5}}, {{600, 6}, {300, 3}}}, true);
  }

  std::vector<std::unique_ptr<Texture2D>> inputs_;
  // The formats the further inputs come in.
  const Format& float4_format = formats()[0];
  const Format& half_format = formats()[1];
  const Format& unorm8_format = formats()[3];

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
  for (const float2 direction : {float2{1.0f, 0.0f}, float2{0.0f, 1.0f}}) {
    SCOPED_TRACE(std::string("shifted pairs") + (direction.x != 0.0f ? " horizontal" : " vertical"));
    run(blur(5, direction, true), sizes, false);
  }
}

TEST_F(OpticsRows, BilinearResamplingGivesWhatTheThreadsGives) {
  // The blur's reduction and enlargement by powers of two, odd ratios, the same size, and halving
  // (rows longer than a chunk, an odd source).
  const Case bilinear{"kernel_bilinear", [] { return std::vector<Bytes>{}; }};
  run(bilinear,
      {{{160, 96}, {20, 12}}, {{20, 12}, {160, 96}}, {{23, 30}, {37, 21}}, {{37, 21}, {37, 21}}, {{300, 5}, {301, 3}},
       {{160, 96}, {80, 48}}, {{600, 6}, {300, 3}}, {{37, 21}, {19, 11}}},
      false);
}

TEST_F(OpticsRows, PassAndBoxAverageBetweenSizesGiveWhatTheThreadsGive) {
  // Halving (even and odd sources), sizes that are not twice the destination, enlarging, one
  // texel either way, rows longer than a chunk, and a reduction deeper than the rows kept.
  const std::vector<std::pair<Size, Size>> sizes = {
      {{160, 96}, {80, 48}}, {{37, 21}, {19, 11}}, {{300, 70}, {150, 35}}, {{23, 30}, {37, 21}},
      {{37, 21}, {13, 9}},   {{20, 12}, {160, 96}}, {{1, 1}, {5, 3}},       {{7, 5}, {1, 1}},
      {{1, 1}, {1, 1}},      {{300, 5}, {301, 3}},  {{9, 300}, {3, 2}}};
  for (const char* kernel : {"kernel_morvanta_pass", "kernel_box_average"})
    run({kernel, [] { return std::vector<Bytes>{}; }}, sizes, false);
}

// Further inputs of the per-pixel kernels: the destination's size where the host has them so
// (read texel for texel) and other sizes (read bilinearly), float, half and integer, and the
// 1x1 overscan mask.
TEST_F(OpticsRows, PerPixelKernelsGiveWhatTheThreadsGive) {
  const Bytes same = input(37, 21, float4_format, 21), same_half = input(37, 21, half_format, 22);
  const Bytes small = input(19, 11, half_format, 23), small_float = input(13, 40, float4_format, 24);
  const Bytes mask = input(9, 7, unorm8_format, 25), one = input(1, 1, float4_format, 26);
  const Bytes half_wide = input(150, 3, half_format, 27), half_wide_float = input(150, 9, float4_format, 28);
  using Args = std::vector<Bytes>;
  auto with = [](Args args) { return [=] { return args; }; };
  const std::vector<Case> cases = {
      // halation: A and C at the working size, B the mask; the layer, mask view and not
      {"kernel_halation_mask", with({bytes_of(0.3f), bytes_of(0.8f)})},
      {"kernel_halation_contrast", with({bytes_of(0.3f), bytes_of(0.3f)})},  // no rising edge: the step
      {"kernel_halation_layer",
       with({small_float, small, mask, bytes_of(false), bytes_of(0.8f), bytes_of(0.6f), bytes_of(0.3f), bytes_of(0.8f),
             bytes_of(0.2f), bytes_of(0.7f), bytes_of(0.4f), bytes_of(1.5f), one})},
      {"kernel_halation_layer",
       with({same, same_half, mask, bytes_of(false), bytes_of(0.8f), bytes_of(0.6f), bytes_of(0.3f), bytes_of(0.8f),
             bytes_of(0.2f), bytes_of(0.7f), bytes_of(0.4f), bytes_of(1.5f), same})},
      {"kernel_halation_layer",  // half as wide as the long rows
       with({half_wide_float, half_wide, mask, bytes_of(false), bytes_of(0.8f), bytes_of(0.6f), bytes_of(0.3f),
             bytes_of(0.8f), bytes_of(0.2f), bytes_of(0.7f), bytes_of(0.4f), bytes_of(1.5f), one})},
      {"kernel_halation_layer",
       with({small_float, small, mask, bytes_of(true), bytes_of(0.8f), bytes_of(0.6f), bytes_of(0.3f), bytes_of(0.8f),
             bytes_of(0.2f), bytes_of(0.7f), bytes_of(0.4f), bytes_of(1.5f), one})},
      // bloom
      {"kernel_glowUpperThreshold", with({bytes_of(0.7f), bytes_of(0.4f)})},
      {"kernel_glowBrightness", with({bytes_of(1.7f)})},
      {"kernel_glowBlendInverseMask", with({small})},
      {"kernel_glowMaskBlender", with({same_half})},
      {"kernel_glowBlender", with({same, small, bytes_of(false), bytes_of(0.3f), bytes_of(0.9f), bytes_of(1.2f), one})},
      {"kernel_glowBlender", with({small_float, same, bytes_of(true), bytes_of(0.3f), bytes_of(0.9f), bytes_of(1.2f),
                                   mask})},
      {"kernel_glowReveresedEdges", with({bytes_of(true)})},
      {"kernel_glowReveresedEdges", with({bytes_of(false)})},
      // CA reduction: edges at one and a half texels and at the least width, the fringe mask, the reduction
      {"kernel_derivative_edges", with({bytes_of(1.5f), bytes_of(6.0f)})},
      {"kernel_derivative_edges", with({bytes_of(0.1f), bytes_of(2.0f)})},
      {"kernel_ca_reduction_overlay", with({same, small, bytes_of(0.8f), bytes_of(0.5f)})},
      {"kernel_ca_reduction", with({small, same_half})},
      // the mixer: (bloom layer, halation layer, bloom on, halation on, bloom view, halation view)
      {"kernel_halation_bloom_mixer", with({same_half, same_half, bytes_of(true), bytes_of(true), bytes_of(false),
                                            bytes_of(false)})},
      {"kernel_halation_bloom_mixer", with({small, same, bytes_of(true), bytes_of(true), bytes_of(true),
                                            bytes_of(false)})},
      {"kernel_halation_bloom_mixer", with({same, small, bytes_of(false), bytes_of(true), bytes_of(false),
                                            bytes_of(true)})},
      {"kernel_halation_bloom_mixer", with({one, one, bytes_of(false), bytes_of(false), bytes_of(false),
                                            bytes_of(false)})},
      // vignette: centre, inner, outer, exposure, ratio, opacity, four unused, width, origin, end
      {"kernel_vignette", with({bytes_of(float2{0.4f, 0.55f}), bytes_of(0.2f), bytes_of(0.9f), bytes_of(-1.5f),
                                bytes_of(0.5f), bytes_of(0.8f), bytes_of(0), bytes_of(0), bytes_of(0), bytes_of(0),
                                bytes_of(0), bytes_of(float2{0.0f, 0.0f}), bytes_of(float2{1.0f, 1.0f})})},
      {"kernel_vignette", with({bytes_of(float2{0.5f, 0.5f}), bytes_of(0.5f), bytes_of(0.5f), bytes_of(2.0f),
                                bytes_of(-1.0f), bytes_of(1.0f), bytes_of(0), bytes_of(0), bytes_of(0), bytes_of(0),
                                bytes_of(64), bytes_of(float2{0.1f, 0.2f}), bytes_of(float2{0.8f, 0.9f})})},
  };
  for (const Case& c : cases) run_per_pixel(c);
}

// The blend of an overlay through each filter (the box average stays with the threads), with
// the overlay and the mask of the destination's size and of others, half and integer, the 1x1
// default mask, without a mask, over its own source, and hard values (-0, denormals, the
// largest magnitudes) at the destination's size in rows with and without non-finite ones.
TEST_F(OpticsRows, BlendGivesWhatTheThreadsGive) {
  const Bytes same = input(37, 21, float4_format, 31), small = input(19, 11, half_format, 32);
  const Bytes large = input(80, 45, unorm8_format, 33), mask = input(9, 7, unorm8_format, 34);
  const Bytes one = input(1, 1, float4_format, 35), hard = hard_input(37, 21);
  struct Overlay {
    Bytes overlay, mask;
    bool has_mask;
  };
  const std::vector<Overlay> overlays = {{same, one, true},  {small, mask, true}, {large, same, true},
                                         {small, one, false}, {hard, one, true},  {hard, hard, true}};
  for (const int interpolation : {0, 1, 2, 3})
    for (const Overlay& o : overlays) {
      SCOPED_TRACE("filter " + std::to_string(interpolation) + " overlay " + std::to_string(&o - overlays.data()));
      const std::vector<Bytes> extra = {o.overlay,        bytes_of(o.has_mask), bytes_of(0.7f),
                                        bytes_of(0),      bytes_of(interpolation), o.mask};
      run_per_pixel({"kernel_blend", [=] { return extra; }});
    }
}

}  // namespace
