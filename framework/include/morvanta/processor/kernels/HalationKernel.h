#pragma once
// Halation: the warm glow that bright light leaves around itself on film. A mask of the
// highlights and the highlight light itself are spread on a reduced copy of the frame, red
// farther than green and blue not at all, and laid over the full frame by one last kernel.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/kernels/BlendKernel.h"
#include "morvanta/gpu/kernels/Channels.h"
#include "morvanta/gpu/kernels/ResampleKernel.h"
#include "morvanta/processor/kernels/OverscanMask.h"
#include "morvanta/State.h"

namespace morvanta {

class HalationKernel : public ResampleKernel, public OverscanMask {
 public:
  HalationKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                 const std::string& library_path);
  ~HalationKernel() override;

  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  std::shared_ptr<TextureHolder> get_destination() const override { return destination_; }
  void set_source(const std::shared_ptr<TextureHolder>& source) override { Kernel::set_source(source); }
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override { destination_ = destination; }

  void update_state(const State& state) { state_ = state; }
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return overscan_mask_; }

  // The red and the green spread radii, in working-size pixels.
  void get_relations(float& red, float& green) const;
  TextureDesc make_resample_desc() const;
  void alloc_textures();
  void free_textures();
  // The dilation size of the highlight mask: floor((1 - high) x 3) + 4.
  std::uint64_t get_dilation_size() const;

  // Transforms of the spread blur: as built, first spread, second spread (p = normalised power).
  static ChannelsDesc::Transform initial_transform();
  static ChannelsDesc::Transform first_spread(float p);
  static ChannelsDesc::Transform second_spread();

 private:
  State state_;
  std::shared_ptr<TextureHolder> destination_;
  std::shared_ptr<TextureHolder> a_;
  std::shared_ptr<TextureHolder> b_;
  std::shared_ptr<TextureHolder> c_;
  std::shared_ptr<TextureHolder> overscan_mask_;
  std::shared_ptr<Kernel> layer_;
  std::shared_ptr<Kernel> mask_;
  std::shared_ptr<Kernel> contrast_;
  std::shared_ptr<BlendKernel> blend_;
};

}  // namespace morvanta
