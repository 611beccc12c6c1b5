#pragma once
// Halation and bloom from the same input: each enabled tool renders a layer of its own from
// the frame, and one kernel combines the frame with both layers.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/State.h"

namespace morvanta {

class HalationBloomMixer : public Kernel {
 public:
  HalationBloomMixer(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                     const std::string& library_path);
  ~HalationBloomMixer() override;

  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void setup(CommandEncoder& encoder) override;
  void set_source(const std::shared_ptr<TextureHolder>& source) override { Kernel::set_source(source); }

  void update_state(const State& state);
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return overscan_mask_; }

  // The copy the tool kernels run on: bloom always in its mask form, halation never.
  const State& get_working_state() const { return state_; }

 private:
  State state_;
  bool bloom_mask_view_ = false;
  bool halation_mask_view_ = false;
  std::shared_ptr<TextureHolder> bloom_layer_;
  std::shared_ptr<TextureHolder> halation_layer_;
  std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace morvanta
