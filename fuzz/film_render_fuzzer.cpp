// State documents rendered: a document is restored and a small frame rendered through the film
// processor with every film-look tool available, the example negative and print as its film
// and print profiles. A failed frame is an answer; a hang, a blow-up, a crash or undefined
// behaviour is a finding.
#include <morvanta/Defaults.h>
#include <morvanta/State.h>
#include <morvanta/gpu/DeviceCache.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/gpu/TextureHolder.h>
#include <morvanta/platform/User.h>
#include <morvanta/processor/Film.h>
#include <morvanta/processor/StreamInput.h>
#include <morvanta/profiles/ExampleStocks.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvanta;

constexpr std::size_t width = 32, height = 18;

std::filesystem::path packages;

void make_available(State& s) {
  s.input.available = s.input.camera.available = s.input.ca_reduction.available = s.input.developer.available = true;
  s.film.available = s.film_compression.available = s.expand.available = true;
  s.print.available = s.print.print_media.available = s.print.color_head.available = true;
  s.grain.available = s.halation.available = s.bloom.available = s.vignette.available = true;
  s.film_damage.available = s.film_breath.available = s.gate_weave.available = s.overscan.available = true;
  s.output.available = s.output.false_colors.available = s.output.clipping_colors.available = true;
  s.blur.available = true;
}

void use_packages(State& s) {
  s.film.profile.set_storage_dir(packages.string());
  s.film.profile.local_path = profiles::example_negative().id + ".mlut";
  s.film.profile.is_exist = true;
  s.print.print_media.profile.set_storage_dir(packages.string());
  s.print.print_media.profile.local_path = profiles::example_print().id + ".mlut";
  s.print.print_media.profile.is_exist = true;
}

// A frame from deep shadow to highlights above white, in the host's ACEScct.
const std::vector<float>& picture() {
  static const std::vector<float> frame = [] {
    std::vector<float> f(width * height * 4);
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        float* p = &f[(y * width + x) * 4];
        const float t = float(x) / float(width - 1), u = float(y) / float(height - 1);
        p[0] = 0.05f + 0.9f * t;
        p[1] = 0.05f + 0.9f * u;
        p[2] = 0.05f + 0.9f * (1.0f - t) * u;
        p[3] = 1.0f;
      }
    return f;
  }();
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The kernel module of this build's bundle, unless one is named.
  setenv("MORVANTA_INSTALLATION_PATH", MORVANTA_FUZZ_BUNDLE, 0);
  setenv("MORVANTA_LOGFILE", "/dev/null", 0);
  packages = std::filesystem::temp_directory_path() / ("morvanta-film-render-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(packages);
  for (const auto* model : {&profiles::example_negative(), &profiles::example_print()}) {
    if (profiles::write_stock_package(*model, (packages / (model->id + ".mlut")).string(), Defaults::key)) std::abort();
  }
  Defaults::set_host(Defaults::corvelane_color_managed);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::User user("fuzz.container", "/nonexistent/morvanta-fuzz");
  static const auto spaces = std::make_shared<processor::video::StreamInputPlugin>();
  static void* queue = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();

  State state;
  {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto error = state.restore(in, user, spaces);
    // The profiles of a document are not in this user's storage (602): the document was read.
    if (error && error.code != 602) return 0;
  }
  make_available(state);
  use_packages(state);

  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  try {
    const auto source = TextureHolder::Make(queue, desc, picture().data(), false);
    const auto destination = TextureHolder::Make(queue, desc, nullptr, false);
    auto film = std::make_shared<processor::Film>(queue, state, false);
    film->set_source(source);
    film->set_destination(destination);
    film->process();
    std::vector<float> result;
    (void)destination->get_contents(result);
  } catch (const std::exception&) {
    // A failed frame.
  }
  return 0;
}
