// Frames per second of this edition's chain (upload, input transform, source boost, white
// balance, false colours, clipping, download) next to the time of one multi-threaded copy
// of the same frame, which bounds what a CPU render can reach.
#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/processor/Film.h"

using namespace morvanta;
using clock_type = std::chrono::steady_clock;

namespace {

// Builds the state to be measured: the input stages are switched on and given settings, while
// film, print, grain, optical effects, overscan and output are marked unavailable. A stage left
// available here would add its time to the chain.
State edition_state() {
  State s;
  s.input.available = true;
  s.input.enabled = true;
  s.input.camera.available = true;
  s.input.ca_reduction.available = false;
  s.input.developer.available = false;
  s.input.space.id = "aces_cct_ap1";
  s.input.white_balance.temperature.value = 20.0f;
  s.input.camera.exposure.compensation = 0.25f;
  s.film.available = s.film_compression.available = s.expand.available = false;
  s.print.available = s.print.print_media.available = s.print.color_head.available = false;
  s.grain.available = s.halation.available = s.bloom.available = s.vignette.available = false;
  s.film_breath.available = s.gate_weave.available = s.film_damage.available = s.overscan.available = false;
  s.output.available = false;
  // The false colours and clipping colours are switched on although their parent output is not
  // available: each has its own flag.
  s.output.false_colors.available = s.output.false_colors.enabled = true;
  s.output.clipping_colors.available = s.output.clipping_colors.enabled = true;
  return s;
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

using bench::parallel_copy;

}  // namespace

int main() {
  ::setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BUNDLE, 0);  // the build's bundle unless told otherwise
  void* queue = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
  const State state = edition_state();
  std::printf("%-10s %10s %14s %16s\n", "frame", "fps", "ms per frame", "ms per copy");
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1920, 1080}, {3840, 2160}}) {
    std::vector<float> host(w * h * 4);
    for (std::size_t i = 0; i < host.size(); ++i) host[i] = float(i % 1031) / 1031.0f;
    std::vector<float> result(host.size());
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.pixel_format = TextureDesc::rgba16f;
    const auto output = TextureHolder::Make(queue, desc, nullptr, false);

    // The larger frame has four times the pixels, so half as many runs still give a longer
    // measurement.
    const int frames = w > 2000 ? 4 : 8;
    auto run = [&] {
      // Uploading belongs to the measured chain, so the source is made anew for each frame, while
      // the output texture is reused.
      const auto source = TextureHolder::Make(queue, desc, host.data(), false);
      // A new Film per frame puts its construction into the time as well. It needs its source and
      // destination before process is called.
      auto film = std::make_shared<processor::Film>(queue, state, false);
      film->set_source(source);
      film->set_destination(output);
      film->process();
      (void)output->get_contents(result.data(), result.size() * sizeof(float));
    };
    // This first run is not timed, so loading and filling the caches does not weigh on the mean of
    // only 4 or 8 frames.
    run();  // warm the module, kernel and legend caches
    const auto start = clock_type::now();
    for (int i = 0; i < frames; ++i) run();
    const double per_frame = seconds_since(start) / frames;

    std::vector<float> copy(host.size());
    // One untimed copy first, just as the chain had its warm-up run, so both means start from the
    // same footing.
    parallel_copy(copy.data(), host.data(), host.size());
    const int copies = 20;
    const auto copy_start = clock_type::now();
    for (int i = 0; i < copies; ++i) parallel_copy(copy.data(), host.data(), host.size());
    // The mean of 20 copies, since a single one is short enough to be upset by other work on the
    // machine.
    const double per_copy = seconds_since(copy_start) / copies;

    // Times are kept in seconds until here: 0.05 seconds per frame prints as 20 fps and 50 ms.
    std::printf("%4zux%-5zu %10.2f %14.2f %16.3f\n", w, h, 1.0 / per_frame, per_frame * 1e3, per_copy * 1e3);
  }
  return 0;
}
