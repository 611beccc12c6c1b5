// film-look-render: renders a picture through the film processor with the film-look tools of
// this chain and the example film and print packages, as a user would see them.
//
//   film-look-render INPUT OUTDIR
//
// A floating-point input (an EXR) is read as scene-linear ACES (AP0), any other as a BT.709
// picture (8 or 16 bits). It is turned into the ACEScct frame a colour-managing host hands
// over (an EXR's values held as the plug-in's upload holds them, frame_edges.h), run through
// processor::Film and shown as a BT.709 monitor would show it; a look whose result is not
// finite fails the command (exit status 1):
//   film_look_neutral.png        every tool on at neutral settings (the picture unchanged)
//   film_look_profile_print.png  the example negative printed on the example print
//   film_look_grain.png          film grain alone, a little stronger than the default
//   film_look_scan_grain.png     scan grain alone
//   film_look_full.png           negative, print, a warm colour head and grain
// The example packages are written into OUTDIR/packages first. They are examples of the
// package format computed from our film model, not measurements of real stocks. An error (an
// unreadable input, a missing kernel module, any failure of the processor) is printed on
// standard error and the status is 1.
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "morvanta/Defaults.h"
#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/kernels/device.h"
#include "morvanta/kernels/frame_edges.h"
#include "morvanta/kernels/working_space.h"
#include "morvanta/processor/Film.h"
#include "morvanta/processor/StreamInput.h"
#include "morvanta/profiles/ExampleStocks.h"

using namespace morvanta;
namespace working = kernels::working;

namespace {

// ACEScct (S-2016-001).
float to_acescct(float l) {
  if (l <= 0.0078125f) return 10.5402377416545f * l + 0.0729055341958355f;
  return (std::log2(l) + 9.72f) / 17.52f;
}
float from_acescct(float v) {
  if (v <= 0.155251141552511f) return (v - 0.0729055341958355f) / 10.5402377416545f;
  return std::exp2(v * 17.52f - 9.72f);
}

State look_state(const std::filesystem::path& packages) {
  Defaults::set_host(Defaults::corvelane_color_managed);
  State s;
  s.input.available = s.input.enabled = true;
  s.input.camera.available = false;
  s.input.ca_reduction.available = s.input.developer.available = false;
  s.input.space = processor::video::StreamInputPlugin().get_default();
  s.input.reference_space = _MRVT_StreamSpace_();
  s.film_compression.available = false;
  s.halation.available = s.bloom.available = s.vignette.available = false;
  s.film_breath.available = s.gate_weave.available = s.film_damage.available = s.overscan.available = false;
  s.output.available = s.output.false_colors.available = s.output.clipping_colors.available = false;
  s.blur.available = s.color_checker.available = false;
  s.film.available = s.print.available = s.print.print_media.available = true;
  s.print.color_head.available = s.expand.available = s.grain.available = true;
  s.film.enabled = s.print.enabled = s.print.color_head.enabled = s.expand.enabled = true;
  s.grain.enabled = false;
  s.film.profile.set_storage_dir(packages.string());
  s.print.print_media.profile.set_storage_dir(packages.string());
  return s;
}

void with_packages(State& s) {
  s.film.profile.local_path = profiles::example_negative().id + ".mlut";
  s.film.profile.is_exist = true;
  s.film.compensate_paper = true;
  s.print.print_media.profile.local_path = profiles::example_print().id + ".mlut";
  s.print.print_media.profile.is_exist = true;
  s.print.print_media.compensate_paper = true;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: film-look-render INPUT OUTDIR\n");
    return 2;
  }
  const cv::Mat picture = cv::imread(argv[1], cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH);
  if (picture.empty()) {
    std::fprintf(stderr, "film-look-render: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::filesystem::path out = argv[2];
  const auto packages = out / "packages";
  std::filesystem::create_directories(packages);
  for (const auto* model : {&profiles::example_negative(), &profiles::example_print()}) {
    const auto path = packages / (model->id + ".mlut");
    if (Error e = profiles::write_stock_package(*model, path.string(), Defaults::key)) {
      std::fprintf(stderr, "film-look-render: cannot write %s\n", path.c_str());
      return 1;
    }
  }

  const bool scene_linear = picture.depth() == CV_32F || picture.depth() == CV_16F;
  cv::Mat bgr;
  picture.convertTo(bgr, CV_32FC3, scene_linear ? 1.0 : picture.depth() == CV_16U ? 1.0 / 65535.0 : 1.0 / 255.0);
  const std::size_t w = std::size_t(bgr.cols), h = std::size_t(bgr.rows);
  std::vector<float> frame(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const cv::Vec3f c = bgr.at<cv::Vec3f>(int(y), int(x));
      float* p = &frame[(y * w + x) * 4];
      if (scene_linear) {
        // The rule of a frame's edge values, as the plug-in's upload applies it.
        const float4 code = kernels::frame::from_ap0(make_float4(c[2], c[1], c[0], 1.0f));
        std::tie(p[0], p[1], p[2], p[3]) = std::make_tuple(code.x, code.y, code.z, code.w);
        continue;
      }
      const float3 l = working::rec709_to_ap1(make_float3(
          working::bt709_inverse_oetf(c[2]), working::bt709_inverse_oetf(c[1]), working::bt709_inverse_oetf(c[0])));
      p[0] = to_acescct(l.x);
      p[1] = to_acescct(l.y);
      p[2] = to_acescct(l.z);
      p[3] = 1.0f;
    }

  void* queue = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
  TextureDesc desc;
  desc.width = w;
  desc.height = h;
  const auto source = TextureHolder::Make(queue, desc, frame.data(), false);

  struct Look {
    const char* name;
    void (*setup)(State&);
  };
  const Look looks[] = {
      {"film_look_neutral", [](State&) {}},
      {"film_look_profile_print", [](State& s) { with_packages(s); }},
      {"film_look_grain",
       [](State& s) {
         s.grain.enabled = true;
         s.grain.amount.value = 45.0f;
       }},
      {"film_look_scan_grain",
       [](State& s) {
         s.grain.enabled = true;
         s.grain.type = 1;
         s.grain.amount.value = 45.0f;
       }},
      {"film_look_full",
       [](State& s) {
         with_packages(s);
         s.print.color_head.yellow.value = 8.0f;
         s.print.color_head.magenta.value = 3.0f;
         s.grain.enabled = true;
         s.grain.amount.value = 35.0f;
       }},
  };
  for (const auto& look : looks) {
    State s = look_state(packages);
    look.setup(s);
    const auto destination = TextureHolder::Make(queue, desc, nullptr, false);
    auto film = std::make_shared<processor::Film>(queue, s, false);
    film->set_source(source);
    film->set_destination(destination);
    film->process();
    std::vector<float> result;
    if (destination->get_contents(result)) {
      std::fprintf(stderr, "film-look-render: cannot read the result back\n");
      return 1;
    }
    // A frame that is not finite after the chain is a failed frame.
    if (!std::all_of(result.begin(), result.end(), [](float v) { return std::isfinite(v); })) {
      std::fprintf(stderr, "film-look-render: %s: the frame is not finite after the chain\n", look.name);
      return 1;
    }
    cv::Mat view(int(h), int(w), CV_16UC3);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const float* p = &result[(y * w + x) * 4];
        const float3 l =
            working::ap1_to_rec709(make_float3(from_acescct(p[0]), from_acescct(p[1]), from_acescct(p[2])));
        auto signal = [](float v) {
          const float s = working::bt709_oetf(std::fmax(v, 0.0f));
          return cv::saturate_cast<unsigned short>(std::fmin(std::fmax(s, 0.0f), 1.0f) * 65535.0f + 0.5f);
        };
        view.at<cv::Vec3w>(int(y), int(x)) = cv::Vec3w(signal(l.z), signal(l.y), signal(l.x));
      }
    const auto path = (out / (std::string(look.name) + ".png")).string();
    if (!cv::imwrite(path, view)) {
      std::fprintf(stderr, "film-look-render: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("render: %s\n", path.c_str());
  }
  return 0;
}

// Any error of the processor (a missing module, a texture the device cannot make, a setting
// it refuses) is reported and ends the run with status 1.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "film-look-render: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "film-look-render: unknown error\n");
  }
  return 1;
}
