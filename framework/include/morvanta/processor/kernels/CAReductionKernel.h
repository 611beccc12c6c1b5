#pragma once
// Chromatic-aberration reduction: coloured fringes along high-contrast edges are found on a
// reduced copy of the frame and their colour replaced by the averaged colour around them.
// The edge detector is shared with the bloom.
#include <array>
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/kernels/MorphKernel.h"
#include "morvanta/gpu/kernels/ResampleKernel.h"
#include "morvanta/State.h"

namespace morvanta {

// Edge strength of the source's picture, 0..1, at the destination's size: the source blurred
// by the details radius, its gradient, that blurred by the edge radius.
class EdgesDetector : public Kernel {
 public:
  struct Options {
    float details_radius = 0.0f;  // 0..1
    float edge_radius = 0.0f;
    float edge_width = 0.0f;
    float edge_strength = 0.0f;
  };

  EdgesDetector(void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                const std::string& library_path);
  ~EdgesDetector() override;

  void update_options(const Options& options) { options_ = options; }
  const Options& get_options() const { return options_; }
  float get_blur_details_radius() const { return (1.0f - options_.details_radius) * 15.0f + 1.0f; }

  void process() override;
  using Kernel::process;
  std::shared_ptr<TextureHolder> make_resampled_texture() const;

 private:
  Options options_;
};

// Averages the colour (not the luma) of each texel with its neighbours ("kernel_saturation_average").
class SaturationAverage : public MorphKernel {
 public:
  SaturationAverage(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, std::uint64_t size, std::uint64_t iterations,
                    bool wait_until_completed, const std::string& library_path);
  SaturationAverage(void* command_queue, std::uint64_t size, std::uint64_t iterations, bool wait_until_completed,
                    const std::string& library_path);
  ~SaturationAverage() override;
};

class CAReductionKernel : public ResampleKernel {
 public:
  CAReductionKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
  ~CAReductionKernel() override;

  void update_state(const State& state) { state_ = state; }

  void process() override;
  using Kernel::process;
  std::shared_ptr<TextureHolder> get_destination() const override { return destination_; }
  void set_source(const std::shared_ptr<TextureHolder>& source) override { Kernel::set_source(source); }
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override { destination_ = destination; }

  void alloc_textures();
  void free_textures();
  TextureDesc make_resample_desc() const;
  std::shared_ptr<TextureHolder> make_resample_texture() const;

  // Work textures of the current run (empty outside it).
  const std::shared_ptr<TextureHolder>& get_reduced() const { return reduced_; }
  const std::shared_ptr<TextureHolder>& get_fringe_mask() const { return fringe_mask_; }
  const std::shared_ptr<TextureHolder>& get_blurred() const { return blurred_; }

  // The details setting within its processing range, 0 to 6 (0 when not a number): far beyond
  // it the blur and the saturation average would reach over millions of texels.
  float get_details() const;
  // Size of the saturation average: ceil(details / 2) + 1.
  std::uint64_t get_saturation_size() const;

 private:
  State state_;
  std::shared_ptr<TextureHolder> destination_;
  std::shared_ptr<TextureHolder> reduced_;
  std::shared_ptr<TextureHolder> blurred_;
  std::shared_ptr<TextureHolder> fringe_mask_;
  std::shared_ptr<Kernel> overlay_;
  std::shared_ptr<Kernel> main_;
};

}  // namespace morvanta
