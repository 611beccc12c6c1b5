#pragma once
// Vignette: the exposure of the frame changes towards its edges around a movable centre.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/processor/kernels/OverscanMask.h"
#include "morvanta/State.h"

namespace morvanta {

class VignetteKernel : public Kernel, public OverscanMask {
 public:
  VignetteKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                 const std::string& library_path);
  ~VignetteKernel() override;

  void setup(CommandEncoder& encoder) override;

  void update_state(const State& state) { state_ = state; }
  // Nothing calls it in this system: the overscan kernel runs its own vignette in the gate.
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }

 private:
  State state_;
  std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace morvanta
