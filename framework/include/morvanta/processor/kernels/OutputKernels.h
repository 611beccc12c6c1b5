/*
 * Two kernels with a State copy of their own, replaced through update_state. The blend works on
 * two images, the source held by the Kernel base and the input held here, so moving to another
 * frame means replacing both. Gate weave overrides process, where the blend overrides setup.
 */
#pragma once
// The first kernels of the output chain: the blend of the processed image with the
// unprocessed input, and the gate weave transform.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/State.h"

namespace morvanta {

class OutputBlendKernel : public Kernel {
 public:
  // The input comes before the source and both have the same type, so swapped arguments compile
  // without a warning.
  OutputBlendKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& input,
                    const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed, const std::string& library_path);
  ~OutputBlendKernel() override;

  void set_input(const std::shared_ptr<TextureHolder>& input);
  const std::shared_ptr<TextureHolder>& get_input() const { return input_; }
  void update_state(const State& state);
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> input_;
};

class GateWeaveKernel : public Kernel {
 public:
  GateWeaveKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
  ~GateWeaveKernel() override;

  void update_state(const State& state);
  void process() override;
  using Kernel::process;

 private:
  State state_;
};

}  // namespace morvanta
