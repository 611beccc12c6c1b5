/*
 * Applies the camera profile's lookup table to the picture, or passes the picture through when
 * there is no table. update_state() stores the State and fetches the table from the shared cache;
 * process() and setup() only use what it left in profile_, so a changed profile path or input
 * space takes effect after the next update_state().
 */
#include "morvanta/processor/kernels/InputColorKernels.h"

#include "morvanta/Defaults.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/gpu/lut/ProfileLut.h"
#include "morvanta/repositories/ProfileLutCache.h"

namespace morvanta {

namespace {
const std::string camera_profile_kernel_name = "kernel_morvanta_camera_profile";
// The camera profile is applied as it stands: neither forward nor inverse.
constexpr auto camera_profile_direction = static_cast<MRVT_TransformDirection>(2);
}  // namespace

CameraProfileKernel::CameraProfileKernel(void* command_queue, const State& state,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, camera_profile_kernel_name, source, destination, wait_until_completed, library_path) {
  // The table is fetched here, so a new kernel is ready for process() without a further call.
  update_state(state);
}

CameraProfileKernel::~CameraProfileKernel() = default;

void CameraProfileKernel::update_state(const State& state) {
  state_ = state;
  const auto& file = state_.input.camera.profile;
  profile_ = SimpleSingleton<camera_profile_cache>::Instance().get_lut(
      get_command_queue(), file.get_path(), file.get_cache_dir(), Defaults::key, state_.input.space,
      camera_profile_direction);
}

void CameraProfileKernel::process() {
  // A missing profile is not an error: without this branch the kernel would run with nothing bound
  // to slot 2.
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
