// Time of each optical tool on a 3840x2160 float RGBA frame, next to one multi-threaded copy of
// the same frame measured in the same run (what any CPU pass over the frame costs at least).
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/processor/kernels/CAReductionKernel.h"
#include "morvanta/processor/kernels/FastBlur.h"
#include "morvanta/processor/kernels/FilmBloomKernel.h"
#include "morvanta/processor/kernels/HalationBloomMixer.h"
#include "morvanta/processor/kernels/HalationKernel.h"
#include "morvanta/processor/kernels/VignetteKernel.h"

using namespace morvanta;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_of(const std::function<void()>& run, int repeats) {
  run();  // warm the module and kernel caches
  const auto start = clock_type::now();
  for (int i = 0; i < repeats; ++i) run();
  return std::chrono::duration<double>(clock_type::now() - start).count() / repeats;
}

void parallel_copy(float* to, const float* from, std::size_t count) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1 << 16), [&](const tbb::blocked_range<std::size_t>& r) {
    std::memcpy(to + r.begin(), from + r.begin(), (r.end() - r.begin()) * sizeof(float));
  });
}

// Medians of `repeats` runs, each timed right after a copy of the frame, so that both see the
// same load of a busy machine: the run's seconds and its ratio to that copy.
std::pair<double, double> median_beside_copy(const std::function<void()>& run, const std::function<void()>& copy,
                                             int repeats) {
  run();
  std::vector<double> seconds, ratios;
  for (int i = 0; i < repeats; ++i) {
    const double c = seconds_of(copy, 4);
    const auto start = clock_type::now();
    run();
    seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    ratios.push_back(seconds.back() / c);
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(ratios.begin(), ratios.end());
  return {seconds[seconds.size() / 2], ratios[ratios.size() / 2]};
}

}  // namespace

// An argument, if given, runs only the tool of that name, or those whose name begins with it
// when it ends in '*' (for profiling one tool).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  auto wanted = [&](const std::string& name) {
    if (only.empty()) return true;
    if (only.back() == '*') return name.compare(0, only.size() - 1, only, 0, only.size() - 1) == 0;
    return name == only;
  };
  // The kernel module of the bundle this build assembles, unless told otherwise.
  ::setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BUNDLE, 0);
  void* queue = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
  constexpr std::size_t w = 3840, h = 2160;
  std::vector<float> host(w * h * 4);
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = 0.2f + 0.5f * float((i * 2654435761u) % 1031) / 1031.0f;
  TextureDesc desc;
  desc.width = w;
  desc.height = h;
  desc.pixel_format = TextureDesc::rgba32f;
  const auto frame = TextureHolder::Make(queue, desc, host.data(), false);
  const auto output = TextureHolder::Make(queue, desc, nullptr, false);

  std::vector<float> copy(host.size());
  const double per_copy = seconds_of([&] { parallel_copy(copy.data(), host.data(), host.size()); }, 20);

  State state;
  state.input.ca_reduction.enabled = true;
  state.halation.enabled = true;
  state.bloom.enabled = true;
  state.vignette.enabled = true;

  std::printf("3840x2160 float RGBA; one multi-threaded copy of the frame: %.2f ms\n", per_copy * 1e3);
  std::printf("%-26s %12s %12s\n", "tool", "ms", "x copy");
  auto report = [&](const char* name, double seconds) {
    std::printf("%-26s %12.1f %12.1f\n", name, seconds * 1e3, seconds / per_copy);
    std::fflush(stdout);
  };
  const auto copy_frame = [&] { parallel_copy(copy.data(), host.data(), host.size()); };
  auto report_median = [&](const char* name, const std::function<void()>& run) {
    const auto [seconds, ratio] = median_beside_copy(run, copy_frame, 5);
    std::printf("%-26s %12.1f %12.1f   (medians of 5, each beside its own copy)\n", name, seconds * 1e3, ratio);
    std::fflush(stdout);
  };
  // A sweep of radii, each beside the next larger one: a step where the time falls by more
  // than 1.5x shows where the blur's reduction rule has a cliff.
  const float radii[] = {1, 4, 8, 12, 16, 20, 23, 24, 25, 26, 30, 34, 35, 40, 48, 49, 50, 70, 97, 98, 100, 150, 200};
  double times[std::size(radii)] = {};
  for (std::size_t i = 0; i < std::size(radii); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "fast blur r=%.0f", radii[i]);
    if (!wanted(name)) continue;
    FastBlur blur(queue, frame, output, radii[i], false, "");
    times[i] = seconds_of([&] { blur.process(); }, 3);
    report(name, times[i]);
  }
  for (std::size_t i = 0; i + 1 < std::size(radii); ++i)
    if (times[i] > 0 && times[i + 1] > 0 && times[i] > 1.5 * times[i + 1])
      std::printf("  cliff: r=%.0f takes %.2fx the time of r=%.0f (goal: at most 1.5x)\n", radii[i],
                  times[i] / times[i + 1], radii[i + 1]);
  if (wanted("CA reduction")) {
    CAReductionKernel kernel(queue, state, nullptr, nullptr, false, "");
    report("CA reduction", seconds_of([&] { kernel.process(frame, output); }, 2));
  }
  if (wanted("halation")) {
    HalationKernel kernel(queue, state, nullptr, nullptr, false, "");
    report_median("halation", [&] { kernel.process(frame, output); });
  }
  if (wanted("bloom")) {
    FilmBloomKernel kernel(queue, state, nullptr, nullptr, false, "");
    report_median("bloom", [&] { kernel.process(frame, output); });
  }
  if (wanted("halation and bloom mixer")) {
    HalationBloomMixer kernel(queue, state, nullptr, nullptr, false, "");
    report_median("halation and bloom mixer", [&] { kernel.process(frame, output); });
  }
  if (wanted("vignette")) {
    VignetteKernel kernel(queue, state, nullptr, nullptr, false, "");
    report("vignette", seconds_of([&] { kernel.process(frame, output); }, 3));
  }
  return 0;
}
