#pragma once
// Film bloom: bright areas glow into their surroundings as light scattered in the lens and
// the film would. The glow source (emitter) keeps the light above a threshold, spreads and
// amplifies it and masks it by an inverse edge mask; all of it runs on a reduced copy of
// the frame, and one last kernel lays the blurred glow over the full frame.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/kernels/ResampleKernel.h"
#include "morvanta/processor/kernels/OverscanMask.h"
#include "morvanta/State.h"

namespace morvanta {

class FilmBloomInverseMask : public Kernel {
 public:
  // Always made with the default wait flag and module, whatever is passed.
  FilmBloomInverseMask(void* command_queue, float radius, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
  ~FilmBloomInverseMask() override;

  void set_radius(float radius) { radius_ = radius; }
  float get_radius() const { return radius_; }

  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

 private:
  float radius_;
};

class FilmBloomEmitterKernel : public Kernel {
 public:
  struct Options {
    float threshold = 1.0f;
    float diffusion_depth = 0.0f;
    float brightness = 0.0f;
    float inverse_radius = 0.0f;
    float falloff = 0.0f;
  };

  FilmBloomEmitterKernel(void* command_queue, Options options, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path);
  ~FilmBloomEmitterKernel() override;

  void update_options(const Options& options) { options_ = options; }
  const Options& get_options() const { return options_; }

  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

 private:
  Options options_;
  std::shared_ptr<TextureHolder> inverse_mask_texture_;
  std::shared_ptr<FilmBloomInverseMask> inverse_mask_;
  std::shared_ptr<Kernel> brightness_;
  std::shared_ptr<Kernel> blend_inverse_mask_;
};

class FilmBloomKernel : public ResampleKernel, public OverscanMask {
 public:
  FilmBloomKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
  ~FilmBloomKernel() override;

  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  std::shared_ptr<TextureHolder> get_destination() const override { return destination_; }
  void set_source(const std::shared_ptr<TextureHolder>& source) override { Kernel::set_source(source); }
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override { destination_ = destination; }

  void update_state(const State& state) { state_ = state; }
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return overscan_mask_; }

  TextureDesc make_resample_desc() const;
  void alloc_textures();
  void free_textures();
  FilmBloomEmitterKernel::Options get_emitter_options() const;

 private:
  State state_;
  std::shared_ptr<TextureHolder> destination_;
  std::shared_ptr<TextureHolder> working_;
  std::shared_ptr<TextureHolder> blurred_;
  std::shared_ptr<TextureHolder> edges_;
  std::shared_ptr<TextureHolder> glow_;
  std::shared_ptr<TextureHolder> overscan_mask_;
  std::shared_ptr<Kernel> mask_blender_;
  std::shared_ptr<Kernel> glow_blender_;
};

}  // namespace morvanta
