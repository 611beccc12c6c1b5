// Frames per second of whole renders through the plug-in in the test host, at 1920x1080 and
// 3840x2160, with false colours on and off, from host memory and with a host CUDA stream;
// beside them the film processor alone on a texture of the same size with the same tools, and
// each figure's ratio to it, so that the host path's cost shows. Each figure is the median of
// several sequences; the load average is printed before and after, since the machine may be
// shared. The minor page faults per frame (getrusage) count what a sequence's steady state
// still maps in. Beside each size, a copy of the host frame's bytes on the same threads and the
// frame's time in such copies: a frame reads and writes the whole frame several times (the
// host's copy in and out, the upload and download, the chain's passes), so the copy is its floor.
// Last, the scaling from one thread to the whole pool: a copy of this program renders on one CPU
// of the process's affinity mask, as `taskset` would run it, and times the same copy there, whose
// scaling is the memory's ceiling for the render's.
//
//   morvanta_render_bench [FRAMES [REPEATS]]      (default 8 frames, 5 sequences per figure)
//   morvanta_render_bench --one WIDTH HEIGHT on|off FRAMES
//       one sequence from host memory, false colours on or off, for a profiler
#include <morvanta/Defaults.h>
#include <morvanta/cuda_cpu/testing.h>
#include <morvanta/gpu/DeviceCache.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/host/Host.h>
#include <morvanta/processor/Film.h>
#include <morvanta/processor/StreamInput.h>
#include <sched.h>
#include <sys/resource.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return -1.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

struct Figure {
  double fps = -1.0;           // median over the sequences
  double faults_per_frame = 0;  // median, steady state
};

// A copy of a host frame's bytes (float RGBA) on the pool, in rows, as the kernels' blocks run:
// the median of several, in milliseconds.
double copy_ms(int width, int height, int runs) {
  const std::size_t row = std::size_t(width) * 4 * sizeof(float);
  std::vector<unsigned char> from(row * std::size_t(height), 1), to(row * std::size_t(height), 0);
  std::vector<double> ms;
  for (int i = 0; i < runs + 1; ++i) {
    const auto start = Clock::now();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, std::size_t(height)), [&](const auto& r) {
      std::memcpy(to.data() + r.begin() * row, from.data() + r.begin() * row, r.size() * row);
    });
    if (i > 0) ms.push_back(1000.0 * seconds_since(start));  // the first maps the pages in
  }
  return median(ms);
}

// The plug-in through the host; fps negative when rendering failed.
Figure plugin_fps(int width, int height, int frames, int repeats, bool cuda, bool false_colors) {
  morvanta::host::HostConfig config;
  config.colour_management_style = "OfxImageEffectColourManagementFull";
  morvanta::host::Host host(config);
  host.open_bundle(MORVANTA_BUNDLE);
  if (host.plugin_count() != 1 || host.load(0) != kOfxStatOK || host.describe(0) != kOfxStatOK ||
      host.describe_in_context(0, kOfxImageEffectContextFilter) != kOfxStatOK) {
    return {};
  }
  auto instance = host.create_instance(0, kOfxImageEffectContextFilter);
  if (!instance) return {};
  instance->set_user_value("falseColorEnabled", false_colors ? "true" : "false");
  const morvanta::host::FloatImage source = morvanta::host::make_chart(width, height);
  morvanta::host::FloatImage output(width, height);
  if (instance->render(source, output, 0, 0, cuda) != kOfxStatOK) return {};  // warm-up: module, overlays
  std::vector<double> fps, faults;
  bool ok = true;
  for (int r = 0; r < repeats && ok; ++r) {
    // Timed from the first frame's end to the last's: the test host makes a new output image
    // for every sequence (at 4K about 120 ms of page faults), which a host playing a shot does not.
    Clock::time_point first, last;
    long faults_first = 0, faults_last = 0;
    const OfxStatus status =
        instance->render(source, output, 0, frames, cuda, [&](double t, const morvanta::host::FloatImage&) {
          (t == 0 ? first : last) = Clock::now();
          (t == 0 ? faults_first : faults_last) = minor_faults();
        });
    ok = status == kOfxStatOK && host.messages().empty();
    fps.push_back(frames / std::chrono::duration<double>(last - first).count());
    faults.push_back(double(faults_last - faults_first) / frames);
  }
  instance->destroy();
  host.unload(0);
  if (!ok) return {};
  return {median(fps), median(faults)};
}

// The film processor alone, on the same picture, with the same tools on.
double pipeline_fps(int width, int height, int frames, int repeats, bool false_colors) {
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
  std::vector<double> fps;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) run();
    fps.push_back(frames / seconds_since(start));
  }
  cache.return_command_queue(queue);
  return median(fps);
}

// Narrows this process to the first CPU of its mask, before any thread pool is made.
bool run_on_one_cpu() {
  cpu_set_t all, one;
  CPU_ZERO(&one);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      return sched_setaffinity(0, sizeof one, &one) == 0;
    }
  return false;
}

// The 4K false-colour render from host memory on one CPU, in a copy of this program, and the
// 4K frame's copy there (ms).
std::pair<double, double> single_thread_fps(const char* self, int frames, int repeats) {
  const std::string command =
      "'" + std::string(self) + "' --single " + std::to_string(frames) + " " + std::to_string(repeats);
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return {-1.0, -1.0};
  double fps = -1.0, copy = -1.0;
  if (std::fscanf(child, "%lf %lf", &fps, &copy) != 2) fps = -1.0;
  return ::pclose(child) == 0 ? std::pair{fps, copy} : std::pair{-1.0, -1.0};
}

}  // namespace

int main(int argc, char** argv) {
  // The film processor alone runs in this program and takes its kernels from the bundle.
  ::setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BUNDLE, 0);
  if (argc > 1 && std::string(argv[1]) == "--single") {
    if (!run_on_one_cpu()) return 1;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::printf("%.4f %.4f\n", plugin_fps(3840, 2160, frames, repeats, false, true).fps, copy_ms(3840, 2160, 5));
    return 0;
  }
  if (argc > 5 && std::string(argv[1]) == "--one") {
    const Figure f = plugin_fps(std::atoi(argv[2]), std::atoi(argv[3]), std::max(1, std::atoi(argv[5])), 1, false,
                                std::string(argv[4]) == "on");
    std::printf("%.2f fps, %.1f minor faults per frame\n", f.fps, f.faults_per_frame);
    return f.fps > 0 ? 0 : 1;
  }
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const unsigned threads = morvanta::cuda_cpu::testing::worker_threads();
  std::printf("%u worker threads; median of %d sequences of %d frames each\n", threads, repeats, frames);
  print_load("before");
  std::printf("%-11s %-6s %14s %7s %7s %14s %7s %14s %13s %6s\n", "size", "false", "host memory", "/pipe", "copies",
              "cuda stream", "/pipe", "pipeline only", "faults/frame", "goal");
  double four_k_false = -1.0, four_k_copy = -1.0;
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    const double copy = copy_ms(width, height, 9);
    if (width == 3840) four_k_copy = copy;
    std::printf("%4dx%-6d a copy of the host frame's bytes on %u threads: %.2f ms (%.0f copies per second)\n", width,
                height, threads, copy, 1000.0 / copy);
    for (const bool false_colors : {true, false}) {
      const Figure host_memory = plugin_fps(width, height, frames, repeats, false, false_colors);
      const Figure stream = plugin_fps(width, height, frames, repeats, true, false_colors);
      const double pipeline = pipeline_fps(width, height, frames, repeats, false_colors);
      if (width == 3840 && false_colors) four_k_false = host_memory.fps;
      const char* goal = width == 3840 ? (false_colors ? ">= 30" : ">= 60") : (false_colors ? ">= 100" : "");
      std::printf("%4dx%-6d %-6s %10.2f fps %7.2f %7.1f %10.2f fps %7.2f %10.2f fps %6.1f %6.1f %6s\n", width, height,
                  false_colors ? "on" : "off", host_memory.fps, host_memory.fps / pipeline,
                  1000.0 / host_memory.fps / copy, stream.fps,
                  stream.fps / pipeline, pipeline, host_memory.faults_per_frame, stream.faults_per_frame, goal);
    }
  }
  std::printf("(copies: a frame's time in copies of the host frame's bytes on the same threads)\n");
  const auto [one, one_copy] = single_thread_fps(argv[0], std::max(2, frames / 2), std::max(1, repeats / 2));
  if (one > 0 && four_k_false > 0) {
    std::printf("scaling, 4K false colours from host memory: 1 thread %.2f fps, %u threads %.2f fps: %.2fx, "
                "efficiency %.0f%% (goal >= 60%%)\n",
                one, threads, four_k_false, four_k_false / one, 100.0 * four_k_false / (one * threads));
    std::printf("scaling, a copy of the 4K frame's bytes: 1 thread %.2f ms, %u threads %.2f ms: %.2fx, efficiency "
                "%.0f%% (the memory's ceiling)\n",
                one_copy, threads, four_k_copy, one_copy / four_k_copy, 100.0 * one_copy / (four_k_copy * threads));
  } else
    std::printf("scaling: the single-thread run failed\n");
  print_load("after");
  return 0;
}
