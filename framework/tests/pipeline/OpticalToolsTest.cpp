// The optical tools: CA reduction, halation, bloom, their mixer and the vignette, each on its
// own and in the base chain. Pictures are made in scene-linear light and encoded with the
// working form's curve as the test reference writes it, apart from the kernels under test.
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "PipelineTestSupport.h"
#include "morvanta/gpu/QueueReleases.h"
#include "morvanta/gpu/lut/StreamTransform.h"
#include "morvanta/processor/Base.h"
#include "morvanta/processor/Film.h"
#include "morvanta/processor/kernels/CAReductionKernel.h"
#include "morvanta/processor/kernels/FilmBloomKernel.h"
#include "morvanta/processor/kernels/HalationBloomMixer.h"
#include "morvanta/processor/kernels/HalationKernel.h"
#include "morvanta/processor/kernels/InputColorKernels.h"
#include "morvanta/processor/kernels/VignetteKernel.h"
#include "morvanta/testing/ReferenceColour.h"

namespace morvanta {
namespace {

using namespace pipeline_test;
using Launches = std::vector<cuda_cpu::testing::LaunchRecord>;

// code and light are inverses: code turns scene-linear light into the working curve's value, light
// turns it back. Frames hold codes, so a test that asks for a gain or a ratio of light decodes the
// pixels first; a difference of codes is not proportional to a difference of light.
float code(float linear) { return float(testing::reference::kvx_encode(linear)); }
float light(float v) { return float(testing::reference::kvx_decode(v)); }

// Width and height of a texture argument (the record's fields at bytes 24 and 32).
std::pair<std::uint64_t, std::uint64_t> size_arg(const cuda_cpu::testing::LaunchRecord& l, std::size_t index) {
  return {param<std::uint64_t>(l, index, 24), param<std::uint64_t>(l, index, 32)};
}
// The texture's identity in a launch: its surface handle.
std::uint64_t texture_arg(const cuda_cpu::testing::LaunchRecord& l, std::size_t index) {
  return param<std::uint64_t>(l, index, 16);
}
// The size alone decides: an argument of 96 bytes counts as a texture. Floats, flags and small
// vectors are shorter and fall through, but a parameter block of exactly 96 bytes would be taken
// for a texture too.
bool is_texture(const cuda_cpu::testing::LaunchRecord& l, std::size_t index) { return l.params[index].size() == 96; }

// Returns the first launch of that name, or null when there is none. The pointer goes into the
// caller's vector, so it is valid only while that vector lives and is not changed.
const cuda_cpu::testing::LaunchRecord* find(const Launches& launches, const std::string& name) {
  for (const auto& l : launches)
    if (l.kernel == name) return &l;
  return nullptr;
}
std::size_t count(const Launches& launches, const std::string& name) {
  return std::size_t(std::count_if(launches.begin(), launches.end(), [&](const auto& l) { return l.kernel == name; }));
}
// The launches of the given names, in order.
std::vector<std::string> only(const Launches& launches, const std::set<std::string>& names) {
  // Repeated launches are kept, so comparing the result with a list checks both the order and the
  // number of runs. A launch whose name is not in the set is dropped and cannot fail such a
  // comparison.
  std::vector<std::string> out;
  for (const auto& l : launches)
    if (names.count(l.kernel)) out.push_back(l.kernel);
  return out;
}

// No launch reads a 2D texture that no launch has written before, apart from the frame the
// run starts from (the first launch's source) and the 1x1 textures made with their contents
// (masks). A layer of the mixer whose flag is off is passed but not read.
void expect_no_unwritten_reads(const Launches& launches) {
  // A failed ASSERT leaves this helper only; the calling test carries on. The check also keeps
  // front() below from being called on an empty list.
  ASSERT_FALSE(launches.empty());
  std::set<std::uint64_t> written{texture_arg(launches.front(), 0)};
  for (const auto& l : launches) {
    EXPECT_EQ(l.result, 0) << l.kernel;
    for (std::size_t i = 0; i < l.params.size(); ++i) {
      // Argument 1 is taken as the destination, so it is not checked as a read. A kernel that also
      // reads its output passes the same texture again under another index, and that one is
      // checked.
      if (i == 1 || !is_texture(l, i)) continue;
      // Size is what marks a prefilled texture here, so a working texture that shrinks to 1x1 is
      // skipped as well.
      if (size_arg(l, i) == std::pair<std::uint64_t, std::uint64_t>{1, 1}) continue;
      // Flag 4 guards the layer in argument 2 and flag 5 the one in argument 3, the same pairing
      // the mixer tests check.
      if (l.kernel == "kernel_halation_bloom_mixer" && ((i == 2 && !param<bool>(l, 4)) || (i == 3 && !param<bool>(l, 5))))
        continue;
      EXPECT_TRUE(written.count(texture_arg(l, i))) << l.kernel << " reads argument " << i << " unwritten";
    }
    // The destination is added after the launch's own arguments have been checked. Added earlier,
    // a launch that reads its own output before anything was written there would pass.
    if (l.params.size() > 1 && is_texture(l, 1)) written.insert(texture_arg(l, 1));
  }
}

// A grey frame (18%) with a bright square light and a brighter right part, in working code.
struct Picture {
  // Pixels lie row by row, four floats each. light_half is the distance from the centre to the
  // edge of the square, so the light covers 2 x light_half + 1 texels each way.
  std::size_t width, height;
  std::vector<float> rgba;
  std::size_t light_x, light_y, light_half;
  float at(std::size_t x, std::size_t y, int c) const { return rgba[(y * width + x) * 4 + std::size_t(c)]; }
};

// At 320x180 the light is centred on (106, 90) with light_half = max(2, 180 / 40) = 4, so it
// covers x 102 to 110 and y 86 to 94. The brighter part begins at x = 241, the first column above
// 320 x 3 / 4 = 240. The tests that look beside the light count their texels from these edges.
Picture test_picture(std::size_t width, std::size_t height) {
  Picture p{width, height, std::vector<float>(width * height * 4), width / 3, height / 2, std::max<std::size_t>(2, height / 40)};
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      float l = x > width * 3 / 4 ? 0.9f : 0.18f;
      // The coordinates are unsigned, so the smaller one is subtracted from the larger; a plain
      // difference would wrap to a huge number left of or above the centre. Taking the larger of
      // the two distances makes the light a square, not a disc.
      if (std::max(x > p.light_x ? x - p.light_x : p.light_x - x, y > p.light_y ? y - p.light_y : p.light_y - y) <=
          p.light_half)
        l = 24.0f;
      float* px = &p.rgba[(y * width + x) * 4];
      px[0] = px[1] = px[2] = code(l);
      px[3] = 1.0f;
    }
  return p;
}

bool finite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
}

// Every tool off and unavailable but the input tool (for its stream transforms).
State optics_state() {
  State s = edition_state();
  s.input.camera.available = false;
  s.output.false_colors.available = false;
  s.output.clipping_colors.available = false;
  // With space_active false the chain has no stream transform ahead of CA reduction, which
  // SlotsInTheirOrder relies on. The full-frame film test sets it to true and expects one more
  // kernel_stream_transform_ext at the start.
  s.input.space = _MRVT_StreamSpace_();
  s.input.space_active = false;
  s.input.reference_space = _MRVT_StreamSpace_();
  s.film.enabled = s.print.enabled = s.expand.enabled = false;
  return s;
}

// ---- Chromatic-aberration reduction ----

TEST(CAReduction, ReducedSizeFollowsTheBasicHeight) {
  struct Case {
    std::size_t width, height;
    float basic_size;
    std::uint64_t reduced_width, reduced_height;
  };
  // The frame is scaled by basic size / height and never enlarged: 1080 lines at 720 give 1920 x
  // 720 / 1080 = 1280, while 360 lines stay as they are. Fractions are cut off, not rounded: 101 x
  // 50 / 77 = 65.6 becomes 65.
  for (const Case c : {Case{1920, 1080, 720.0f, 1280, 720}, Case{3840, 2160, 720.0f, 1280, 720},
                       Case{640, 360, 720.0f, 640, 360}, Case{1000, 720, 720.0f, 1000, 720},
                       Case{101, 77, 50.0f, 65, 50},
                       // A basic size that is not a number: the frame's size; not positive: a texel.
                       Case{96, 54, std::numeric_limits<float>::quiet_NaN(), 96, 54}, Case{96, 54, -1.0f, 1, 1},
                       Case{96, 54, 0.0f, 1, 1}, Case{54, 96, -std::numeric_limits<float>::infinity(), 1, 1}}) {
    State s;
    s.input.ca_reduction.basic_size = c.basic_size;
    CAReductionKernel kernel(queue(), s, make_texture(c.width, c.height, {}), nullptr, false, "");
    const TextureDesc d = kernel.make_resample_desc();
    EXPECT_EQ(d.width, c.reduced_width) << c.width << "x" << c.height;
    EXPECT_EQ(d.height, c.reduced_height) << c.width << "x" << c.height;
  }
  // Without a source the description has no size but still names the pixel format, and asking for
  // it must not create the reduced texture.
  CAReductionKernel without(queue(), State{}, nullptr, nullptr, false, "");
  const TextureDesc d = without.make_resample_desc();
  EXPECT_EQ(d.width, 0u);
  EXPECT_EQ(d.height, 0u);
  EXPECT_EQ(d.pixel_format, TextureDesc::rgba32f);
  EXPECT_FALSE(without.get_reduced());
}

TEST(CAReduction, DetailsSetTheBlurRadiusAndSaturationSize) {
  // The first option works against the radius: at 1 the blur is 1, at 0 it is widened to 16.
  EXPECT_FLOAT_EQ(EdgesDetector(queue(), {1.0f, 0, 0, 0}, nullptr, nullptr, false, "").get_blur_details_radius(), 1.0f);
  EXPECT_FLOAT_EQ(EdgesDetector(queue(), {0.0f, 0, 0, 0}, nullptr, nullptr, false, "").get_blur_details_radius(), 16.0f);
  // details runs 0..6 over the slider's 0..100.
  // Values beyond the slider are held at its ends, one that is not a number at 0.
  const float inf = std::numeric_limits<float>::infinity();
  // The sizes fit 1 plus half the details, rounded up. Slider 10 is details 0.6, half of it 0.3,
  // so the size is 2; slider 50 is details 3, half of it 1.5, so the size is 3; slider 100 is
  // details 6 and gives 4.
  for (const auto& [value, size] : {std::pair{0.0f, 1u}, {50.0f, 3u}, {100.0f, 4u}, {10.0f, 2u}, {1e9f, 4u},
                                    {inf, 4u}, {-1e9f, 1u}, {-inf, 1u}, {std::numeric_limits<float>::quiet_NaN(), 1u}}) {
    State s;
    s.input.ca_reduction.details.value = value;
    const CAReductionKernel kernel(queue(), s, nullptr, nullptr, false, "");
    EXPECT_EQ(kernel.get_saturation_size(), size) << value;
    // A value that is not a number fails both comparisons, so the pair also shows that it was
    // replaced and not just passed through.
    EXPECT_GE(kernel.get_details(), 0.0f) << value;
    EXPECT_LE(kernel.get_details(), 6.0f) << value;
  }
}

// Frames one texel high or wide: the edge kernel reads 2D records (96 bytes) of the frame's size
// and texel size, the blur's result among them; and every temporary is held for the stream
// until it has passed the launches that read them.
TEST(CAReduction, EdgesOfFramesOneTexelHighOrWide) {
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{9, 1}, {1, 9}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto source = make_texture(w, h, 0.4f, 0.3f, 0.2f);
    const auto destination = make_texture(w, h, {});
    // Clears what earlier work on the shared queue may have left held, so that the count of three
    // further down belongs to this run alone.
    release_passed_work(queue());
    LaunchTrace trace;
    // The detector is a temporary and is gone at the end of this statement, while its launches may
    // still be queued. From here on its textures depend on the queue's hold.
    EdgesDetector(queue(), {1.0f, 2.0f, 3.0f, 4.0f}, source, destination, false, "").process();
    const auto launches = trace.take();
    for (const auto& l : launches) EXPECT_EQ(l.result, 0) << l.kernel;
    const auto* edges = find(launches, "kernel_derivative_edges");
    ASSERT_NE(edges, nullptr);
    for (std::size_t i : {0u, 1u}) {
      ASSERT_TRUE(is_texture(*edges, i)) << i;
      EXPECT_EQ(size_arg(*edges, i), (std::pair<std::uint64_t, std::uint64_t>{w, h})) << i;
      const auto texel = param<std::uint64_t>(*edges, i, 48);
      EXPECT_TRUE(texel == 8 || texel == 16) << "argument " << i << " texel size " << texel;
    }
    // The count is taken before the stream is synchronised, because after that the launches have
    // passed and the hold may end. Once the synchronise has returned, the release is expected to
    // report 0.
    EXPECT_EQ(held_for_queued_work(queue()), 3u) << "temporaries went under queued work";
    ASSERT_EQ(cudaStreamSynchronize(static_cast<cudaStream_t>(queue())), cudaSuccess);
    EXPECT_EQ(release_passed_work(queue()), 0u);
    EXPECT_TRUE(finite(pixels(destination)));
  }
}

// A dark-to-bright edge whose red channel lies 3 texels right of green and blue: a colour
// fringe three texels wide. The spread between the channels' codes measures it.
TEST(CAReduction, LowersTheFringeAtAChromaticEdge) {
  constexpr std::size_t w = 160, h = 90;
  std::vector<float> data(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* p = &data[(y * w + x) * 4];
      p[0] = code(x >= 83 ? 0.8f : 0.03f);
      p[1] = p[2] = code(x >= 80 ? 0.8f : 0.03f);
      p[3] = 1.0f;
    }
  // Sums the largest minus the smallest colour code over a band of columns, leaving out ten rows
  // at the top and bottom. In the source only columns 80 to 82 add to it, where green and blue are
  // already bright and red is still dark: 70 rows x 3 texels x (code(0.8) - code(0.03)). Neutral
  // texels add nothing, whatever their brightness.
  auto fringe = [&](const std::vector<float>& v, std::size_t x0, std::size_t x1) {
    double sum = 0.0;
    for (std::size_t y = 10; y < h - 10; ++y)
      for (std::size_t x = x0; x < x1; ++x) {
        const float* p = &v[(y * w + x) * 4];
        sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      }
    return sum;
  };
  State s;
  s.input.ca_reduction.enabled = true;
  s.input.ca_reduction.amount.value = 100.0f;
  const auto frame = make_texture(w, h, data);
  // The kernel is built without textures and gets its frame at process(). The same object is kept
  // afterwards so that its reduced texture can be checked as released.
  CAReductionKernel kernel(queue(), s, nullptr, nullptr, false, "");
  LaunchTrace trace;
  kernel.process(frame, frame);  // in place, as in the chain
  const auto launches = trace.take();
  expect_no_unwritten_reads(launches);
  const auto out = pixels(frame);
  ASSERT_TRUE(finite(out));
  // The band from 76 to 87 is wider than the fringe on both sides, so colour that was merely
  // pushed a few texels outwards would still be counted.
  const double before = fringe(data, 76, 88), after = fringe(out, 76, 88);
  EXPECT_LT(after, 0.5 * before) << "fringe " << before << " -> " << after;
  // Away from the edge the picture is untouched.
  for (std::size_t y = 0; y < h; ++y)
    for (const std::size_t x : {std::size_t(5), std::size_t(40), std::size_t(130), std::size_t(155)})
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[(y * w + x) * 4 + c], data[(y * w + x) * 4 + c], 2e-3f) << x;
  // Kernels that run in between but are not named here do not disturb the comparison. Dilation and
  // saturation average are listed twice because two launches of each are expected.
  EXPECT_EQ(only(launches, {"kernel_bilinear", "kernel_derivative_edges", "kernel_ca_reduction_overlay",
                            "kernel_dilate", "kernel_saturation_average", "kernel_ca_reduction"}),
            (std::vector<std::string>{"kernel_bilinear", "kernel_derivative_edges", "kernel_bilinear",
                                      "kernel_ca_reduction_overlay", "kernel_dilate", "kernel_dilate",
                                      "kernel_saturation_average", "kernel_saturation_average",
                                      "kernel_ca_reduction"}));
  const auto* overlay = find(launches, "kernel_ca_reduction_overlay");
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(overlay->params.size(), 6u);
  // The overlay reads the texture it writes, so an earlier launch must have filled it; the
  // unwritten-read check above covers that, since it looks at argument 2.
  EXPECT_EQ(texture_arg(*overlay, 2), texture_arg(*overlay, 1));
  EXPECT_FLOAT_EQ(param<float>(*overlay, 4), 1.0f);
  EXPECT_FLOAT_EQ(param<float>(*overlay, 5), 3.0f * 0.25f);
  EXPECT_FALSE(kernel.get_reduced());  // released after the run
}

// ---- Halation ----

State halation_state() {
  State s;
  s.halation.enabled = true;
  // RadiiWithAndWithoutViewPort counts on this value: its scale factors 4 and 8 are already
  // divided by 1080, so another basic size here would call for other factors there.
  s.halation.basic_size = 1080.0f;
  return s;
}

TEST(Halation, RadiiWithAndWithoutViewPort) {
  struct Case {
    float smoothness, global, local, hue;
  };
  for (const Case c : {Case{0, 15, 15, 50}, Case{100, 0, 40, 0}, Case{30, 100, 100, 100}}) {
    State s = halation_state();
    auto& h = s.halation;
    h.smoothness.value = c.smoothness;
    h.global_diffusion.value = c.global;
    h.local_diffusion.value = c.local;
    h.hue.value = c.hue;
    // The first case gives gd = 0.225 and ld = 2.4, so red = 0.225 x 0.7734 + 2.4 = 2.574 and
    // green is half of it, 1.287. In the third case smoothness 0.3 lengthens the local part by a
    // tenth: red = 1.1601 + 16 x 1.1 = 18.76, and hue 100 makes green equal to it.
    const float sm = c.smoothness / 100.0f, gd = c.global / 100.0f * 1.5f, ld = c.local / 100.0f * 16.0f;
    const float hue = c.hue / 100.0f;
    HalationKernel kernel(queue(), s, nullptr, nullptr, false, "");
    float red = 0, green = 0;
    // No view port, no texture A: h = basic_size, s = 1.
    kernel.get_relations(red, green);
    EXPECT_NEAR(red, gd * 0.7734f + ld * (sm / 3.0f + 1.0f), 1e-5f);
    EXPECT_NEAR(green, red * hue, 1e-5f);
    // Landscape: ratio = 1080 / 2160 = 0.5, c = 0.5: s = 1080 / (0.5 x 0.5) / 1080 = 4.
    kernel.set_view_port(ViewPortHolder::Make({0.25f, 0.25f}, {0.25f, 0.5f}, {1920, 1080}, {3840, 2160}));
    kernel.get_relations(red, green);
    // The view port acts on the local part only; the global part stays as it was. For the first
    // case the local 2.4 becomes 2.4 x 0.5 x 4 = 4.8, so red is 4.974.
    EXPECT_NEAR(red, gd * 0.7734f + ld * (sm / 3.0f + 1.0f) * 0.5f * 4.0f, 1e-4f);
    // Portrait: the x components, ratio = 540 / 1080 = 0.5, c = 0.25: s = 1 / (0.25 x 0.5) = 8.
    kernel.set_view_port(ViewPortHolder::Make({0.0f, 0.0f}, {0.25f, 0.5f}, {540, 960}, {1080, 1920}));
    kernel.get_relations(red, green);
    // Here the factor is 0.5 x 8 = 4: the first case gives 9.6 + 0.174 = 9.774. Green is still red
    // times hue, so the view port must not change the hue.
    EXPECT_NEAR(red, gd * 0.7734f + ld * (sm / 3.0f + 1.0f) * 0.5f * 8.0f, 1e-4f);
    EXPECT_NEAR(green, red * hue, 1e-4f);
  }
}

TEST(Halation, DilationFollowsTheHighExposure) {
  // Normalised high: 1 gives 4, 0 gives 7 (the slider's own range starts at 0.05: 6).
  for (const auto& [value, normalized_min, size] :
       {std::tuple{100.0f, 0.05f, 4u}, {0.0f, 0.0f, 7u}, {0.0f, 0.05f, 6u}, {50.0f, 0.0f, 5u}}) {
    State s = halation_state();
    s.halation.exposure.high.value = value;
    s.halation.exposure.high.normalized_min = normalized_min;
    // The four sizes fit 4 plus 3 x (1 - normalised high), rounded down. A normalised 0.05 gives
    // 2.85, so 2 is added and the size is 6; 0.5 gives 1.5, so 1 is added and the size is 5.
    EXPECT_EQ(HalationKernel(queue(), s, nullptr, nullptr, false, "").get_dilation_size(), size) << value;
  }
}

TEST(Halation, LaunchOrderSizesAndLayerArguments) {
  State s = halation_state();
  s.halation.basic_size = 45.0f;              // 180 lines worked at a quarter
  s.halation.power.value = s.halation.power.min;  // p = normalized_min: argument 11 is 1
  const auto frame = make_texture(320, 180, 0.4f, 0.4f, 0.4f);
  HalationKernel kernel(queue(), s, nullptr, nullptr, false, "");
  LaunchTrace trace;
  kernel.process(frame, frame);
  const auto launches = trace.take();
  expect_no_unwritten_reads(launches);
  // The list fixes the order as well as the counts: the mask is made and dilated before the
  // contrast step, and the layer comes last, when the textures it combines have been written.
  EXPECT_EQ(only(launches, {"kernel_bilinear", "kernel_erode", "kernel_blend", "kernel_halation_mask",
                            "kernel_dilate", "kernel_halation_contrast", "kernel_halation_layer"}),
            (std::vector<std::string>{"kernel_bilinear", "kernel_erode", "kernel_erode", "kernel_blend",
                                      "kernel_halation_mask", "kernel_dilate", "kernel_dilate",
                                      "kernel_halation_contrast", "kernel_erode", "kernel_erode", "kernel_bilinear",
                                      "kernel_blend", "kernel_halation_layer"}));
  const std::pair<std::uint64_t, std::uint64_t> work{80, 45}, full{320, 180};
  EXPECT_EQ(size_arg(*find(launches, "kernel_bilinear"), 1), work);
  // The mask kernel reads the full frame and writes at working size, so the reduction happens
  // inside that launch.
  EXPECT_EQ(size_arg(*find(launches, "kernel_halation_mask"), 0), full);
  EXPECT_EQ(size_arg(*find(launches, "kernel_halation_mask"), 1), work);
  EXPECT_EQ(size_arg(*find(launches, "kernel_halation_contrast"), 1), work);
  const auto* layer = find(launches, "kernel_halation_layer");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->params.size(), 15u);
  EXPECT_EQ(size_arg(*layer, 1), full);
  // The three layers stay at 80x45 while the output is 320x180, so the layer kernel has to enlarge
  // them as it reads.
  for (const std::size_t i : {2u, 3u, 4u}) EXPECT_EQ(size_arg(*layer, i), work) << i;
  EXPECT_EQ(param<bool>(*layer, 5), false);
  EXPECT_FLOAT_EQ(param<float>(*layer, 6), 0.8f);
  EXPECT_FLOAT_EQ(param<float>(*layer, 11), 1.0f);
  EXPECT_FLOAT_EQ(param<float>(*layer, 13), -0.5f);
  EXPECT_EQ(size_arg(*layer, 14), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
  // The placeholder holds white and stays for the next run.
  ASSERT_TRUE(kernel.get_overscan_mask());
  EXPECT_EQ(pixels(kernel.get_overscan_mask()), (std::vector<float>{1, 1, 1, 1}));
  const auto placeholder = texture_arg(*layer, 14);
  LaunchTrace again;
  kernel.process(frame, frame);
  // The vector from take() lives until the end of this statement, so the pointer that find returns
  // is still good when its argument is read. The frame has been changed by the first run, which
  // does not matter because only the texture's identity is compared.
  EXPECT_EQ(texture_arg(*find(again.take(), "kernel_halation_layer"), 14), placeholder);
}

TEST(Halation, SpreadsWarmLightAroundHighlights) {
  const Picture p = test_picture(320, 180);
  State s = halation_state();
  s.halation.local_diffusion.value = 60.0f;
  const auto frame = make_texture(p.width, p.height, p.rgba);
  HalationKernel(queue(), s, nullptr, nullptr, false, "").process(frame, frame);
  const auto out = pixels(frame);
  ASSERT_TRUE(finite(out));
  // Just beside the light, in the grey: red gains most, green less, blue least.
  const std::size_t x = p.light_x - p.light_half - 4, y = p.light_y;
  const std::size_t i = (y * p.width + x) * 4;
  // The gains are differences of decoded light. The factor 1.5 between red and green would mean
  // something else if it were taken between codes.
  const float dr = light(out[i]) - light(p.rgba[i]), dg = light(out[i + 1]) - light(p.rgba[i + 1]),
              db = light(out[i + 2]) - light(p.rgba[i + 2]);
  EXPECT_GT(dr, 0.005f);
  EXPECT_GT(dr, 1.5f * dg);
  EXPECT_GE(dg, db);
  // Far from any highlight the grey stays as it was.
  const std::size_t far = (10 * p.width + 10) * 4;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[far + std::size_t(c)], p.rgba[far + std::size_t(c)], 2e-3f);
}

// ---- Bloom ----

TEST(Bloom, WorkingSizeFollowsBasicSizeAndViewPort) {
  struct Case {
    std::size_t width, height;
    std::shared_ptr<ViewPortHolder> view_port;
    std::uint64_t work_width, work_height;
  };
  // Without a view port the scale is basic size / height, here 1080 / 2160 = 0.5. With one it is
  // also multiplied by the share of the full picture that the view shows, so a small view works on
  // a small texture: 3840 x 0.125 = 480, and in portrait 1000 x 0.108 = 108.
  const std::vector<Case> cases = {
      {3840, 2160, nullptr, 1920, 1080},
      {1280, 720, nullptr, 1280, 720},  // capped at 1
      // Landscape: f = 1080/2160 x (1080/2160 x 0.5) = 0.125.
      {3840, 2160, ViewPortHolder::Make({0, 0}, {0.5f, 0.5f}, {1920, 1080}, {3840, 2160}), 480, 270},
      // Portrait: the x components, f = 1080/2000 x (500/1000 x 0.4) = 0.108.
      {1000, 2000, ViewPortHolder::Make({0, 0}, {0.4f, 0.9f}, {500, 1000}, {1000, 2000}), 108, 216},
  };
  for (const auto& c : cases) {
    State s;
    // The state is left as constructed, so the expected sizes rest on its default basic size of
    // 1080.
    FilmBloomKernel kernel(queue(), s, make_texture(c.width, c.height, {}), nullptr, false, "");
    // The view port is handed over after construction, so the size has to be worked out when the
    // description is asked for and not stored in the constructor.
    kernel.set_view_port(c.view_port);
    const TextureDesc d = kernel.make_resample_desc();
    EXPECT_EQ(d.width, c.work_width) << c.width;
    EXPECT_EQ(d.height, c.work_height) << c.width;
    EXPECT_EQ(d.mem_flags, 8);
  }
}

TEST(Bloom, EmitterOptionsFromTheState) {
  struct Case {
    float upper, threshold;
  };
  // The threshold falls as the slider rises: 1 - upper / 200, so 50 gives 0.75. A higher setting
  // therefore lets more of the picture glow.
  for (const Case c : {Case{0.0f, 1.0f}, Case{100.0f, 0.5f}, Case{50.0f, 0.75f}}) {
    State s;
    s.bloom.bloom.thresholds.upper_value = c.upper;
    s.bloom.bloom.diffusion_amount.value = 50.0f;
    const auto o = FilmBloomKernel(queue(), s, nullptr, nullptr, false, "").get_emitter_options();
    EXPECT_FLOAT_EQ(o.threshold, c.threshold);
    EXPECT_FLOAT_EQ(o.diffusion_depth, 6.0f);
    EXPECT_FLOAT_EQ(o.inverse_radius, 6.0f * 32.0f);
    EXPECT_FLOAT_EQ(o.brightness, 0.55f);
    EXPECT_FLOAT_EQ(o.falloff, 0.3f);
  }
}

TEST(Bloom, SixNamedKernelsPerPassAndOnePlaceholder) {
  State s;
  s.bloom.enabled = true;
  // 90 for a frame of 180 lines halves it, which gives the 160x90 expected of the first launch's
  // output.
  s.bloom.basic_size = 90.0f;
  const auto frame = make_texture(320, 180, 0.4f, 0.4f, 0.4f);
  FilmBloomKernel kernel(queue(), s, nullptr, nullptr, false, "");
  std::uint64_t placeholder = 0;
  // The second run uses the same kernel object to show that the 1x1 placeholder is kept. The first
  // run only records its identity.
  for (int run = 0; run < 2; ++run) {
    LaunchTrace trace;
    kernel.process(frame, frame);
    const auto launches = trace.take();
    expect_no_unwritten_reads(launches);
    // These strings are compared with the recorded kernel names letter by letter, so the unusual
    // spelling has to stay. Changed only here, the name would match no launch and the lists would
    // differ.
    const std::set<std::string> named{"kernel_glowUpperThreshold", "kernel_glowReveresedEdges",
                                      "kernel_glowBrightness",     "kernel_glowBlendInverseMask",
                                      "kernel_glowMaskBlender",    "kernel_glowBlender"};
    EXPECT_EQ(only(launches, named),
              (std::vector<std::string>{"kernel_glowUpperThreshold", "kernel_glowReveresedEdges",
                                        "kernel_glowBrightness", "kernel_glowBlendInverseMask",
                                        "kernel_glowMaskBlender", "kernel_glowBlender"}));
    EXPECT_EQ(launches.front().kernel, "kernel_box_average");
    EXPECT_EQ(size_arg(launches.front(), 1), (std::pair<std::uint64_t, std::uint64_t>{160, 90}));
    const auto* blender = find(launches, "kernel_glowBlender");
    ASSERT_NE(blender, nullptr);
    ASSERT_EQ(blender->params.size(), 9u);
    EXPECT_EQ(size_arg(*blender, 1), (std::pair<std::uint64_t, std::uint64_t>{320, 180}));
    EXPECT_EQ(texture_arg(*blender, 2), texture_arg(*blender, 1));  // in place: the frame is the output
    EXPECT_FLOAT_EQ(param<float>(*blender, 6), 0.6f);
    EXPECT_EQ(size_arg(*blender, 8), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
    if (run == 0) placeholder = texture_arg(*blender, 8);
    EXPECT_EQ(texture_arg(*blender, 8), placeholder);
  }
}

TEST(Bloom, GlowsAboveItsThresholdOnly) {
  const Picture p = test_picture(320, 180);
  State s;
  s.bloom.enabled = true;
  const auto frame = make_texture(p.width, p.height, p.rgba);
  FilmBloomKernel(queue(), s, nullptr, nullptr, false, "").process(frame, frame);
  const auto out = pixels(frame);
  ASSERT_TRUE(finite(out));
  // Column 106 - 4 - 3 = 99, three texels outside the light. The grey there has to rise by more
  // than a fifth in linear light, from 0.18 to above 0.216.
  const std::size_t beside = (p.light_y * p.width + p.light_x - p.light_half - 3) * 4;
  for (int c = 0; c < 3; ++c) EXPECT_GT(light(out[beside + std::size_t(c)]), 1.2f * 0.18f) << c;
  // A frame without lights above the threshold does not glow.
  const auto grey = make_texture(160, 90, code(0.18f), code(0.18f), code(0.18f));
  FilmBloomKernel(queue(), s, nullptr, nullptr, false, "").process(grey, grey);
  // pixels() returns alpha along with the colours; the comparison with exactly 1 is there to let
  // it through.
  for (const float v : pixels(grey)) ASSERT_TRUE(std::fabs(v - code(0.18f)) < 1e-4f || v == 1.0f) << v;
}

// ---- Mixer ----

TEST(HalationBloomMixer, RunsTheEnabledToolsAndPassesTheCallersViews) {
  struct Case {
    bool halation, bloom, bloom_view, halation_view;
  };
  // One frame serves all the cases because the mixer writes to a separate output. That also makes
  // it the reference for the case with both tools off.
  const auto frame = make_texture(96, 54, code(0.3f), code(0.3f), code(0.3f));
  for (const Case c : {Case{true, true, false, false}, Case{false, true, false, false}, Case{true, false, false, false},
                       Case{false, false, false, false}, Case{true, true, true, false}, Case{true, true, false, true}}) {
    State s;
    s.halation.enabled = c.halation;
    s.bloom.enabled = c.bloom;
    s.bloom.mask_view.mode = c.bloom_view;
    s.halation.mask_view.mode = c.halation_view;
    HalationBloomMixer mixer(queue(), s, nullptr, nullptr, false, "");
    // The state the mixer works with has its own view flags, bloom on and halation off, whatever
    // the caller asked for. The caller's flags go to the mixing kernel alone, as arguments 6 and
    // 7, which is why the two tools' own launches are checked against fixed values below.
    EXPECT_TRUE(mixer.get_working_state().bloom.mask_view.mode);
    EXPECT_FALSE(mixer.get_working_state().halation.mask_view.mode);
    const auto out = make_texture(96, 54, {});
    LaunchTrace trace;
    mixer.process(frame, out);
    const auto launches = trace.take();
    expect_no_unwritten_reads(launches);
    EXPECT_EQ(count(launches, "kernel_halation_layer"), c.halation ? 1u : 0u);
    EXPECT_EQ(count(launches, "kernel_glowBlender"), c.bloom ? 1u : 0u);
    if (const auto* layer = find(launches, "kernel_halation_layer")) {
      EXPECT_FALSE(param<bool>(*layer, 5));
    }
    if (const auto* blender = find(launches, "kernel_glowBlender")) {
      EXPECT_TRUE(param<bool>(*blender, 4));
    }
    // The mixing launch comes last in every case, even with both tools off; then it is what
    // carries the frame to the output.
    ASSERT_EQ(launches.back().kernel, "kernel_halation_bloom_mixer");
    const auto& m = launches.back();
    ASSERT_EQ(m.params.size(), 8u);
    // Both layers are passed at the frame's size even if their tool is off. Their contents are
    // then undefined for the kernel, and flags 4 and 5 say whether it may read them.
    EXPECT_EQ(size_arg(m, 2), (std::pair<std::uint64_t, std::uint64_t>{96, 54}));
    EXPECT_EQ(size_arg(m, 3), (std::pair<std::uint64_t, std::uint64_t>{96, 54}));
    EXPECT_EQ(param<bool>(m, 4), c.bloom);
    EXPECT_EQ(param<bool>(m, 5), c.halation);
    EXPECT_EQ(param<bool>(m, 6), c.bloom_view);
    EXPECT_EQ(param<bool>(m, 7), c.halation_view);
    const auto result = pixels(out);
    ASSERT_TRUE(finite(result));
    // The comparison is exact: with nothing to add, the frame has to come through without even the
    // rounding of a decode and encode.
    if (!c.halation && !c.bloom) {
      EXPECT_EQ(result, pixels(frame));
    }
  }
}

TEST(HalationBloomMixer, AddsBothToolsLightFromTheSameFrame) {
  const Picture p = test_picture(320, 180);
  State s;
  s.halation.enabled = true;
  s.halation.local_diffusion.value = 60.0f;
  s.bloom.enabled = true;
  const auto frame = make_texture(p.width, p.height, p.rgba);
  const auto mixed = make_texture(p.width, p.height, {});
  HalationBloomMixer(queue(), s, nullptr, nullptr, false, "").process(frame, mixed);
  const auto out = pixels(mixed);
  ASSERT_TRUE(finite(out));
  const std::size_t beside = (p.light_y * p.width + p.light_x - p.light_half - 4) * 4;
  EXPECT_GT(light(out[beside]), light(out[beside + 2]));     // warm from the halation
  // Blue is the channel to judge the bloom by, since the halation test shows that blue gains least
  // there. It has to exceed 1.1 x 0.18 = 0.198.
  EXPECT_GT(light(out[beside + 2]), 1.1f * 0.18f);           // and a glow from the bloom
  const std::size_t far = (5 * p.width + 5) * 4;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[far + std::size_t(c)], p.rgba[far + std::size_t(c)], 2e-3f);
}

// ---- Vignette ----

TEST(Vignette, Arguments) {
  const auto frame = make_texture(64, 36, 0.4f, 0.4f, 0.4f);
  // Runs one vignette on the shared frame and returns its launch record by value, because the
  // vector it comes from ends with the call. The frame is darkened again by each run, but this
  // test looks at arguments only.
  auto run = [&](const State& s, const std::shared_ptr<ViewPortHolder>& vp) {
    VignetteKernel kernel(queue(), s, frame, frame, false, "");
    kernel.set_view_port(vp);
    LaunchTrace trace;
    kernel.process();
    auto launches = trace.take();
    EXPECT_EQ(launches.size(), 1u);
    return launches.front();
  };
  auto float2_arg = [](const cuda_cpu::testing::LaunchRecord& l, std::size_t i) {
    return std::pair{param<float>(l, i, 0), param<float>(l, i, 4)};
  };
  State s;
  s.vignette.exposure.value = -1.25f;
  s.vignette.opacity.value = 40.0f;
  s.vignette.gradient.size.value = 30.0f;
  s.vignette.gradient.feather.value = 20.0f;
  auto l = run(s, nullptr);
  ASSERT_EQ(l.params.size(), 15u);
  EXPECT_EQ(float2_arg(l, 2), (std::pair{0.5f, 0.5f}));
  // Arguments 3 and 4 are the inner and outer edge of the ramp: size minus feather and size plus
  // feather, here 0.1 and 0.5. The sliders arrive divided by 100, as does the opacity in argument
  // 7.
  EXPECT_FLOAT_EQ(param<float>(l, 3), 0.3f - 0.2f);
  EXPECT_FLOAT_EQ(param<float>(l, 4), 0.2f + 0.3f);
  EXPECT_FLOAT_EQ(param<float>(l, 5), -1.25f);
  EXPECT_FLOAT_EQ(param<float>(l, 6), 0.0f);
  EXPECT_FLOAT_EQ(param<float>(l, 7), 0.4f);
  for (std::size_t i = 8; i <= 11; ++i) EXPECT_EQ(param<int>(l, i), 0);
  EXPECT_EQ(param<int>(l, 12), 64);
  EXPECT_EQ(float2_arg(l, 13), (std::pair{0.0f, 0.0f}));
  EXPECT_EQ(float2_arg(l, 14), (std::pair{1.0f, 1.0f}));

  // The position runs from -1, which maps to 0 in the picture, so this centre lies in a corner;
  // the untouched position above gave 0.5.
  s.vignette.position.coord = {-1.0f, -1.0f};
  s.vignette.ratio.value = 100.0f;
  s.vignette.gradient.feather.value = 0.0f;
  l = run(s, ViewPortHolder::Make({0.25f, 0.125f}, {0.5f, 0.25f}, {64, 36}, {128, 72}));
  EXPECT_EQ(float2_arg(l, 2), (std::pair{0.0f, 0.0f}));
  // With no feather the two edges do not meet: the inner one is drawn in by 0.0001 and the outer
  // one pushed out by 0.001, so the ramp keeps a width of 0.0011.
  EXPECT_FLOAT_EQ(param<float>(l, 3), 0.3f - 1e-4f);
  EXPECT_FLOAT_EQ(param<float>(l, 4), 0.001f + 0.3f);
  EXPECT_FLOAT_EQ(param<float>(l, 6), 1.0f);
  // Arguments 13 and 14 are the two corners of the view, not its origin and size: 0.25 + 0.5 =
  // 0.75 and 0.125 + 0.25 = 0.375. Without a view port they span 0 to 1.
  EXPECT_EQ(float2_arg(l, 13), (std::pair{0.25f, 0.125f}));
  EXPECT_EQ(float2_arg(l, 14), (std::pair{0.75f, 0.375f}));

  // Preview: a hard edge three stops down at full strength, whatever the sliders say.
  for (const bool mask_view : {true, false}) {
    // A copy is changed in each pass, so both start from the same settings. Exactly one of the two
    // conditions is set each time, which shows that either is enough to start the preview.
    State p = s;
    // Used as it stands, this feather would put the edges at -0.5 and 1.1. The narrow values
    // expected below therefore show that the preview ignores it.
    p.vignette.gradient.feather.value = 80.0f;
    p.vignette.mask_view.mode = mask_view;
    p.vignette.position.in_progress = !mask_view;
    l = run(p, nullptr);
    EXPECT_FLOAT_EQ(param<float>(l, 3), 0.3f - 1e-4f);
    EXPECT_FLOAT_EQ(param<float>(l, 4), 0.001f + 0.3f);
    EXPECT_FLOAT_EQ(param<float>(l, 5), -3.0f);
    EXPECT_FLOAT_EQ(param<float>(l, 7), 1.0f);
  }
}

TEST(Vignette, DarkensTheCornersByItsExposure) {
  constexpr std::size_t w = 160, h = 90;
  const auto frame = make_texture(w, h, code(0.18f), code(0.18f), code(0.18f));
  State s;
  s.vignette.enabled = true;
  s.vignette.exposure.value = -1.5f;
  s.vignette.gradient.size.value = 50.0f;
  s.vignette.gradient.feather.value = 10.0f;
  VignetteKernel(queue(), s, frame, frame, false, "").process();
  const auto out = pixels(frame);
  // Reads green only; the frame is grey, so one channel is enough for a ratio of light.
  auto at = [&](std::size_t x, std::size_t y) { return light(out[(y * w + x) * 4 + 1]); };
  // The centre lies inside the inner edge at 0.5 - 0.1 = 0.4 and keeps its light. The corners have
  // to show the whole exposure, 2^-1.5 = 0.354 of 0.18, so they must lie beyond the outer edge at
  // 0.6.
  EXPECT_NEAR(at(w / 2, h / 2), 0.18f, 1e-4f);
  for (const auto& [x, y] : {std::pair{std::size_t(0), std::size_t(0)}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
    EXPECT_NEAR(at(x, y) / 0.18f, std::exp2(-1.5f), 2e-3f) << x << "," << y;
}

TEST(OpticalKernels, ShareTheOverscanMixInWithEmptyStores) {
  State s;
  VignetteKernel vignette(queue(), s, nullptr, nullptr, false, "");
  HalationKernel halation(queue(), s, nullptr, nullptr, false, "");
  FilmBloomKernel bloom(queue(), s, nullptr, nullptr, false, "");
  // The casts bring three unrelated kernel types to their common base, so that one loop can check
  // them all.
  for (OverscanMask* m : {static_cast<OverscanMask*>(&vignette), static_cast<OverscanMask*>(&halation),
                          static_cast<OverscanMask*>(&bloom)}) {
    EXPECT_FALSE(m->get_mask());
    EXPECT_TRUE(m->get_mask_handlers().empty());
  }
  const auto mask = make_texture(4, 4, 0.5f, 0.5f, 0.5f);
  // The mask given here goes to a store of the kernel's own, separate from the one behind
  // get_mask(). Code that sets one and reads the other gets nothing.
  halation.set_overscan_mask(mask);
  bloom.set_overscan_mask(mask);
  EXPECT_EQ(halation.get_overscan_mask(), mask);
  EXPECT_EQ(bloom.get_overscan_mask(), mask);
  EXPECT_FALSE(halation.get_mask());  // the receiver's own mix-in store stays empty
}

// ---- The base chain ----

State all_optics(bool halation, bool bloom) {
  // Starts from a state with the other tools off. Availability and enabling are set together here,
  // but they do different work: EnableRules later disables both light tools while they stay
  // available, and the mixer's slot is still there.
  State s = optics_state();
  s.input.ca_reduction.available = true;
  s.input.ca_reduction.enabled = true;
  s.halation.available = halation;
  s.halation.enabled = halation;
  s.halation.local_diffusion.value = 60.0f;
  s.bloom.available = bloom;
  s.bloom.enabled = bloom;
  s.vignette.available = true;
  s.vignette.enabled = true;
  s.vignette.exposure.value = -1.0f;
  return s;
}

// The launches that stand for a place in the chain; helper passes such as blurs are left out of
// the comparison. kernel_morvanta_source_boost appears in none of the expected lists, so a launch
// of it would fail these tests.
const std::set<std::string> slot_kernels{"kernel_stream_transform_ext", "kernel_morvanta_source_boost",
                                         "kernel_ca_reduction",         "kernel_white_balance",
                                         "kernel_halation_layer",       "kernel_glowBlender",
                                         "kernel_halation_bloom_mixer", "kernel_vignette"};

TEST(OpticalChain, SlotsInTheirOrder) {
  struct Case {
    bool halation, bloom;
    std::vector<std::string> light_kernels;
  };
  for (const Case& c : {Case{true, false, {"kernel_halation_layer"}}, Case{false, true, {"kernel_glowBlender"}},
                        Case{true, true, {"kernel_halation_layer", "kernel_glowBlender", "kernel_halation_bloom_mixer"}}}) {
    const State s = all_optics(c.halation, c.bloom);
    processor::Base base(queue(), s, false, nullptr, nullptr, false, "");
    base.update_state(s);
    // Exactly one of the three light slots is filled. With both tools the mixer takes over and the
    // single slots stay empty, so neither tool can be applied twice.
    EXPECT_EQ(bool(base.get_halation()), c.halation && !c.bloom);
    EXPECT_EQ(bool(base.get_bloom()), c.bloom && !c.halation);
    EXPECT_EQ(bool(base.get_halation_bloom_mixer()), c.halation && c.bloom);
    const auto frame = make_texture(128, 72, code(0.18f), code(0.18f), code(0.18f));
    const auto out = make_texture(128, 72, {});
    LaunchTrace trace;
    base.process(frame, out, false);
    const auto launches = trace.take();
    expect_no_unwritten_reads(launches);
    // The light tools sit between white balance and vignette. The closing stream transform is
    // expected even though the input transform is off.
    std::vector<std::string> expected{"kernel_ca_reduction", "kernel_white_balance"};
    expected.insert(expected.end(), c.light_kernels.begin(), c.light_kernels.end());
    expected.insert(expected.end(), {"kernel_vignette", "kernel_stream_transform_ext"});
    EXPECT_EQ(only(launches, slot_kernels), expected);
  }
}

TEST(OpticalChain, EnableRules) {
  State s = all_optics(true, true);
  processor::Base base(queue(), s, false, nullptr, nullptr, false, "");
  const auto vp = ViewPortHolder::Make({0, 0}, {1, 1}, {128, 72}, {128, 72});
  // The view port is set on the base before update_state, and afterwards the slots are checked for
  // the very same object, not an equal copy.
  base.set_view_port(vp);
  base.update_state(s);
  // is_enable takes the base pointer type, so each slot's own type is cast to Kernel first.
  auto on = [&](const auto& k) { return base.is_enable(std::static_pointer_cast<Kernel>(k)); };
  EXPECT_TRUE(on(base.get_ca_reduction()));
  EXPECT_TRUE(on(base.get_halation_bloom_mixer()));
  EXPECT_TRUE(on(base.get_vignette()));
  EXPECT_EQ(base.get_vignette()->get_view_port(), vp);
  EXPECT_EQ(base.get_halation_bloom_mixer()->get_view_port(), vp);

  // Both light tools off: the mixer stays on (its kernel reads both flags itself).
  s.halation.enabled = s.bloom.enabled = false;
  s.input.ca_reduction.enabled = false;
  base.update_state(s);
  EXPECT_TRUE(on(base.get_halation_bloom_mixer()));
  EXPECT_FALSE(on(base.get_ca_reduction()));

  // Overscan on: the vignette is off and no view port is handed out.
  State o = all_optics(false, true);
  o.overscan.enabled = true;
  processor::Base gated(queue(), o, false, nullptr, nullptr, false, "");
  gated.set_view_port(vp);
  // Only the vignette is switched off by the overscan. The bloom loses its view port but stays
  // enabled, so it works on the frame as if it were shown whole.
  gated.update_state(o);
  EXPECT_FALSE(gated.is_enable(std::static_pointer_cast<Kernel>(gated.get_vignette())));
  EXPECT_FALSE(gated.get_vignette()->get_view_port());
  EXPECT_FALSE(gated.get_bloom()->get_view_port());
  EXPECT_TRUE(gated.is_enable(std::static_pointer_cast<Kernel>(gated.get_bloom())));
}

// Every optical tool on through the film processor at HD and UHD, from host data, on the
// device's queue and on a stream of the caller's own.
TEST(OpticalChain, FilmProcessorRunsFullFramesCleanly) {
  for (const auto& [w, h] : {std::pair{std::size_t(1920), std::size_t(1080)}, {3840, 2160}}) {
    const Picture p = test_picture(w, h);
    for (const bool own_stream : {false, true}) {
      if (own_stream && w > 1920) continue;  // one stream of its own is enough to show
      void* stream = queue();
      // Stays null when the device's queue is used, which is how the end of the loop knows whether
      // there is a stream of its own to destroy.
      cudaStream_t created = nullptr;
      if (own_stream) {
        ASSERT_EQ(cudaStreamCreate(&created), cudaSuccess);
        stream = created;
      }
      State s = all_optics(true, true);
      s.input.space_active = true;
      TextureDesc desc;
      desc.width = w;
      desc.height = h;
      const auto source = TextureHolder::Make(stream, desc, p.rgba.data(), false);
      const auto output = TextureHolder::Make(stream, desc, nullptr, false);
      auto film = std::make_shared<processor::Film>(stream, s, false);
      film->set_source(source);
      film->set_destination(output);
      // The trace begins after the textures have been made, so the first recorded launch is the
      // film's own. The unwritten-read check depends on this, because it takes that launch's
      // argument 0 for the source frame.
      LaunchTrace trace;
      film->process();
      const auto launches = trace.take();
      expect_no_unwritten_reads(launches);
      const auto out = pixels(output);
      ASSERT_EQ(out.size(), w * h * 4);
      EXPECT_TRUE(finite(out)) << w;
      // The stream transform appears at both ends: at the start because space_active is set, and
      // at the end as in the base chain. Both frame sizes and both streams have to give the same
      // list.
      EXPECT_EQ(only(launches, slot_kernels),
                (std::vector<std::string>{"kernel_stream_transform_ext", "kernel_ca_reduction", "kernel_white_balance",
                                          "kernel_halation_layer", "kernel_glowBlender",
                                          "kernel_halation_bloom_mixer", "kernel_vignette",
                                          "kernel_stream_transform_ext"}));
      if (created) cudaStreamDestroy(created);
    }
  }
}

}  // namespace
}  // namespace morvanta
