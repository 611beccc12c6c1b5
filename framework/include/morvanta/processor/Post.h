/*
 * Holds the kernels that run after the film look, and takes two incoming textures, source and
 * input, instead of the single one Base has. A State reaches it at construction and through
 * update_state, while each texture setter replaces one end of the chain. Film owns the object and
 * exposes it through get_post.
 */
#pragma once
// The output and monitoring chain of the frame processor: output blend, gate weave and the
// monitoring overlays between a pair of stream transforms.
#include <memory>
#include <string>

#include "morvanta/gpu/Filter.h"
#include "morvanta/processor/OverlaySettings.h"
#include "morvanta/State.h"

namespace morvanta {

class StreamTransform;
class OutputBlendKernel;
class GateWeaveKernel;
class FalseColorsKernel;
class ClippingColorsKernel;

namespace processor {

class Post : public Filter {
 public:
  // Source, input and destination share one type, so their order matters and a mix-up still
  // compiles. The overlay settings enter only here: update_state does not take them.
  Post(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& input, const std::shared_ptr<TextureHolder>& destination,
       const OverlaySettings& settings, bool wait_until_completed, const std::string& library_path);
  ~Post() override;

  void update_state(const State& state);
  // Separate from the source, so giving the chain a new source through a Filter pointer does not
  // call this.
  void set_input(const std::shared_ptr<TextureHolder>& input);
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  const std::shared_ptr<OutputBlendKernel>& get_output_blend() const { return output_blend_; }
  const std::shared_ptr<GateWeaveKernel>& get_gate_weave() const { return gate_weave_; }
  const std::shared_ptr<StreamTransform>& get_monitor_input_transform() const { return monitor_input_; }
  const std::shared_ptr<StreamTransform>& get_monitor_output_transform() const { return monitor_output_; }
  const std::shared_ptr<FalseColorsKernel>& get_false_colors() const { return false_colors_; }
  const std::shared_ptr<ClippingColorsKernel>& get_clipping_colors() const { return clipping_colors_; }

 private:
  std::shared_ptr<OutputBlendKernel> output_blend_;
  std::shared_ptr<GateWeaveKernel> gate_weave_;
  std::shared_ptr<StreamTransform> monitor_input_;
  std::shared_ptr<StreamTransform> monitor_output_;
  std::shared_ptr<FalseColorsKernel> false_colors_;
  std::shared_ptr<ClippingColorsKernel> clipping_colors_;
};

}  // namespace processor
}  // namespace morvanta
