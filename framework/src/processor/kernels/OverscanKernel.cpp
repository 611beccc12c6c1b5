/*
 * Composites a film gate over a picture and publishes a mask of the same layout. A view-port
 * source is first placed into a full black frame, and a horizontal film is worked on a quarter
 * turned, so the placement maths in the middle sees one orientation. The picture is then shifted
 * and zoomed, optionally vignetted, and covered by the gate layer, after which the turn and the
 * expansion are undone in reverse order. The destination stays unwritten until the gate is laid,
 * so each earlier exit can still hand the untouched source to fallback.
 */
#include "morvanta/processor/kernels/OverscanKernel.h"

#include <cmath>

#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/math/Types.h"
#include "morvanta/processor/kernels/FastBlur.h"
#include "morvanta/processor/kernels/OverscanAssembly.h"
#include "morvanta/processor/kernels/OverscanOverlays.h"
#include "morvanta/processor/kernels/VignetteKernel.h"
#include "morvanta/repositories/OverscanRepository.h"

namespace morvanta {

// Fades the gate's off-centre shift dx out as rescale grows from 1 to max_rescale. With u 0.1, dx
// 0.04, max_rescale 1.5 and rescale 1.25 the result is 0.1 + 0.04 * 0.25 / 0.5 = 0.12. At rescale
// 1.5 just u is left.
float OverscanKernel::translation_x(float u, float dx, float max_rescale, float rescale) {
  const float denominator = max_rescale - 1.0f;
  // A max_rescale of about 1 leaves no range to fade over and would divide by almost zero, so the
  // whole shift applies.
  if (std::fabs(denominator) < 1e-6f) return u + dx;
  return u + dx * (max_rescale - rescale) / denominator;
}

OverscanKernel::OverscanKernel(void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::OverscanKernelImpl>()) {
  impl_->kernel = this;
  impl_->state = state;
}

OverscanKernel::~OverscanKernel() = default;

void OverscanKernel::update_state(const State& state) { impl_->state = state; }

void OverscanKernel::process(const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination) {
  Kernel::process(source, destination);
}

// Writes the picture without a gate. It neither sets a mask nor calls the mask handlers; process
// does that at its very end.
void OverscanKernel::fallback(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
  // The Base filter switches its own vignette off while overscan is on: it runs here instead.
  if (impl_->state.vignette.enabled) {
    VignetteKernel(get_command_queue(), impl_->state, source, destination, get_wait_completed(), get_library_path())
        .process();
    return;
  }
  PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
}

void OverscanKernel::process() {
  void* queue = get_command_queue();
  const auto S = get_source();
  const auto D = get_destination();
  const State& state = impl_->state;

  // 1-2. The working source, expanded to the full frame when a view port is set.
  auto working = S;
  TextureDesc full = S->get_desc();
  const auto view_port = get_view_port();
  if (view_port) {
    const auto o = view_port->get_origin();
    const auto s = view_port->get_size();
    // The view port's size is a fraction of the frame, so dividing by it recovers the frame: a
    // 960-pixel source with width 0.5 gives 1920. An origin x of 0.25 then lands at pixel 480.
    const float sx = float(S->get_width()) / s.width, sy = float(S->get_height()) / s.height;
    full.width = std::uint64_t(sx);
    full.height = std::uint64_t(sy);
    const auto frame = full.make(queue);
    // The source covers just its own window, so the rest of the frame has to be filled first.
    clear_texture(frame, 0.0f, 0.0f, 0.0f, 1.0f);
    ViewportOverlayKernel(queue, frame, frame, S, math::float2{sx * o.x, sy * o.y}, Command::WAIT_UNTIL_COMPLETED, "")
        .process();
    working = frame;
  }

  // 3-4. Off, or a film format the repository does not hold.
  if (!state.overscan.enabled) return fallback(S, D);
  const states::Overscan ov = state.overscan;
  const auto& definition = overscan_repo::get_patch_bundle(ov.id);
  if (!definition) return fallback(S, D);

  // 5. A horizontal film is gated turned a quarter.
  const bool horizontal = ov.film_orientation == states::Overscan::horizontal;
  // From here on the working size is the turned one, and the destination no longer fits it; step
  // 17 turns the results back.
  if (horizontal) working = TextureHolder::Rotate90(working, rotate_clockwise);

  // 6-11. The picture's placement under the gate's window.
  const TextureDesc sd = working->get_desc();
  const auto P = sd.make(queue);
  TextureDesc wd = sd;
  const auto inner = definition->inner.get_inner_size();
  wd.width = std::uint64_t(float(inner.x));
  wd.height = std::uint64_t(float(inner.y));
  const float M = definition->get_max_rescale(sd, wd);
  const float Rs = definition->get_rescale(ov, sd, wd);
  // The window goes first and the picture second here, the reverse of the two calls above.
  const float Z = definition->get_lens_zoom(ov, wd, sd);
  const float ox = ov.offset_x.get_normalized_value(false), oy = ov.offset_y.get_normalized_value(false);
  // In the turned picture the user's horizontal offset acts along the vertical axis and the other
  // way round.
  const float u = horizontal ? oy : ox, v = horizontal ? ox : oy;
  const auto c = definition->inner.get_center();
  // Distance of the window's centre from the gate's middle: a centre at 0.53 gives 0.03, or -0.03
  // when the gate is flipped.
  float dx = float(c.x) - 0.5f;
  if (ov.flip) dx = -dx;
  const float dy = float(c.y) - 0.5f;
  const float tx = translation_x(u, dx, M, Rs), ty = v + dy;

  // 12. The picture shifted and zoomed.
  states::Translate translate;
  translate.translate_x = -tx;
  translate.translate_y = -ty;
  translate.angle = 0.0f;
  translate.scale_x = Z;
  translate.scale_y = Z;
  std::make_shared<TransformKernel>(queue, translate, working, P)->process();

  // 13. The vignette follows the picture window and the zoom inside the gate.
  if (state.vignette.available && state.vignette.enabled) {
    // Works on a copy, so the zoom and shift do not pile up in the stored state from one run to
    // the next.
    State inside = state;
    inside.vignette.gradient.size.value *= Z;
    // The vignette centre runs from -1 to 1 across the frame, hence the factor 2: a shift of 0.02
    // frame widths moves it by 0.04. Taking u away leaves the gate's share of the shift without
    // the user's offset.
    inside.vignette.position.coord.x += 2.0f * (tx - u);
    inside.vignette.position.coord.y += 2.0f * (ty - v);
    if (horizontal) inside.vignette.ratio.value = -inside.vignette.ratio.value;
    VignetteKernel(queue, inside, P, P, get_wait_completed(), get_library_path()).process();
  }

  // 14. The gate layer.
  OverscanAssembler::Options options{ov};
  const auto layer = OverscanAssembler(P, definition, options).get_texture();
  if (!layer || !layer->texture || !layer->mask) return fallback(S, D);

  // 15. Cut what exceeds the picture, centrally.
  const float pw = float(P->get_width()), ph = float(P->get_height());
  const float gw = float(layer->texture->get_width()), gh = float(layer->texture->get_height());
  auto texture = layer->texture, mask = layer->mask;
  // Crop takes the part to remove at each side as a fraction of the gate. For a gate 2400 wide
  // over a picture 1920 wide, 480 / 2400 * 0.5 = 0.1 per side. A gate that is smaller both ways
  // stays whole, and the overlay kernel centres it.
  const float cy = ph < gh ? (gh - ph) / gh * 0.5f : 0.0f;
  if (gw > pw) {
    const float cx = (gw - pw) / gw * 0.5f;
    texture = TextureHolder::Crop(texture, cx, cx, cy, cy);
    mask = TextureHolder::Crop(mask, cx, cx, cy, cy);
  } else if (gh > ph) {
    texture = TextureHolder::Crop(texture, 0.0f, 0.0f, cy, cy);
    mask = TextureHolder::Crop(mask, 0.0f, 0.0f, cy, cy);
  }

  // The gate's defocus: the gate image (never its mask) blurred by up to 25 pixels of a
  // 1080-line picture, into a texture of its own (the layer belongs to the overscans cache).
  if (const float defocus = ov.gate_defocus.get_normalized_value() * ph / 1080.0f; defocus > 0.0f) {
    auto soft = texture->get_desc().make(queue);
    FastBlur(queue, texture, soft, defocus, get_wait_completed(), get_library_path()).process();
    texture = soft;
  }

  // 16. The gate over the picture, and its mask.
  auto overlay = std::make_shared<OverscanOverlayKernel>(queue);
  // The gate can go straight to the destination when nothing has to be turned or cropped
  // afterwards; otherwise it needs a texture of the working size.
  auto R = (horizontal || view_port) ? sd.make(queue) : D;
  overlay->set_source(P);
  overlay->set_destination(R);
  overlay->set_overlay(texture);
  overlay->process();
  auto K = R->get_desc().make(queue);
  // The mask starts as plain white and the gate's mask is laid over it in place, reusing the same
  // overlay kernel.
  clear_texture(K, 1.0f, 1.0f, 1.0f, 1.0f);
  overlay->set_source(K);
  overlay->set_destination(K);
  overlay->set_overlay(mask);
  overlay->process();

  // 17. Turned back.
  if (horizontal) {
    Function turn(R->get_command_queue(), "kernel_rotate90", Command::WAIT_UNTIL_COMPLETED, "");
    // With a view port the turned picture is still a full frame and must be cropped before it
    // reaches the destination.
    auto T1 = view_port ? full.make(queue) : D;
    turn.execute([&](CommandEncoder& encoder) {
      encoder.set(R, 0);
      encoder.set(T1, 1);
      encoder.set(int(rotate_counter_clockwise), 2);
      return CommandEncoder::Size{full.width, full.height, full.depth};
    });
    auto T2 = full.make(queue);
    turn.execute([&](CommandEncoder& encoder) {
      encoder.set(K, 0);
      encoder.set(T2, 1);
      encoder.set(int(rotate_counter_clockwise), 2);
      return CommandEncoder::Size{T2->get_width(), T2->get_height(), T2->get_depth()};
    });
    R = T1;
    K = T2;
  }

  // 18. Cut back to the view port, then publish the mask.
  if (view_port) {
    const auto o = view_port->get_origin();
    const auto s = view_port->get_size();
    // Crop wants the margins, not the size: origin 0.25 and width 0.5 leave a right margin of
    // 0.25.
    const float right = 1.0f - s.width - o.x, bottom = 1.0f - s.height - o.y;
    R = TextureHolder::Crop(R, o.x, right, o.y, bottom);
    ViewportOverlayKernel(queue, R, D, R, math::float2{0.0f, 0.0f}, Command::WAIT_UNTIL_COMPLETED, "").process();
    K = TextureHolder::Crop(K, o.x, right, o.y, bottom);
  }
  // Must come before the handlers, so that they find this run's mask.
  set_mask(K);
  for (const auto& handler : get_mask_handlers()) handler();
}

}  // namespace morvanta
