// Film damage and overscan at 3840x2160: the damage kernel drawing 13 patches and the
// overscan kernel gating the frame, each next to a multi-threaded copy of the same frame in
// the same run (the floor of any CPU render).
//
//   morvanta_damage_overscan_bench [--png <dir>]
//
// With --png it also writes what a monitor would show (BT.709) of a test picture with damage,
// with each film format's gate, a horizontal film and both together, to look at.
#include <tbb/parallel_for.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/gpu/lut/ColourFormulas.h"
#include "morvanta/processor/Film.h"
#include "morvanta/processor/kernels/FilmDamageKernel.h"
#include "morvanta/processor/kernels/OverscanKernel.h"
#include "morvanta/processor/kernels/PatchKernel.h"
#include "morvanta/resources/FilmFormats.h"

using namespace morvanta;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The count is in floats, not bytes. Ranges are split down to a grain of 65536 floats, 256 KiB,
// and do not overlap, so the workers need no locking.
void parallel_copy(float* to, const float* from, std::size_t count) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1 << 16), [&](const tbb::blocked_range<std::size_t>& r) {
    std::memcpy(to + r.begin(), from + r.begin(), (r.end() - r.begin()) * sizeof(float));
  });
}

// Leaves only film damage and overscan available beside the input, whose space is the ACEScct
// encoding that test_picture writes. Callers switch one of the two off through its enabled field.
State tools_state() {
  State s;
  s.input.available = true;
  s.input.enabled = true;
  s.input.space.id = "aces_cct_ap1";
  s.input.camera.available = false;
  s.input.ca_reduction.available = false;
  s.input.developer.available = false;
  s.film.available = s.film_compression.available = s.expand.available = false;
  s.print.available = s.print.print_media.available = s.print.color_head.available = false;
  s.grain.available = s.halation.available = s.bloom.available = s.vignette.available = false;
  s.film_breath.available = s.gate_weave.available = false;
  s.output.available = false;
  s.output.false_colors.available = s.output.clipping_colors.available = false;
  s.film_damage.available = s.overscan.available = true;
  s.film_damage.enabled = s.overscan.enabled = true;
  return s;
}

// A test picture in ACEScct, row 0 at the bottom: a sky gradient over a grey ramp, with a
// colour bar and a bright disc, so that gates, specks and scratches show on light and dark.
std::vector<float> test_picture(std::size_t w, std::size_t h) {
  std::vector<float> data(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Both stay below 1, since x < w and y < h.
      const float u = float(x) / float(w), v = float(y) / float(h);  // v = 1 at the top
      float r, g, b;
      if (v > 0.45f) {
        r = 0.25f + 0.3f * v;
        g = 0.35f + 0.35f * v;
        b = 0.55f + 0.4f * v;
      } else if (v > 0.3f) {
        // With u below 1 the index stays within 0 to 5: at x = 3839 of 3840, u * 6 is about 5.998,
        // which truncates to 5.
        const int bar = int(u * 6.0f);
        const float c[6][3] = {{0.6f, 0.1f, 0.1f}, {0.6f, 0.5f, 0.1f}, {0.1f, 0.5f, 0.1f},
                               {0.1f, 0.4f, 0.5f}, {0.1f, 0.1f, 0.6f}, {0.5f, 0.1f, 0.5f}};
        r = c[bar][0];
        g = c[bar][1];
        b = c[bar][2];
      } else {
        r = g = b = 0.01f + 0.9f * u;
      }
      // Scaling by h / w puts dy in units of the picture's width, like dx, so the disc is round.
      // The limit 0.004 is the squared radius, about 0.063 of the width or 121 pixels at 1920.
      const float dx = u - 0.72f, dy = (v - 0.72f) * float(h) / float(w);
      // Linear 2.0 is above everything else in the picture; the sky's blue stays below 0.95.
      if (dx * dx + dy * dy < 0.004f) r = g = b = 2.0f;
      float* p = &data[(y * w + x) * 4];
      p[0] = colour::acescct_encode(r);
      p[1] = colour::acescct_encode(g);
      p[2] = colour::acescct_encode(b);
      p[3] = 1.0f;
    }
  return data;
}

// ACEScct code values as a monitor shows them: AP1 linear to Rec.709 (Bradford-adapted),
// BT.709 OETF, top row first.
void write_view(const std::string& path, const std::vector<float>& rgba, std::size_t w, std::size_t h) {
  cv::Mat image(int(h), int(w), CV_8UC3);
  // Each row sums to 1 within rounding, so equal AP1 values stay equal and greys remain grey.
  const float m[3][3] = {{1.7050509927f, -0.6217921207f, -0.0832588720f},
                         {-0.1302564175f, 1.1408047366f, -0.0105483191f},
                         {-0.0240033568f, -0.1289689761f, 1.1529723329f}};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Textures have row 0 at the bottom and the image has it at the top: for h = 1080, image row
      // 0 reads texture row 1079.
      const float* p = &rgba[((h - 1 - y) * w + x) * 4];
      float l[3];
      for (int k = 0; k < 3; ++k) l[k] = colour::acescct_decode(p[k]);
      unsigned char out[3];
      for (int k = 0; k < 3; ++k) {
        const float c = m[k][0] * l[0] + m[k][1] * l[1] + m[k][2] * l[2];
        // Colours outside Rec.709 come out of the matrix negative and are cut to 0 before the
        // curve: pure AP1 green gives a red of about -0.62. Values above 1 are cut after it.
        const float s = colour::rec709_encode(std::fmax(c, 0.0f));
        out[k] = static_cast<unsigned char>(std::lround(std::fmin(std::fmax(s, 0.0f), 1.0f) * 255.0f));
      }
      // OpenCV keeps and writes colour images as blue, green, red.
      image.at<cv::Vec3b>(int(y), int(x)) = cv::Vec3b(out[2], out[1], out[0]);
    }
  cv::imwrite(path, image);
}

// Runs the whole film processor once on a fresh test picture and reads the result back as floats.
// Source and destination must be set before process, and both are full float here, unlike the half
// float frames that main times.
std::vector<float> render(void* queue, const State& state, std::size_t w, std::size_t h) {
  const auto picture = test_picture(w, h);
  TextureDesc desc;
  desc.width = w;
  desc.height = h;
  desc.pixel_format = TextureDesc::rgba32f;
  const auto source = TextureHolder::Make(queue, desc, picture.data(), false);
  const auto output = TextureHolder::Make(queue, desc, nullptr, false);
  processor::Film film(queue, state, false);
  film.set_source(source);
  film.set_destination(output);
  film.process();
  std::vector<float> result(w * h * 4);
  (void)output->get_contents(result.data(), result.size() * sizeof(float));
  return result;
}

void write_pictures(void* queue, const std::string& dir) {
  // Seeded before the first render, so that the patch numbers start from the same point in each
  // run.
  patch_random::seed(7, 11);
  State damage = tools_state();
  damage.overscan.enabled = false;
  for (const char* id : {"dust", "hairs", "scratches"}) {
    // The loop variable is a copy: an edited type takes effect only when set_damage_type puts it
    // back.
    for (auto type : damage.film_damage.get_damage_types())
      if (type.id == id) {
        type.amount.value = std::string(id) == "scratches" ? 6.0f : 24.0f;
        damage.film_damage.set_damage_type(type);
      }
  }
  // The state is the same for both frames, and each is rendered by a new Film.
  for (int frame = 0; frame < 2; ++frame)
    write_view(dir + "/damage_" + std::to_string(frame) + ".png", render(queue, damage, 1920, 1080), 1920, 1080);

  State gate = tools_state();
  gate.film_damage.enabled = false;
  for (const auto& format : resources::film_formats) {
    gate.overscan.id = format.id;
    write_view(dir + "/gate_" + format.id + ".png", render(queue, gate, 1920, 1080), 1920, 1080);
  }
  // The loop above leaves the last format selected, so the first one is chosen again for the
  // pictures that follow.
  gate.overscan.id = resources::film_formats[0].id;
  gate.overscan.gate_shape_id = "film_gate_rough_normal";
  gate.overscan.lens_zoom.value = 0.0f;
  write_view(dir + "/gate_rough_zoomed_out.png", render(queue, gate, 1920, 1080), 1920, 1080);
  gate.overscan.gate_shape_id = "film_gate_neat_normal";
  gate.overscan.lens_zoom.value = 100.0f;
  gate.overscan.film_orientation = states::Overscan::horizontal;
  write_view(dir + "/gate_horizontal.png", render(queue, gate, 1920, 1080), 1920, 1080);

  // Copied from the damage state to keep its raised amounts; the gate settings made above do not
  // carry over.
  State both = damage;
  both.overscan.enabled = true;
  both.overscan.id = "film_gates_16mm_137";
  write_view(dir + "/damage_and_gate_3840.png", render(queue, both, 3840, 2160), 3840, 2160);
}

}  // namespace

int main(int argc, char** argv) {
  // The kernel module of the build tree's bundle unless told otherwise.
  ::setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BUNDLE, 0);
  void* queue = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
  // Only exactly two arguments in this form write pictures; anything else is ignored. The timings
  // run in either case.
  if (argc == 3 && std::string(argv[1]) == "--png") {
    write_pictures(queue, argv[2]);
    std::printf("pictures written to %s\n", argv[2]);
  }

  const std::size_t w = 3840, h = 2160;
  const auto picture = test_picture(w, h);
  // Constructing the vector already writes zeros to it, so the timed copies do not pay for the
  // first touch of its memory.
  std::vector<float> copy(picture.size());
  TextureDesc desc;
  desc.width = w;
  desc.height = h;
  desc.pixel_format = TextureDesc::rgba16f;  // the render path's frames
  const auto source = TextureHolder::Make(queue, desc, picture.data(), false);
  const auto destination = TextureHolder::Make(queue, desc, nullptr, false);

  // 13 dust patches every frame: no jitter, the other types off.
  State damage = tools_state();
  damage.film_damage.amount_jitter = false;
  // Each type gets the amount 13, but only dust stays enabled, so the others add nothing to the 13
  // patches.
  for (auto type : damage.film_damage.get_damage_types()) {
    type.enabled = type.id == "dust";
    type.amount.value = 13.0f;
    damage.film_damage.set_damage_type(type);
  }
  State gate = tools_state();

  // Gives the mean time of a round in milliseconds, leaving out the first run: 8 rounds in 0.04 s
  // give 0.04 / 8 * 1000 = 5 ms.
  auto time = [&](auto&& run, int rounds) {
    run();  // warm the module, the caches and the pool
    const auto start = clock_type::now();
    for (int i = 0; i < rounds; ++i) run();
    return seconds_since(start) / rounds * 1000.0;
  };
  const int rounds = 8;
  // The copy is timed before, between and after the two kernels, and the lowest of the three means
  // is the yardstick, so a passing load on the machine during one of them does not make the
  // kernels look better.
  const double copy_ms = time([&] { parallel_copy(copy.data(), picture.data(), picture.size()); }, rounds);
  // The kernel is constructed inside the timed function, so its set-up counts in every round, as
  // it does for the overscan and pass kernels.
  const double damage_ms = time(
      [&] { FilmDamageKernel(queue, damage, source, destination, false, "").process(); }, rounds);
  const double copy2_ms = time([&] { parallel_copy(copy.data(), picture.data(), picture.size()); }, rounds);
  const double overscan_ms = time(
      [&] { OverscanKernel(queue, gate, source, destination, false, "").process(); }, rounds);
  const double copy3_ms = time([&] { parallel_copy(copy.data(), picture.data(), picture.size()); }, rounds);
  const double copy_best = std::min(copy_ms, std::min(copy2_ms, copy3_ms));
  // A single pass kernel on the same half float frames, to set beside the two film kernels. The
  // copy moves floats, 16 bytes a pixel against 8 in these frames, so a ratio of 1 does not mean
  // equal bytes.
  const double pass_ms = time([&] { PassKernel(queue, source, destination, false, "").process(); }, rounds);

  std::printf("3840x2160, %d rounds each\n", rounds);
  std::printf("%-28s %10s %14s\n", "step", "ms", "x copy");
  std::printf("%-28s %10.2f %14.2f\n", "multi-threaded copy (float)", copy_best, 1.0);
  std::printf("%-28s %10.2f %14.2f\n", "one pass kernel (half)", pass_ms, pass_ms / copy_best);
  // The last column is the time divided by the best copy: 40 ms beside a copy of 5 ms prints 8.00.
  // The goal is only printed; missing it does not change the exit status.
  std::printf("%-28s %10.2f %14.2f  (goal 20)\n", "film damage, 13 patches", damage_ms, damage_ms / copy_best);
  std::printf("%-28s %10.2f %14.2f  (goal 20)\n", "overscan (Academy 35mm)", overscan_ms, overscan_ms / copy_best);
  return 0;
}
