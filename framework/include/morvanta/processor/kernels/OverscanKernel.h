#pragma once
// The overscan tool: the picture shown inside the film gate of a chosen film format, with its
// perforations, lens zoom and offset, as if scanned beyond its frame. Publishes the gate's
// mask to the kernels that respect the gate through the mix-in's handlers.
#include <memory>
#include <string>

#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/processor/kernels/OverscanMask.h"
#include "morvanta/State.h"

namespace morvanta {

class OverscanKernel;

namespace impl {
struct OverscanKernelImpl {
  OverscanKernel* kernel = nullptr;
  State state;
};
}  // namespace impl

class OverscanKernel : public PassKernel, public OverscanMask {
 public:
  // The picture translation of the gate: with the rescale at its largest the window's offset
  // from the centre no longer moves the picture. |M - 1| below 1e-6 leaves the offset whole.
  static float translation_x(float u, float dx, float max_rescale, float rescale);

  OverscanKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                 const std::string& library_path);
  ~OverscanKernel() override;

  void update_state(const State& state);
  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;

 private:
  void fallback(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination);

  std::shared_ptr<impl::OverscanKernelImpl> impl_;
};

}  // namespace morvanta
