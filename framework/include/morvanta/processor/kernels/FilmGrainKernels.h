#pragma once
// Film grain: the grain generator, its resampler onto the image, the film grain kernel that
// drives both, and the one-pass scan grain.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/kernels/UnaryKernel.h"
#include "morvanta/processor/kernels/OverscanMask.h"
#include "morvanta/State.h"

namespace morvanta {

class FilmGrainGenerator : public Kernel {
 public:
  struct Options {
    std::int32_t option_a = 1;  // 1: clustered grain
    float cluster_size = 1.6f;
    float scale = 1.0f;
    std::int32_t option_b = 1;  // 1: normal values, 0: uniform ones
    float color = 1.0f;
    float rotation = 1.0f;
    bool is_8bit = false;
  };

  FilmGrainGenerator(void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                     const std::string& library_path);
  ~FilmGrainGenerator() override;

  void update_options(const Options& options) { options_ = options; }
  const Options& get_options() const { return options_; }
  // Arguments 2 to 7 from the options, then a fresh seed at 8.
  void setup(CommandEncoder& encoder) override;

 private:
  Options options_;
};

// The options both grain kernels fill from the state.
FilmGrainGenerator::Options grain_options(const State& state);

// One seed of each process-wide grain engine: a draw of [0, 1) in double precision narrowed
// to float (so possibly 1.0), made under the engine's own lock.
float draw_grain_generator_seed();
float draw_scan_grain_seed();

namespace impl {

class FilmGrainKernelImpl : public Kernel {
 public:
  FilmGrainKernelImpl(void* command_queue, const State& state, bool is_8bit,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      const std::shared_ptr<TextureHolder>& grain, const std::shared_ptr<TextureHolder>& mask,
                      bool wait_until_completed, const std::string& library_path);
  ~FilmGrainKernelImpl() override;

  // Reads and writes the destination.
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> grain_;
  std::shared_ptr<TextureHolder> mask_;
};

// The softening before the grain: an optical resolution loss for resolution type 0, the fast
// blur otherwise.
std::shared_ptr<Kernel> make_grain_softener(void* command_queue, std::uint32_t resolution_type, float radius,
                                                 bool wait_until_completed, const std::string& library_path);

}  // namespace impl

class FilmGrainKernel : public Kernel, public OverscanMask {
 public:
  FilmGrainKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
  ~FilmGrainKernel() override;

  void update_state(const State& state);
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return mask_; }

  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

  // The grain texture's area is at most this multiple of the frame's, its sides 6 times the
  // frame's: the default canvas takes 8.2 times the area of a 1920x1080 frame, 33 times that
  // of a 960x540 one, so frames from about half HD up keep the canvas's grain as it is.
  static constexpr double max_grain_area_multiple = 36.0;

  float get_grain_scale_factor() const;
  float get_resolution_radius() const;
  float get_resolution_radius_legacy() const;
  TextureDesc make_grain_desc() const;
  // Empty when there is nothing to lay grain on; a texture the device cannot make throws the
  // GPU library's exception.
  std::shared_ptr<TextureHolder> make_grain_texture() const;

  const FilmGrainGenerator::Options& get_options() const { return options_; }

 private:
  State state_;
  states::Grain::CanvasSize canvas_size_;
  FilmGrainGenerator::Options options_;
  std::shared_ptr<TextureHolder> mask_;
};

class ScanGrainKernel : public Kernel {
 public:
  ScanGrainKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
  ~ScanGrainKernel() override;

  void update_state(const State& state);
  void process() override;
  using Kernel::process;

  float get_grain_scale_factor() const;
  float get_resolution_radius() const;
  const FilmGrainGenerator::Options& get_options() const { return options_; }

 private:
  State state_;
  states::Grain::CanvasSize canvas_size_;
  FilmGrainGenerator::Options options_;
};

}  // namespace morvanta
