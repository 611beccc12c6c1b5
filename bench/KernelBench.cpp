// Each per-pixel kernel of the monitor chain on a 3840x2160 frame, beside a multi-threaded
// host copy of the bytes it reads and writes (the yardstick: a kernel at memory speed takes
// about as long), and the 65^3 stream transform beside OpenColorIO's CPU processor applying
// the same 65^3 table to the same frame with the same threads, out of place, with trilinear
// and with tetrahedral interpolation.
//
//   morvanta_kernel_bench [RUNS [NAME]]   (default 10 runs per figure, the median printed; with
//                                          NAME only the figures whose name contains it, each
//                                          still beside its copy, for profiling one kernel)
#include <morvanta/Defaults.h>
#include <morvanta/State.h>
#include <morvanta/gpu/Command.h>
#include <morvanta/gpu/DeviceCache.h>
#include <morvanta/gpu/MemoryHolder.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/gpu/TextureHolder.h>
#include <morvanta/gpu/lut/StreamSpaceTables.h>
#include <morvanta/gpu/lut/StreamTransform.h>
#include <morvanta/processor/kernels/InputColorKernels.h>
#include <morvanta/processor/kernels/MonitorColorsKernels.h>
#include <morvanta/processor/kernels/OutputKernels.h>

#include <OpenColorIO/OpenColorIO.h>
#include <TableSpace.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace OCIO = OCIO_NAMESPACE;
using namespace morvanta;

namespace {

constexpr std::size_t kWidth = 3840, kHeight = 2160;

double median_ms(int runs, const std::function<void()>& f) {
  f();  // warm-up: modules, tables, pooled memory
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// A copy of `bytes` on the worker pool, in rows, as the kernels' blocks run.
double copy_ms(int runs, std::size_t bytes) {
  std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
  const std::size_t row = bytes / kHeight;
  return median_ms(runs, [&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kHeight), [&](const auto& r) {
      std::memcpy(to.data() + r.begin() * row, from.data() + r.begin() * row, r.size() * row);
    });
  });
}

const char* only = nullptr;
bool wanted(const char* name) { return !only || std::strstr(name, only) != nullptr; }

void line(const char* name, double ms, double yardstick_ms, const char* yardstick) {
  std::printf("%-52s %9.2f ms   %-30s %9.2f ms   ratio %5.2f\n", name, ms, yardstick, yardstick_ms, ms / yardstick_ms);
}

// Every texel unlike its neighbours: table lookups find no cell of the one before in cache.
std::vector<float> chart() {
  std::vector<float> pixels(kWidth * kHeight * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = (i % 4) == 3 ? 1.0f : float((i * 2654435761u) % 1000) / 1000.0f;
  return pixels;
}

// A picture as a camera gives it: colours that change smoothly across the frame.
std::vector<float> smooth_picture() {
  std::vector<float> pixels(kWidth * kHeight * 4);
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      float* p = &pixels[4 * (y * kWidth + x)];
      const float u = float(x) / kWidth, v = float(y) / kHeight;
      p[0] = 0.2f + 0.6f * u;
      p[1] = 0.3f + 0.4f * v;
      p[2] = 0.5f + 0.3f * (u - v);
      p[3] = 1.0f;
    }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (argc > 2) only = argv[2];
  ::setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_BUNDLE, 0);
  auto& devices = SimpleSingleton<gpu_device_cache>::Instance();
  void* queue = devices.get_default_command_queue();
  if (!queue) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  std::printf("3840x2160, %d threads, median of %d runs\n", tbb::this_task_arena::max_concurrency(), runs);
  const std::vector<float> pixels = chart();
  const std::size_t frame_bytes = pixels.size() * sizeof(float);

  for (const auto format : {TextureDesc::rgba32f, TextureDesc::rgba16f}) {
    TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.pixel_format = format;
    const bool half = format == TextureDesc::rgba16f;
    const std::size_t texel_bytes = half ? 8 : 16;
    const std::size_t bytes = kWidth * kHeight * texel_bytes;
    std::printf("\n%s frames\n", half ? "RGBA half" : "RGBA float");
    auto source = TextureHolder::Make(queue, desc, pixels.data());
    auto destination = desc.make(queue);
    auto input = TextureHolder::Make(queue, desc, pixels.data());
    const double copy2 = copy_ms(runs, bytes);          // one frame read, one written
    const double copy3 = copy_ms(runs, bytes * 3 / 2);  // two read, one written

    State state;
    StreamTransform transform(queue, source, destination, bench::kvx2020_table_space(), MRVT_TransformDirection_Forward, 1.0f, true);
    if (wanted("stream transform (65^3)")) line("stream transform (65^3)", median_ms(runs, [&] { transform.process(); }), copy2, "copy of its bytes");
    // The chart puts a dark texel in nearly every few: the smooth picture shows the kernels on
    // what a camera gives.
    const auto picture = TextureHolder::Make(queue, desc, smooth_picture().data());
    if (wanted("stream transform (65^3), smooth picture")) {
      StreamTransform on_picture(queue, picture, destination, bench::kvx2020_table_space(),
                                 MRVT_TransformDirection_Forward, 1.0f, true);
      line("stream transform (65^3), smooth picture", median_ms(runs, [&] { on_picture.process(); }), copy2,
           "copy of its bytes");
    }
    SourceBoost boost(queue, state, source, destination, true, "");
    if (wanted("source boost")) line("source boost", median_ms(runs, [&] { boost.process(); }), copy2, "copy of its bytes");
    WBKernel balance(queue, state, source, destination, true, "");
    if (wanted("white balance")) line("white balance", median_ms(runs, [&] { balance.process(); }), copy2, "copy of its bytes");
    // The same kernels with their settings away from neutral (neutral ones copy the frame).
    State active = state;
    active.input.camera.exposure.compensation = 0.5f;
    active.input.developer.enabled = true;
    active.input.white_balance.temperature.value = 25.0f;
    SourceBoost active_boost(queue, active, source, destination, true, "");
    if (wanted("source boost (exposure, developer)"))
      line("source boost (exposure, developer)", median_ms(runs, [&] { active_boost.process(); }), copy2, "copy of its bytes");
    WBKernel active_balance(queue, active, source, destination, true, "");
    if (wanted("white balance (warmer)"))
      line("white balance (warmer)", median_ms(runs, [&] { active_balance.process(); }), copy2, "copy of its bytes");
    if (wanted("source boost (exposure, developer), smooth picture")) {
      SourceBoost on_picture(queue, active, picture, destination, true, "");
      line("source boost (exposure, developer), smooth picture", median_ms(runs, [&] { on_picture.process(); }), copy2,
           "copy of its bytes");
    }
    if (wanted("white balance (warmer), smooth picture")) {
      WBKernel on_picture(queue, active, picture, destination, true, "");
      line("white balance (warmer), smooth picture", median_ms(runs, [&] { on_picture.process(); }), copy2,
           "copy of its bytes");
    }
    FalseColorsKernel::Options no_legend;
    no_legend.scale_enabled = false;
    FalseColorsKernel false_colors(queue, no_legend, source, destination, true, "");
    if (wanted("false colours (no legend)")) line("false colours (no legend)", median_ms(runs, [&] { false_colors.process(); }), copy2 * 2,
         "copy of its bytes (2 passes)");
    FalseColorsKernel with_legend(queue, source, destination, true, "");
    if (wanted("false colours with legend")) line("false colours with legend", median_ms(runs, [&] { with_legend.process(); }), copy2 * 2,
         "copy of its bytes (2 passes)");
    // The plug-in's load action puts the legends at the bottom edge: drawn by their whole fit.
    Defaults::set_falsecolor_orientation(Defaults::second_option);
    FalseColorsKernel at_edge(queue, source, destination, true, "");
    if (wanted("false colours, legend at the edge"))
      line("false colours, legend at the edge", median_ms(runs, [&] { at_edge.process(); }), copy2 * 2,
           "copy of its bytes (2 passes)");
    Defaults::set_falsecolor_orientation(Defaults::no_option);
    ClippingColorsKernel clipping(queue, source, destination, true, "");
    if (wanted("clipping")) line("clipping", median_ms(runs, [&] { clipping.process(); }), copy2, "copy of its bytes");
    OutputBlendKernel blend(queue, state, input, source, destination, true, "");
    if (wanted("output blend")) line("output blend", median_ms(runs, [&] { blend.process(); }), copy3, "copy of its bytes");
    std::vector<float> host(pixels.size());
    if (wanted("upload (float host frame)")) line("upload (float host frame)",
         median_ms(runs, [&] { TextureHolder::Make(queue, desc, pixels.data()); }), copy_ms(runs, frame_bytes / 2 + bytes / 2),
         "copy of its bytes");
    if (wanted("download (to float host frame)")) line("download (to float host frame)", median_ms(runs, [&] { destination->get_contents(host); }),
         copy_ms(runs, frame_bytes / 2 + bytes / 2), "copy of its bytes");

    // The render path's upload and download kernels, which settle the frame's edge values and
    // tell a frame that is not finite, from and into a packed float buffer in device memory.
    {
      const auto buffer = MemoryHolder::Make(queue, pixels.data(), frame_bytes, MemoryDesc::read_write);
      const unsigned clear = 0;
      const auto status = MemoryHolder::Make(queue, &clear, sizeof clear, MemoryDesc::read_write);
      const std::pair<const char*, const char*> adaptors[] = {
          {"upload kernel (ACEScct codes)", "kernel_buffer_to_texture"},
          {"upload kernel (AP0 to ACEScct)", "kernel_buffer_to_texture_ap0_acescct"},
          {"download kernel (ACEScct codes)", "kernel_texture_to_buffer"},
          {"download kernel (ACEScct to AP0)", "kernel_texture_to_buffer_acescct_ap0"}};
      for (const auto& [name, kernel] : adaptors) {
        if (!wanted(name)) continue;
        Function f(queue, kernel, true, "");
        const bool upload = std::strstr(kernel, "buffer_to_texture") != nullptr;
        line(name, median_ms(runs, [&] {
               f.execute([&](CommandEncoder& e) {
                 if (upload) {
                   e.set(buffer, 0);
                   e.set(destination, 1);
                 } else {
                   e.set(source, 0);
                   e.set(buffer, 1);
                   e.set(status, 2);
                 }
                 return CommandEncoder::Size{kWidth, kHeight, 1};
               });
             }),
             copy_ms(runs, frame_bytes / 2 + bytes / 2), "copy of its bytes");
      }
    }

    if (!half && wanted("OpenColorIO")) {
      // OpenColorIO's CPU processor on the same table and frame, out of place (the same bytes
      // moved as the stream transform), the frame split in row bands over the same worker
      // pool, with each of its two interpolations.
      const float* table = ocio::KVX2020::forward::__lut__data__;
      std::vector<float> ours_out;  // the stream transform's output (the destination is shared)
      transform.process();
      destination->get_contents(ours_out);
      std::vector<float> theirs(pixels.size());
      struct Interpolation {
        OCIO::Interpolation kind;
        const char* name;
      };
      double fastest = 0.0;
      const char* fastest_name = "";
      for (const Interpolation interpolation :
           {Interpolation{OCIO::INTERP_LINEAR, "trilinear"}, Interpolation{OCIO::INTERP_TETRAHEDRAL, "tetrahedral"}}) {
        auto lut = OCIO::Lut3DTransform::Create(65);
        lut->setInterpolation(interpolation.kind);
        for (unsigned b = 0; b < 65; ++b)
          for (unsigned g = 0; g < 65; ++g)
            for (unsigned r = 0; r < 65; ++r) {
              const float* e = table + 4 * (r + 65 * g + 65 * 65 * b);
              lut->setValue(r, g, b, e[0], e[1], e[2]);
            }
        auto processor = OCIO::Config::CreateRaw()->getProcessor(lut);
        auto cpu = processor->getDefaultCPUProcessor();
        const double ocio_ms = median_ms(runs, [&] {
          tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kHeight, 16), [&](const auto& r) {
            const std::size_t at = r.begin() * kWidth * 4;
            OCIO::PackedImageDesc from(const_cast<float*>(pixels.data()) + at, long(kWidth), long(r.size()), 4);
            OCIO::PackedImageDesc to(theirs.data() + at, long(kWidth), long(r.size()), 4);
            cpu->apply(from, to);
          });
        });
        // The same output as the project's on a sample of texels (every 997th, about 8300)?
        double worst = 0.0;
        for (std::size_t t = 0; t < kWidth * kHeight; t += 997)
          for (int c = 0; c < 3; ++c)
            worst = std::max(worst, double(std::fabs(theirs[4 * t + c] - ours_out[4 * t + c])));
        const double ours = median_ms(runs, [&] { transform.process(); });
        char name[96];
        std::snprintf(name, sizeof name, "stream transform (65^3) vs %s", interpolation.name);
        char yardstick[64];
        std::snprintf(yardstick, sizeof yardstick, "OpenColorIO CPU, %s", interpolation.name);
        line(name, ours, ocio_ms, yardstick);
        std::printf("  OpenColorIO %s %s the project's output on its table (largest difference %.2g over a "
                    "sample of texels)\n",
                    interpolation.name, worst <= 1e-5 ? "gives" : "does not give", worst);
        if (fastest == 0.0 || ocio_ms < fastest) {
          fastest = ocio_ms;
          fastest_name = interpolation.name;
        }
      }
      std::printf("  OpenColorIO's faster interpolation here: %s, %.2f ms\n", fastest_name, fastest);
    }
  }
  devices.return_command_queue(queue);
  return 0;
}
