#include "morvanta/processor/kernels/InputColorKernels.h"

#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/gpu/lut/ProfileLut.h"

namespace morvanta {

namespace {
const std::string camera_profile_kernel_name = "kernel_morvanta_camera_profile";
}  // namespace

CameraProfileKernel::CameraProfileKernel(void* command_queue, const State& state,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, camera_profile_kernel_name, source, destination, wait_until_completed, library_path) {
  update_state(state);
}

CameraProfileKernel::~CameraProfileKernel() = default;

void CameraProfileKernel::update_state(const State& state) {
  state_ = state;
  // The camera profiles come from the profile repository's camera cache; this build has no
  // camera repository yet, so no profile is found and the step copies its input.
  profile_.reset();
}

void CameraProfileKernel::process() {
  if (profile_ && profile_->get()) {
    Kernel::process();
    return;
  }
  PassKernel pass(get_command_queue(), get_source(), get_destination(), get_wait_completed(), "");
  pass.process();
}

void CameraProfileKernel::setup(CommandEncoder& encoder) {
  if (profile_ && profile_->get()) encoder.set(profile_->get()->get_texture(), 2);
}

}  // namespace morvanta
