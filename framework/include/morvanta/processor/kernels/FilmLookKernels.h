/*
 * Three kernels that each keep a whole State by value, so later edits to the caller's State reach
 * a kernel only through update_state, which here just overwrites the copy. None of them overrides
 * process: each adds its own part in setup, on the encoder it is given. The colour head also holds
 * the overscan mask, a texture that lives outside the State and is set on its own.
 */
#pragma once
// Single-pass kernels of the print stage: the colour head with split toning (inside the film
// gate's mask), the film expand levels and the print saturation.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/processor/kernels/OverscanMask.h"
#include "morvanta/State.h"

namespace morvanta {

class ColorHeadKernel : public Kernel {
 public:
  ColorHeadKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
  ~ColorHeadKernel() override;

  void update_state(const State& state) { state_ = state; }
  // Shares ownership of the texture in place of the previous one, and an empty pointer leaves the
  // kernel without a mask. update_state does not touch it, so state and mask can be set in either
  // order.
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return mask_; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> mask_;
};

class FilmExpandKernel : public Kernel {
 public:
  FilmExpandKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
  ~FilmExpandKernel() override;

  void update_state(const State& state) { state_ = state; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

class FilmSaturationKernel : public Kernel {
 public:
  FilmSaturationKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
  ~FilmSaturationKernel() override;

  void update_state(const State& state) { state_ = state; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace morvanta
