#pragma once
// The mix-in through which the overscan kernel hands its gate mask to the kernels that respect
// the gate: it stores one mask texture and the handlers that pass it on. Only the overscan
// kernel sets its mask and runs its handlers; the Base filter registers them.

#include <functional>
#include <memory>
#include <vector>

#include "morvanta/gpu/TextureHolder.h"

namespace morvanta {

namespace impl {
struct OverscanMaskImpl {
  std::shared_ptr<TextureHolder> mask;
  std::vector<std::function<void()>> handlers;
};
}  // namespace impl

class OverscanMask {
 public:
  OverscanMask() : impl_(std::make_shared<impl::OverscanMaskImpl>()) {}
  OverscanMask(const OverscanMask&) = delete;
  OverscanMask& operator=(const OverscanMask&) = delete;

  // Replaces the stored mask; calls no handler.
  virtual void set_mask(const std::shared_ptr<TextureHolder>& mask) { impl_->mask = mask; }
  virtual const std::shared_ptr<TextureHolder>& get_mask() const { return impl_->mask; }
  // Appends a copy; a handler added twice runs twice.
  virtual void set_mask_handler(const std::function<void()>& handler) { impl_->handlers.push_back(handler); }
  virtual const std::vector<std::function<void()>>& get_mask_handlers() const { return impl_->handlers; }
  virtual ~OverscanMask() = default;

 private:
  std::shared_ptr<impl::OverscanMaskImpl> impl_;
};

// The mask of a receiver that has been handed none: a 1x1 texture of `like`'s description
// holding (1, 1, 1, 1), so that the gate lets everything through.
inline std::shared_ptr<TextureHolder> make_mask_placeholder(void* command_queue,
                                                            const std::shared_ptr<TextureHolder>& like) {
  TextureDesc desc;
  if (like) desc = like->get_desc();
  desc.width = 1;
  desc.height = 1;
  desc.depth = 1;
  desc.type = TextureDesc::type_2d;
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  return desc.make(command_queue, white);
}

}  // namespace morvanta
