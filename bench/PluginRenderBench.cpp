// Frames per second of whole renders through the plug-in in the test host, at 1920x1080 and
// 3840x2160, with false colours on and off, from host memory and with a host CUDA stream;
// beside them the film processor alone on a texture of the same size with the same tools, and
// the ratio of the two, so that the host path's cost shows.
//
//   morvanta_render_bench [FRAMES]      (default 8 frames per figure)
#include <morvanta/Defaults.h>
#include <morvanta/gpu/DeviceCache.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/host/Host.h>
#include <morvanta/processor/Film.h>
#include <morvanta/processor/StreamInput.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plug-in through the host: frames per second, or a negative value when rendering failed.
double plugin_fps(int width, int height, int frames, bool cuda, bool false_colors) {
  morvanta::host::HostConfig config;
  config.colour_management_style = "OfxImageEffectColourManagementFull";
  morvanta::host::Host host(config);
  host.open_bundle(MORVANTA_BUNDLE);
  if (host.plugin_count() != 1 || host.load(0) != kOfxStatOK || host.describe(0) != kOfxStatOK ||
      host.describe_in_context(0, kOfxImageEffectContextFilter) != kOfxStatOK) {
    return -1.0;
  }
  auto instance = host.create_instance(0, kOfxImageEffectContextFilter);
  if (!instance) return -1.0;
  instance->set_user_value("falseColorEnabled", false_colors ? "true" : "false");
  const morvanta::host::FloatImage source = morvanta::host::make_chart(width, height);
  morvanta::host::FloatImage output(width, height);
  if (instance->render(source, output, 0, 0, cuda) != kOfxStatOK) return -1.0;  // warm-up: module, overlays
  // Timed from the first frame's end to the last's: the test host makes a new output image for
  // every sequence (at 4K about 120 ms of page faults), which a host playing a shot does not.
  Clock::time_point first, last;
  const OfxStatus status = instance->render(source, output, 0, frames, cuda, [&](double t, const morvanta::host::FloatImage&) {
    (t == 0 ? first : last) = Clock::now();
  });
  const double elapsed = std::chrono::duration<double>(last - first).count();
  instance->destroy();
  host.unload(0);
  return status == kOfxStatOK && host.messages().empty() ? frames / elapsed : -1.0;
}

// The film processor alone, on the same picture, with the same tools on.
double pipeline_fps(int width, int height, int frames, bool false_colors) {
  auto& cache = morvanta::SimpleSingleton<morvanta::gpu_device_cache>::Instance();
  void* queue = cache.get_default_command_queue();
  if (!queue) return -1.0;
  const morvanta::host::FloatImage chart = morvanta::host::make_chart(width, height);
  morvanta::TextureDesc desc;
  desc.width = std::size_t(width);
  desc.height = std::size_t(height);
  desc.pixel_format = morvanta::TextureDesc::rgba16f;
  auto source = morvanta::TextureHolder::Make(queue, desc, chart.pixels.data());
  auto destination = desc.make(queue);

  // The tools of this edition, as its effect instance sets them.
  morvanta::State state;
  state.input.enabled = true;
  state.input.ca_reduction.available = false;
  state.input.developer.available = false;
  for (bool* available :
       {&state.film.available, &state.film_compression.available, &state.expand.available, &state.print.available,
        &state.print.color_head.available, &state.print.print_media.available, &state.grain.available,
        &state.halation.available, &state.bloom.available, &state.vignette.available, &state.film_breath.available,
        &state.gate_weave.available, &state.film_damage.available, &state.overscan.available,
        &state.output.available, &state.blur.available, &state.color_checker.available}) {
    *available = false;
  }
  state.output.false_colors.enabled = false_colors;
  // The input space of a colour-managing host, as the plug-in's input context sets it.
  morvanta::Defaults::set_host(morvanta::Defaults::corvelane_color_managed);
  const morvanta::processor::video::StreamInputPlugin spaces;
  state.input.space = spaces.get_source_by_index(std::size_t(spaces.get_source_index_by_id("aces_cct_ap1")));
  auto run = [&] {
    morvanta::processor::Film film(queue, state, false);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
  };
  run();
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) run();
  const double elapsed = seconds_since(start);
  cache.return_command_queue(queue);
  return frames / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  // The film processor alone runs in this program and takes its kernels from the bundle.
  ::setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BUNDLE, 0);
  std::printf("%-11s %-6s %14s %14s %14s %16s\n", "size", "false", "host memory", "cuda stream", "pipeline only",
              "host / pipeline");
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    for (const bool false_colors : {true, false}) {
      const double host_memory = plugin_fps(width, height, frames, false, false_colors);
      const double stream = plugin_fps(width, height, frames, true, false_colors);
      const double pipeline = pipeline_fps(width, height, frames, false_colors);
      std::printf("%4dx%-6d %-6s %10.2f fps %10.2f fps %10.2f fps %15.2f\n", width, height,
                  false_colors ? "on" : "off", host_memory, stream, pipeline, pipeline / host_memory);
    }
  }
  return 0;
}
