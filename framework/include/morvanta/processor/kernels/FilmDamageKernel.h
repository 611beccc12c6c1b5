#pragma once
// The film-damage tool's kernel: every enabled damage type of the state drawn over the frame,
// one patch kernel after the other, each limited by the overscan mask when there is one.
#include <memory>
#include <string>

#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/State.h"

namespace morvanta {

class FilmDamageKernel : public PassKernel {
 public:
  FilmDamageKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
  ~FilmDamageKernel() override;

  void update_state(const State& state);
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return overscan_mask_; }

  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace morvanta
