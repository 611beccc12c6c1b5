// Time of each film-look kernel on one 3840x2160 float frame, next to a multi-threaded copy of
// the same frame measured in the same run (the yardstick of a per-pixel pass on the CPU).
// Goals: each per-pixel kernel within 4 copies; the grain generator and resampler together
// within 40.
#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "morvanta/Defaults.h"
#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/processor/kernels/FilmGrainKernels.h"
#include "morvanta/processor/kernels/FilmLookKernels.h"
#include "morvanta/processor/kernels/FilmPrintKernel.h"
#include "morvanta/processor/kernels/FilmProfileKernels.h"
#include "morvanta/profiles/ExampleStocks.h"

using namespace morvanta;
using clock_type = std::chrono::steady_clock;

namespace {

// Returns the mean seconds of one run. The first call happens before the clock starts, so one-time
// setup is not counted. runs must be at least 1, as the total is divided by it.
double time_of(const std::function<void()>& work, int runs) {
  work();  // warm caches and lookups
  const auto start = clock_type::now();
  for (int i = 0; i < runs; ++i) work();
  return std::chrono::duration<double>(clock_type::now() - start).count() / runs;
}

using bench::parallel_copy;

}  // namespace

int main(int argc, char** argv) {
  ::setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BUNDLE, 0);  // the build's bundle unless told otherwise
  void* queue = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
  const std::size_t w = 3840, h = 2160;
  std::vector<float> host(w * h * 4);
  // Values run from 0.2 to just under 0.7. The pattern repeats every 1031 floats, which does not
  // divide a row of 15360 floats, so neighbouring rows differ.
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = 0.2f + 0.5f * float(i % 1031) / 1031.0f;
  TextureDesc desc;
  desc.width = w;
  desc.height = h;
  // The source is filled from host; the destination gets no initial data and is shared by the
  // kernels below, so each one overwrites the result of the one before.
  const auto source = TextureHolder::Make(queue, desc, host.data(), false);
  const auto destination = TextureHolder::Make(queue, desc, nullptr, false);

  std::vector<float> copy(host.size());
  // Copies the same 33,177,600 floats, about 133 MB, that make up one frame. Each ratio below is
  // divided by this time, so it has to come from the same machine and run.
  const double per_copy = time_of([&] { parallel_copy(copy.data(), host.data(), host.size()); }, 20);

  const auto dir = std::filesystem::temp_directory_path() / "morvanta_film_look_bench";
  std::filesystem::create_directories(dir);
  const auto package = (dir / "negative.mlut").string();
  // A true result is an error. The package must be on disk before the kernels that use this
  // profile are built.
  if (profiles::write_stock_package(profiles::example_negative(), package, Defaults::key)) {
    std::fprintf(stderr, "cannot write the example package\n");
    return 1;
  }

  // One state serves nearly all the kernels; its settings must be complete before the constructors
  // below receive it.
  State s;
  s.film.profile.set_storage_dir(dir.string());
  s.film.profile.local_path = "negative.mlut";
  s.print.exposure = 0.5f;
  s.print.color_head.yellow.value = 10.0f;
  s.print.toning.enabled = true;
  s.print.toning.shadows.value = 20.0f;
  s.print.saturation.value = 80.0f;
  s.expand.blacks.value = 3.0f;
  s.expand.whites.value = 97.0f;

  FilmExpandKernel expand(queue, s, source, destination, false, "");
  FilmSaturationKernel saturation(queue, s, source, destination, false, "");
  ColorHeadKernel head(queue, s, source, destination, false, "");
  FilmPrintKernel print(queue, s, source, destination, false, "");
  FilmProfileKernel profile(queue, s, source, destination, false, "");
  // Without its lookup tables the profile kernel would not do the work to be timed, so the run
  // stops here rather than print a misleading figure.
  if (!profile.has_complete_luts()) {
    std::fprintf(stderr, "the example package did not load\n");
    return 1;
  }

  FilmGrainKernel grain(queue, s, source, destination, false, "");
  // This texture links the two halves of the grain pass: the generator gets it as its destination
  // and the resampler as an input, so both can be timed apart.
  const auto grain_texture = grain.make_grain_texture();
  FilmGrainGenerator generator(queue, grain.get_options(), source, grain_texture, false, "");
  impl::FilmGrainKernelImpl resampler(queue, s, false, source, destination, grain_texture, nullptr, false, "");
  // A copy, so that the other grain type reaches the scan kernel only.
  State scan_state = s;
  scan_state.grain.type = 1;
  ScanGrainKernel scan(queue, scan_state, source, destination, false, "");

  // An argument picks the kernels whose names contain it (for profiling one of them); the
  // copy is measured either way.
  const char* only = argc > 1 ? argv[1] : "";
  // The run count is the second argument, so a filter must be given too; an empty one keeps all
  // kernels. The count must be a positive number, since atoi turns other text into 0.
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  struct Row {
    const char* name;
    double seconds;
    double goal;
  };
  auto timed = [&](const char* name, const std::function<void()>& work) {
    // strstr finds an empty text in every name, so no filter means no kernel is left out. A kernel
    // that is left out never runs and reports 0.
    return std::strstr(name, only) ? time_of(work, runs) : 0.0;
  };
  // Both grain steps are timed ahead of the table because their times are used twice: in rows of
  // their own and in the sum that has the goal of 40. The generator goes first, as the resampler
  // reads its texture.
  const double generate = timed("grain generator", [&] { generator.process(); });
  const double resample = timed("grain resampler", [&] { resampler.process(); });
  PassKernel pass(queue, source, destination, false, "");
  // A braced list is evaluated from left to right, so the kernels run in the order of the rows. A
  // goal of 0 means that the row is only informative.
  const Row all[] = {
      {"pass kernel (for comparison)", timed("pass kernel", [&] { pass.process(); }), 0},
      {"film expand", timed("film expand", [&] { expand.process(); }), 4},
      {"film saturation", timed("film saturation", [&] { saturation.process(); }), 4},
      {"colour head", timed("colour head", [&] { head.process(); }), 4},
      {"film print (baked LUT)", timed("film print (baked LUT)", [&] { print.process(); }), 4},
      {"film print LUT bake", timed("film print LUT bake", [&] { print.get_profile()->process(); }), 0},
      {"film profile", timed("film profile", [&] { profile.process(); }), 4},
      {"grain generator", generate, 0},
      {"grain resampler", resample, 0},
      {"generator + resampler", generate + resample, 40},
      {"film grain (with softening)", timed("film grain (with softening)", [&] { grain.process(); }), 0},
      {"scan grain (with softening)", timed("scan grain (with softening)", [&] { scan.process(); }), 0},
  };
  std::printf("3840x2160 float RGBA; multi-threaded copy of the frame: %.3f ms\n", per_copy * 1e3);
  // The grain texture may be null, which prints as 0x0.
  std::printf("grain texture %zux%zu\n", grain_texture ? grain_texture->get_width() : 0,
              grain_texture ? grain_texture->get_height() : 0);
  std::printf("%-30s %12s %10s %8s\n", "kernel", "ms", "x copy", "goal");
  for (const auto& r : all) {
    // Drops the rows that the filter left out.
    if (r.seconds <= 0) continue;
    // With a copy of 10 ms, a kernel of 35 ms has the ratio 3.5 and meets a goal of 4; one of 45
    // ms misses it.
    const double ratio = r.seconds / per_copy;
    if (r.goal > 0)
      std::printf("%-30s %12.2f %10.2f %7.0fx %s\n", r.name, r.seconds * 1e3, ratio, r.goal,
                  ratio <= r.goal ? "met" : "missed");
    else
      std::printf("%-30s %12.2f %10.2f\n", r.name, r.seconds * 1e3, ratio);
  }
  // A missed goal shows only in the printed table; the exit code is 1 just for a failed setup.
  return 0;
}
