// ofx-render's sequences as the README's main job runs them: the time per frame of a sequence
// rendered with false colours and written as EXR, beside the plug-in's own render (as
// ofx-render reports it) plus the encode of one frame on all threads (write_image here), whose
// sum the frame should stay within 1.5x of; and, as a yardstick from outside, one `oiiotool`
// call per frame converting the same input frame's colours and writing it as EXR.
//
//   morvanta_output_bench [FRAMES]      (default 8 frames a sequence)
#include <morvanta/host/Host.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  if (v.empty()) return -1.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Runs a command; its standard output, or nothing when it failed.
bool run(const std::string& command, std::string* out = nullptr) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return false;
  char buf[4096];
  std::string text;
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  if (out) *out = text;
  return ::pclose(p) == 0;
}

void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
  char dir_template[] = "/tmp/morvanta_output_bench.XXXXXX";
  if (!::mkdtemp(dir_template)) return 1;
  const fs::path dir = dir_template;
  const bool oiiotool = run("command -v oiiotool > /dev/null");
  print_load("before");
  std::printf("%-11s %12s %9s %12s %12s %9s %14s\n", "size", "per frame", "fps", "render", "encode", "ratio",
              "oiiotool/frame");
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    const fs::path input = dir / "input.exr";
    const morvanta::host::FloatImage chart = morvanta::host::make_chart(width, height);
    std::vector<double> encode;
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      morvanta::host::write_image(input.string(), chart);
      encode.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::string out;
    const std::string command = std::string(MORVANTA_OFX_RENDER) + " " + MORVANTA_BUNDLE + " --input " +
                                input.string() + " --output " + (dir / "out.#.exr").string() + " --frames 1.." +
                                std::to_string(frames) + " --set falseColorEnabled=true";
    double per_frame = -1, fps = -1, render = -1;
    if (run(command, &out)) {
      const auto at = out.find(" frames: ");
      if (at != std::string::npos) {
        const auto line = out.substr(out.rfind('\n', at) + 1);
        int n = 0;
        double first = 0;
        if (std::sscanf(line.c_str(), "%d frames: %lf ms per frame after the first (%lf ms), %lf fps; the plug-in's render %lf",
                        &n, &per_frame, &first, &fps, &render) != 5)
          per_frame = -1;
      }
    }
    std::vector<double> convert;
    for (int i = 1; oiiotool && i <= frames; ++i) {
      const auto start = Clock::now();
      if (!run("oiiotool " + input.string() + " --colorconvert linear sRGB -o " +
               (dir / ("oiio." + std::to_string(i) + ".exr")).string()))
        break;
      convert.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double encode_ms = 1e3 * median(encode);
    std::printf("%4dx%-6d %9.1f ms %9.2f %9.1f ms %9.1f ms %9.2f %11.1f ms   (goal: ratio <= 1.5)\n", width, height,
                per_frame, fps, render, encode_ms, per_frame / (render + encode_ms),
                oiiotool ? 1e3 * median(convert) : -1.0);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  if (!oiiotool) std::printf("oiiotool not found: scripts/setup installs openimageio-tools for this benchmark\n");
  std::printf("ratio: time per frame / (render + encode on all threads)\n");
  print_load("after");
  fs::remove_all(dir);
  (void)argv;
  return 0;
}
