/*
 * Tests the film look at three levels: the kernel list of processor::Base, whole frames through
 * processor::Film, and the two profile kernels by themselves. The tests start from
 * film_look_state, with the tools neutral, and change it to move switches or build a look. Base
 * has to receive a changed state through update_state before its switches are asked. use_package
 * writes a stock package to disk and points a profile at it, so it comes before the kernels are
 * built. Results are judged against the input, a render without the tools, or expected tonal
 * levels.
 */
#include <gtest/gtest.h>

#include <cuda_runtime.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "PipelineTestSupport.h"
#include "morvanta/Defaults.h"
#include "morvanta/gpu/lut/StreamTransform.h"
#include "morvanta/testing/ReferenceColour.h"
#include "morvanta/processor/Base.h"
#include "morvanta/processor/Film.h"
#include "morvanta/processor/StreamInput.h"
#include "morvanta/processor/kernels/FilmGrainKernels.h"
#include "morvanta/processor/kernels/FilmLookKernels.h"
#include "morvanta/processor/kernels/FilmPrintKernel.h"
#include "morvanta/processor/kernels/FilmProfileKernels.h"
#include "morvanta/processor/kernels/InputColorKernels.h"
#include "morvanta/profiles/ExampleStocks.h"

namespace morvanta {
namespace {

using namespace pipeline_test;

// The working form's KVX log, from its published definition.
float kvx(double l) { return float(testing::reference::kvx_encode(l)); }
// The inverse of kvx, used to bring rendered codes back to linear light so that they can be
// compared in stops.
float linear(double v) { return float(testing::reference::kvx_decode(v)); }

// The filter is asked with the base Kernel type, so the typed pointer is cast first.
template <class K>
bool on(const Filter& filter, const std::shared_ptr<K>& kernel) {
  return filter.is_enable(std::static_pointer_cast<Kernel>(kernel));
}
// A kernel that was not built gives -1. That can never be one more than the place before it, so
// the order test fails on a missing kernel after the first.
template <class K>
int index_of(const Filter& filter, const std::shared_ptr<K>& kernel) {
  return kernel ? filter.get_index_of(std::static_pointer_cast<Kernel>(kernel)) : -1;
}

std::filesystem::path scratch_dir() { return pipeline_test::scratch_dir("film_look_chain"); }

// The ASSERT macro needs a function returning void. On a failed write it leaves this function
// before the profile is touched, so the profile is never pointed at a package that was not
// written.
void use_package(states::FilmProfile& p, const profiles::StockModel& model) {
  // One file per test process: tests of other processes write theirs at the same time.
  const auto path = scratch_dir() / (model.id + "-" + std::to_string(::getpid()) + ".mlut");
  // The file is named after the model and the process, so a second call for the same model in this
  // process reuses it.
  if (!std::filesystem::exists(path)) {
    // A false result means success here.
    ASSERT_FALSE(profiles::write_stock_package(model, path.string(), Defaults::key));
  }
  p.profile.set_storage_dir(scratch_dir().string());
  // Only the file name is stored; the directory goes in separately through set_storage_dir.
  p.profile.local_path = path.filename().string();
  p.profile.id = model.id;
  p.profile.is_exist = true;
}

// The edition's input tool from a colour-managing host, and every film-look tool of this
// chain available and on, at neutral settings.
State film_look_state() {
  // The host is set through a static call and stays set afterwards. It comes first so that the
  // state and the default input space below are made with this host in place.
  Defaults::set_host(Defaults::corvelane_color_managed);
  State s = edition_state();
  s.input.space = processor::video::StreamInputPlugin().get_default();
  s.input.reference_space = _MRVT_StreamSpace_();
  s.film.available = true;
  s.film.enabled = true;
  s.print.available = true;
  s.print.enabled = true;
  // The print media is switched on but gets no existing profile here, so the print profile kernel
  // stays off until a test supplies one.
  s.print.print_media.available = true;
  s.print.print_media.enabled = true;
  s.print.color_head.available = true;
  s.print.color_head.enabled = true;
  s.expand.available = true;
  s.expand.enabled = true;
  s.grain.available = true;
  s.grain.enabled = false;  // grain has no neutral setting
  return s;
}

TEST(FilmLookChain, KernelsStandInTheirPlaceAndFollowTheirSwitches) {
  State s = film_look_state();
  s.grain.enabled = true;
  processor::Base base(queue(), s, false, nullptr, nullptr, false, "");
  base.update_state(s);
  // The kernels are listed in the order expected in the chain, from white balance to output
  // transform.
  const int order[] = {index_of(base, base.get_white_balance()),  index_of(base, base.get_film_grain()),
                       index_of(base, base.get_scan_grain()),     index_of(base, base.get_film_print()),
                       index_of(base, base.get_film_normalize()), index_of(base, base.get_film_profile()),
                       index_of(base, base.get_print_profile()),  index_of(base, base.get_cineon_print_transform()),
                       index_of(base, base.get_film_expand()),    index_of(base, base.get_color_head()),
                       index_of(base, base.get_film_saturation()), index_of(base, base.get_output_transform())};
  // Each place must be exactly one after the previous, so a kernel inserted between two of these
  // fails the test even if their order is kept.
  for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_EQ(order[i], order[i - 1] + 1) << i;

  EXPECT_TRUE(on(base, base.get_film_grain()));
  EXPECT_FALSE(on(base, base.get_scan_grain()));
  EXPECT_TRUE(on(base, base.get_film_print()));
  EXPECT_TRUE(on(base, base.get_film_saturation()));
  EXPECT_TRUE(on(base, base.get_film_profile()));
  EXPECT_TRUE(on(base, base.get_color_head()));
  EXPECT_TRUE(on(base, base.get_film_expand()));

  // change edits a copy of the state, and the flags after it say which kernels must then be on.
  // The lambdas capture nothing, which lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    void (*change)(State&);
    bool grain, scan, print, normalize, film, print_profile, head, expand;
  };
  // Grain type 0 runs the film grain, type 1 the scan grain, and type 2 neither. The film profile
  // and normalisation are on as built although no film package is set, while the print profile
  // needs its media to exist as well.
  const Case cases[] = {
      {"as built", [](State&) {}, true, false, true, true, true, false, true, true},
      {"scan grain", [](State& t) { t.grain.type = 1; }, false, true, true, true, true, false, true, true},
      {"grain type 2", [](State& t) { t.grain.type = 2; }, false, false, true, true, true, false, true, true},
      {"print off",
       [](State& t) {
         // The media exists here, so the print profile stays off only because the print as a whole
         // is off.
         t.print.enabled = false;
         t.print.print_media.profile.is_exist = true;
       },
       true, false, false, true, true, false, true, true},
      {"print media exists",
       [](State& t) { t.print.print_media.profile.is_exist = true; }, true, false, true, true, true, true, true, true},
      {"film breath drives print and head",
       [](State& t) {
         // Both switches are off, yet film breath alone must bring the print and the colour head
         // back.
         t.print.enabled = false;
         t.print.color_head.enabled = false;
         t.film_breath.enabled = true;
       },
       true, false, true, true, true, false, true, true},
      {"linear print: film alone",
       [](State& t) {
         // The film and its normalisation go off while the print kernel stays on; the print
         // profile stays off too.
         t.print.print_media.profile.id = "linear";
         t.film.profile.normalize = false;
         t.film.enabled = false;
       },
       true, false, true, false, false, false, true, true},
      {"no normalisation asked",
       [](State& t) { t.film.profile.normalize = false; }, true, false, true, false, true, false, true, true},
      {"expand and head off",
       [](State& t) {
         t.expand.enabled = false;
         t.print.color_head.enabled = false;
       },
       true, false, true, true, true, false, false, false},
  };
  for (const auto& c : cases) {
    // Each case starts from the unchanged state, but base is the same object throughout, so
    // update_state must also undo what the previous case switched.
    State t = s;
    c.change(t);
    base.update_state(t);
    EXPECT_EQ(on(base, base.get_film_grain()), c.grain) << c.what;
    EXPECT_EQ(on(base, base.get_scan_grain()), c.scan) << c.what;
    EXPECT_EQ(on(base, base.get_film_print()), c.print) << c.what;
    // The film saturation has no flag of its own: it must follow the print kernel in each case.
    EXPECT_EQ(on(base, base.get_film_saturation()), c.print) << c.what;
    EXPECT_EQ(on(base, base.get_film_normalize()), c.normalize) << c.what;
    EXPECT_EQ(on(base, base.get_film_profile()), c.film) << c.what;
    EXPECT_EQ(on(base, base.get_print_profile()), c.print_profile) << c.what;
    EXPECT_EQ(on(base, base.get_color_head()), c.head) << c.what;
    EXPECT_EQ(on(base, base.get_film_expand()), c.expand) << c.what;
  }

  // Unavailable tools build nothing.
  const State bare = edition_state();
  // The accessors asked below must return null, because availability decides whether a kernel is
  // built and enabled only whether it runs.
  processor::Base none(queue(), bare, false, nullptr, nullptr, false, "");
  EXPECT_FALSE(none.get_film_grain());
  EXPECT_FALSE(none.get_film_print());
  EXPECT_FALSE(none.get_film_profile());
  EXPECT_FALSE(none.get_print_profile());
  EXPECT_FALSE(none.get_color_head());
  EXPECT_FALSE(none.get_film_saturation());
}

// An ACEScct ramp over the whole code range, greys and saturated AP1 colours.
std::vector<float> test_frame(std::size_t w, std::size_t h) {
  // The data is RGBA with alpha 1. The width must be at least 2, since the ramp divides by w - 1
  // to reach exactly 1 in the last column.
  std::vector<float> data(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const float v = float(x) / float(w - 1);
      float r = v, g = v, b = v;
      // The height is cut into six bands, two rows each for h = 12. Bands 0 and 5 stay grey, 1 to
      // 3 favour red, green and blue in turn, and 4 runs green against blue at a fixed red.
      switch ((y * 6) / h) {
        case 1: g = b = v * 0.4f; break;
        case 2: r = b = v * 0.4f; break;
        case 3: r = g = v * 0.4f; break;
        case 4: r = 0.5f; g = v; b = 1.0f - v; break;
        default: break;
      }
      float* p = &data[(y * w + x) * 4];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 1.0f;
    }
  return data;
}

// Expects w * h * 4 floats. Textures and processor share the queue q, so the whole render runs on
// the one that the caller wants to test.
std::vector<float> render(const State& s, const std::vector<float>& data, std::size_t w, std::size_t h, void* q) {
  TextureDesc desc;
  desc.width = w;
  desc.height = h;
  const auto source = TextureHolder::Make(q, desc, data.data(), false);
  const auto destination = TextureHolder::Make(q, desc, nullptr, false);
  auto film = std::make_shared<processor::Film>(q, s, false);
  film->set_source(source);
  film->set_destination(destination);
  film->process();
  return pixels(destination);
}

TEST(FilmLookChain, NeutralToolsPassTheFrameThrough) {
  // The neutral film-look tools add nothing to the round trip through the working form: the
  // frame comes back as the stream transforms alone bring it back, and wherever they hold it
  // within the pass-through tolerance, so does the whole chain.
  constexpr float tolerance = 2.0e-3f;
  const State s = film_look_state();
  // Taking away availability, and not just the switches, removes the tools from the chain, so this
  // render shows what the stream transforms do alone.
  State transforms_only = s;
  transforms_only.film.available = false;
  transforms_only.print.available = false;
  transforms_only.print.print_media.available = false;
  transforms_only.print.color_head.available = false;
  transforms_only.expand.available = false;
  transforms_only.grain.available = false;
  const auto data = test_frame(256, 12);
  const auto out = render(s, data, 256, 12, queue());
  const auto base = render(transforms_only, data, 256, 12, queue());
  ASSERT_EQ(out.size(), data.size());
  ASSERT_EQ(base.size(), data.size());
  std::size_t held = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The comparison with the transforms is far tighter than the one with the input, 0.00001
    // against 0.002, so a small error in a tool cannot hide in the round trip's own loss.
    EXPECT_NEAR(out[i], base[i], 1e-5f) << i;
    // Some codes do not survive the round trip, so the input is a fair reference only where the
    // transforms alone return it.
    if (std::abs(base[i] - data[i]) <= tolerance) {
      ++held;
      EXPECT_LE(std::abs(out[i] - data[i]), tolerance) << i;
    }
  }
  // Without this the check above could pass by skipping nearly all samples.
  EXPECT_GT(held, out.size() / 2);
}

TEST(FilmLookChain, EveryToolOnLargeFramesOnBothQueuesStaysFinite) {
  State s = film_look_state();
  // From here on the tools are moved off neutral, so that each contributes to the result and a bad
  // value in one would reach the output.
  use_package(s.film, profiles::example_negative());
  use_package(s.print.print_media, profiles::example_print());
  s.film.compensate_paper = true;
  s.print.print_media.compensate_paper = true;
  s.print.cineon_print_space = false;
  s.print.exposure = 0.3f;
  s.print.tonal_contrast.value = 10.0f;
  s.print.color_head.yellow.value = 10.0f;
  s.print.toning.enabled = true;
  s.print.toning.shadows.value = -30.0f;
  s.print.saturation.value = 90.0f;
  s.expand.blacks.value = 2.0f;
  s.grain.enabled = true;

  cudaStream_t host_stream = nullptr;
  ASSERT_EQ(cudaStreamCreate(&host_stream), cudaSuccess);
  struct Run {
    std::size_t w, h;
    void* q;
  };
  // The Full HD frame runs on both queues, and the larger one on the separately created stream
  // only.
  for (const Run run : {Run{1920, 1080, queue()}, Run{1920, 1080, host_stream}, Run{3840, 2160, host_stream}}) {
    const auto data = test_frame(run.w, run.h);
    const auto out = render(s, data, run.w, run.h, run.q);
    ASSERT_EQ(out.size(), data.size());
    std::size_t bad = 0;
    double moved = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Bad samples are counted and reported once per run; a check on each would print up to 33
      // million failures for the largest frame.
      if (!std::isfinite(out[i])) ++bad;
      moved += std::abs(out[i] - data[i]);
    }
    EXPECT_EQ(bad, 0u) << run.w;
    // A chain that skipped its tools would also stay finite, so the mean change must show that
    // they ran.
    EXPECT_GT(moved / double(out.size()), 1e-3) << run.w;  // the look did something
  }
  cudaStreamDestroy(host_stream);
}

TEST(FilmLookChain, ExamplePackagesGiveAPrintLook) {
  // The negative and then the print, on working-form greys: grey stays near grey, the
  // print's S-curve steepens the midtones and rolls the highlights off at the print's white,
  // and the blacks stay above the print's deepest black.
  
  State s = film_look_state();
  use_package(s.film, profiles::example_negative());
  use_package(s.print.print_media, profiles::example_print());
  s.film.compensate_paper = true;
  s.film.compression_enabled = false;
  s.print.print_media.compensate_paper = true;
  // A deep shadow, then middle grey with one stop on either side, then a highlight far above
  // white; the checks below use these positions.
  const std::vector<float> levels = {0.0005f, 0.09f, 0.18f, 0.36f, 16.0f};
  std::vector<float> data;
  for (float l : levels) {
    const float c = kvx(l);
    data.insert(data.end(), {c, c, c, 1.0f});
  }
  const auto source = make_texture(levels.size(), 1, data);
  const auto negative = make_texture(levels.size(), 1, {});
  const auto print = make_texture(levels.size(), 1, {});
  // The negative is both the film's output and the paper's input, so the film has to be processed
  // first.
  FilmProfileKernel film(queue(), s, source, negative, false, "");
  FilmPrintProfileKernel paper(queue(), s, negative, print, false, "");
  // Both packages must have loaded fully; otherwise the levels below would say nothing about the
  // print look.
  ASSERT_TRUE(film.has_complete_luts());
  ASSERT_TRUE(paper.has_complete_luts());
  film.process();
  paper.process();
  const auto out = pixels(print);
  auto level = [&](int i) { return linear(out[4 * i + 1]); };
  // Middle grey may move by at most a tenth of a stop.
  EXPECT_NEAR(std::log2(level(2) / 0.18f), 0.0f, 0.1f);
  // The two levels lie two stops apart, 0.36 / 0.09 = 4, so halving the difference in output stops
  // gives the slope; 1 would be unchanged contrast.
  const float contrast = std::log2(level(3) / level(1)) / 2.0f;
  EXPECT_GT(contrast, 1.3f);
  EXPECT_LT(contrast, 1.9f);
  // An input of 16 has to come down to about 1, the print's white, and not keep climbing.
  EXPECT_LT(level(4), 1.01f);
  EXPECT_GT(level(4), 0.8f);
  // The input is 0.0005, so the black is raised to at least twice its level.
  EXPECT_GT(level(0), 0.001f);
  EXPECT_LT(level(0), 0.01f);
  // Red and blue are compared in log codes, where 0.01 is a small step at each of the levels.
  for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(out[4 * i], out[4 * i + 2], 0.01f) << i;

  // Without paper compensation the print keeps its warm white.
  s.print.print_media.compensate_paper = false;
  // Only the paper runs again, on the negative already rendered, so any difference comes from the
  // compensation.
  paper.update_state(s);
  paper.process();
  const auto warm = pixels(print);
  // Index 16 is red and 18 is blue of the fifth level, 4 x 4 + 0 and 4 x 4 + 2: warm means more
  // red than blue in the brightest patch.
  EXPECT_GT(warm[16], warm[18]);
}

}  // namespace
}  // namespace morvanta
