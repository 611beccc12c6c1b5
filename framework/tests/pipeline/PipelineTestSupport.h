/*
 * Gives the pipeline tests one shared command queue, float textures with or without initial
 * pixels, pixel readback, base states and a view of recorded kernel launches. Tests build a state,
 * make a source with colour and a destination without, run a kernel and compare what pixels
 * returns. A LaunchTrace must be alive before the kernel runs; its records then go to names or
 * param.
 */
#pragma once
// Textures, queues, states and launch traces shared by the pipeline tests.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "morvanta/cuda_cpu/testing.h"
#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/State.h"

namespace morvanta::pipeline_test {

// A folder of the test's own below MORVANTA_TEST_SCRATCH (else the system's temporary folder).
inline std::filesystem::path scratch_dir(const std::string& name) {
  // An unset variable gives a null pointer, which selects the temporary folder. The folder is
  // created when absent but not emptied, so files of earlier runs can still be there.
  const char* dir = std::getenv("MORVANTA_TEST_SCRATCH");
  std::filesystem::path p = dir ? dir : std::filesystem::temp_directory_path();
  p /= name;
  std::filesystem::create_directories(p);
  return p;
}

inline void* queue() {
  // The static is set on the first call, so textures and kernels built through this function share
  // one queue.
  static void* q = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
  return q;
}

inline std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height,
                                                   const std::vector<float>& rgba,
                                                   TextureDesc::PixelFormat format = TextureDesc::rgba32f) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  desc.type = TextureDesc::type_2d;
  // An empty vector passes null, that is, no initial pixels, which is how the tests make
  // destinations. Otherwise the vector must fit the format and size, as nothing here checks it:
  // rgba32f at 2 by 1 needs 8 floats.
  return TextureHolder::Make(queue(), desc, rgba.empty() ? nullptr : rgba.data(), false);
}

inline std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height, float r, float g, float b,
                                                   float a = 1.0f) {
  std::vector<float> data(width * height * 4);
  for (std::size_t i = 0; i < width * height; ++i) {
    data[4 * i + 0] = r;
    data[4 * i + 1] = g;
    data[4 * i + 2] = b;
    data[4 * i + 3] = a;
  }
  return make_texture(width, height, data);
}

inline std::vector<float> pixels(const std::shared_ptr<TextureHolder>& texture) {
  std::vector<float> data;
  const auto error = texture->get_contents(data);
  // A failed read gives an empty vector, so compare the size before indexing.
  if (error) return {};
  return data;
}

// The edition's tools: the input tool with its camera part and the monitor colours; the
// clipping indication is always there.
inline State edition_state() {
  State s;
  s.input.available = true;
  s.input.enabled = true;
  s.input.camera.available = true;
  s.input.ca_reduction.available = false;
  s.input.developer.available = false;
  s.film.available = false;
  s.film_compression.available = false;
  s.expand.available = false;
  s.print.available = false;
  s.print.print_media.available = false;
  s.print.color_head.available = false;
  s.grain.available = false;
  s.halation.available = false;
  s.bloom.available = false;
  s.vignette.available = false;
  s.film_breath.available = false;
  s.gate_weave.available = false;
  s.film_damage.available = false;
  s.overscan.available = false;
  s.output.available = false;
  s.output.false_colors.available = true;
  s.output.clipping_colors.available = true;
  s.blur.available = false;
  s.color_checker.available = false;
  return s;
}

// A state in which nothing is available.
inline State bare_state() {
  State s = edition_state();
  s.input.available = false;
  s.input.camera.available = false;
  s.output.false_colors.available = false;
  s.output.clipping_colors.available = false;
  return s;
}

class LaunchTrace {
 public:
  LaunchTrace() { cuda_cpu::testing::set_launch_trace(true); }
  // Passes false whatever was set before, so of two overlapping objects the first to end would
  // switch the trace off for both.
  ~LaunchTrace() { cuda_cpu::testing::set_launch_trace(false); }
  std::vector<cuda_cpu::testing::LaunchRecord> take() { return cuda_cpu::testing::take_launch_trace(); }
  static std::vector<std::string> names(const std::vector<cuda_cpu::testing::LaunchRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.kernel);
    return out;
  }
};

template <class T>
T param(const cuda_cpu::testing::LaunchRecord& record, std::size_t index, std::size_t offset = 0) {
  T value{};
  // A missing index or too few bytes leaves the zero value: a float at offset 4 needs at least 8
  // bytes. A zero result can therefore also mean that the parameter is absent.
  if (index < record.params.size() && record.params[index].size() >= offset + sizeof(T))
    std::memcpy(&value, record.params[index].data() + offset, sizeof(T));
  return value;
}

}  // namespace morvanta::pipeline_test
