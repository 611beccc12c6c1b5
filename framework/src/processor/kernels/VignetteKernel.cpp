/*
 * Translates the vignette settings into the arguments of the vignette kernel. The normalized size
 * and feather become an inner and an outer edge, and the view port goes along as start and end
 * points within the full frame.
 */
#include "morvanta/processor/kernels/VignetteKernel.h"

#include <cmath>

#include "morvanta/math/Types.h"

namespace morvanta {

VignetteKernel::VignetteKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, "kernel_vignette", source, destination, wait_until_completed, library_path),
      state_(state) {}

VignetteKernel::~VignetteKernel() = default;

void VignetteKernel::setup(CommandEncoder& encoder) {
  // A copy, so the preview's hard edge below does not stick in the stored state.
  states::Vignette v = state_.vignette;
  // While the mask is shown or the centre dragged, the shape shows plainly: a hard edge,
  // three stops down, at full strength.
  const bool preview = v.mask_view.mode || v.position.in_progress;
  if (preview) v.gradient.feather.value = v.gradient.feather.min;
  const float g0 = v.gradient.size.get_normalized_value(false);
  const float g1 = v.gradient.feather.get_normalized_value(false);
  constexpr float epsilon = 1.1920929e-7f;
  // The edges lie one feather either side of the size: 0.5 and 0.2 give 0.3 and 0.7. A feather of
  // zero would make them coincide, so small steps replace it, giving 0.4999 and 0.501.
  const float e3 = std::fabs(g1) > epsilon ? g1 : 1e-4f;
  const float e4 = std::fabs(g1) > epsilon ? g1 : 0.001f;

  // Maps the centre from -1..1 to 0..1, so 0 becomes 0.5.
  encoder.set(math::float2{(v.position.coord.x + 1.0f) * 0.5f, (v.position.coord.y + 1.0f) * 0.5f}, 2);
  encoder.set(g0 - e3, 3);
  encoder.set(e4 + g0, 4);
  encoder.set(preview ? -3.0f : v.exposure.value, 5);
  encoder.set((v.ratio.get_normalized_value(false) - 0.5f) * 2.0f, 6);
  encoder.set(preview ? 1.0f : v.opacity.get_normalized_value(false), 7);
  encoder.set(0, 8);
  encoder.set(0, 9);
  encoder.set(0, 10);
  encoder.set(0, 11);
  const auto source = get_source();
  encoder.set(source ? static_cast<int>(source->get_desc().width) : 0, 12);
  const auto vp = get_view_port();
  const math::float2 origin = vp ? math::float2{vp->get_origin().x, vp->get_origin().y} : math::float2{0.0f, 0.0f};
  const math::float2 end = vp ? math::float2{vp->get_origin().x + vp->get_size().width,
                                             vp->get_origin().y + vp->get_size().height}
                              : math::float2{1.0f, 1.0f};
  encoder.set(origin, 13);
  encoder.set(end, 14);
}

}  // namespace morvanta
