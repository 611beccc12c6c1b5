/*
 * Scatters randomly placed patch images over a picture, up to six per GPU pass. PatchKernel
 * settles the number of patches and runs one PatchNxKernel per batch; the first reads the source
 * and the following ones read the destination, so the patches pile up there. The batches share one
 * PatchKernelImpl, which holds the patch textures, the remaining quota of negative records and the
 * parameter buffers. With freeze set, drawn choices are passed through memo caches, so what they
 * return takes the place of the fresh draw. Calling update drops the textures and renews the
 * quota.
 */
#include "morvanta/processor/kernels/PatchKernel.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "morvanta/Log.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/processor/RandomDraws.h"
#include "morvanta/processor/RandomSeed.h"
#include "morvanta/processor/kernels/SettingBounds.h"
#include "morvanta/processor/kernels/WarpKernel.h"
#include "morvanta/repositories/PatchCache.h"

namespace morvanta {
namespace {

// The file's random device is read twice at load: the generator engine first, then the
// count engine. Each engine is drawn from under its own mutex, taken innermost (no other lock
// is taken while one is held).
RandomSeedSource patch_random_device("default", "PatchKernel");
// Objects at file scope are initialised from top to bottom, so the device must stay above both
// engines.
random::engine64 patch_engine{static_cast<std::uint64_t>(patch_random_device.next())};
random::engine64 patch_count_engine{static_cast<std::uint64_t>(patch_random_device.next())};
std::mutex patch_engine_mutex;
std::mutex patch_count_mutex;
// Both distributions are shared like the engine and are used just while patch_engine_mutex is
// held.
random::normal_distribution patch_unit_normal{0.0f, 1.0f};
random::normal_distribution patch_warp_normal{-0.2f, 0.2f};

// Both ends can be drawn. The lock covers this one draw, so draws of other threads may fall
// between two calls.
std::uint64_t draw_index(std::uint64_t a, std::uint64_t b) {
  std::lock_guard<std::mutex> lock(patch_engine_mutex);
  return random::uniform_integer(patch_engine, a, b);
}

// Every slider within its processing range, so that no setting reaches the counts and
// records below beyond what they take.
float normalized(const states::Limits& limits) { return bounds::normalized(limits); }

}  // namespace

namespace patch_random {
// Restarts both random sequences. The inner block releases the first mutex before the second is
// taken, so the two are never held together.
void seed(std::uint64_t patch_seed, std::uint64_t count_seed) {
  {
    std::lock_guard<std::mutex> lock(patch_engine_mutex);
    patch_engine.seed(patch_seed);
    // Drops whatever the distribution holds over from the old sequence; otherwise the first draws
    // after seeding could still depend on it.
    patch_unit_normal.reset();
    patch_warp_normal.reset();
  }
  std::lock_guard<std::mutex> lock(patch_count_mutex);
  patch_count_engine.seed(count_seed);
}
}  // namespace patch_random

// Takes the offsets as x, y pairs, one pair per corner of the unit square. Without use_options
// they are ignored and the square maps onto itself.
void patch_warp_matrix(const float (&o)[8], bool use_options, float (&out)[9]) {
  // The warp tool's own convention: its corner offsets are these eight values.
  WarpKernel::Options corners;
  corners.o0 = o[0];
  corners.o1 = o[1];
  corners.o2 = o[2];
  corners.o3 = o[3];
  corners.o4 = o[4];
  corners.o5 = o[5];
  corners.o6 = o[6];
  corners.o7 = o[7];
  corners.get_warp_matrix(out, use_options);
}

namespace impl {

// Number of patches before jitter: an amount of 12.5 with factor 0.5 gives floor(6.25) = 6. Freeze
// leaves amount_factor out, so a changing factor does not alter a frozen picture.
std::uint64_t PatchKernelImpl::base_count() const {
  const float factor = options.freeze ? 1.0f : state.amount_factor;
  const float n = std::floor(state.amount.value * factor);
  // Written as a negation so that NaN ends here too, along with zero and negative amounts.
  if (!(n > 0.0f)) return 0;
  constexpr auto cap = PatchKernel::max_patches_per_frame;
  // The comparison comes before the cast, since converting a float too large for the integer type
  // is undefined.
  return n < static_cast<float>(cap) ? static_cast<std::uint64_t>(n) : cap;
}

}  // namespace impl

PatchKernel::PatchKernel(void* command_queue, const states::PatchState& state,
                         const std::shared_ptr<PatchBundle>& bundle, const Options& options,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::PatchKernelImpl>(state, bundle, options)) {
  update(state);
}

PatchKernel::~PatchKernel() = default;

// The zero in the name is fixed, so count must be a single digit: 6 gives
// kernel_morvanta_patch06_overlay.
std::string PatchKernel::kernel_name(int count) {
  return "kernel_morvanta_patch0" + std::to_string(count) + "_overlay";
}

void PatchKernel::update(const states::PatchState& state) {
  // The state goes in first because base_count below reads it.
  impl_->state = state;
  impl_->patches.clear();
  // The share is cut to a whole number: a balance of 0.25 with 10 patches leaves 2 negative ones.
  // This is the one place that refills the quota.
  impl_->negative_left = static_cast<int>(normalized(state.negative_balance) * float(impl_->base_count()));
}

void PatchKernel::process(const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination) {
  Kernel::process(source, destination);
}

void PatchKernel::process() {
  const std::uint64_t n = impl_->base_count();
  std::uint64_t d = n;
  if (impl_->options.amount_jitter && !impl_->options.freeze) {
    std::lock_guard<std::mutex> lock(patch_count_mutex);
    // Jitter takes away up to ten patches: n = 25 draws from 15 to 25, while n = 7 draws from 0 to
    // 7. The test keeps the unsigned subtraction from wrapping.
    d = random::uniform_integer(patch_count_engine, n >= 11 ? n - 10 : 0, n);
  }
  // With nothing to draw the picture still has to reach the destination, so it is passed through.
  if (d == 0 || !impl_->bundle || impl_->bundle->get_sizes().empty() || n == 0) {
    PassKernel(get_command_queue(), get_source(), get_destination(), Command::WAIT_UNTIL_COMPLETED, "").process();
    return;
  }
  const std::string batch_name = kernel_name(6);
  const int rest = static_cast<int>(d % 6);
  const std::string rest_name = kernel_name(rest);
  auto src = get_source();
  int first = 0;
  auto run = [&](const std::string& name, int count) {
    auto batch = std::make_shared<impl::PatchNxKernel>(get_command_queue(), name, first, count, impl_, src,
                                                       get_destination(), get_wait_completed(), get_library_path());
    // The batch maps patch positions with its own view port, so it must receive this one before it
    // runs.
    batch->set_view_port(get_view_port());
    batch->process();
    // Reached after a successful pass. When a batch throws, the next one starts from the same
    // source and patch index.
    src = get_destination();
    first += count;
  };
  // For d = 20 this makes three batches of six, and the rest below draws 2. Errors are caught per
  // batch, so one failure does not stop the others.
  for (std::uint64_t b = 0; b < d / 6; ++b) {
    try {
      run(batch_name, 6);
    } catch (const std::runtime_error& e) {
      log::error(true, "PatchKernel one_stage_kernel_name: %s, error: %s", batch_name.c_str(), e.what());
    } catch (...) {
      log::error(true, "PatchNxKernel unknown error on: %s", batch_name.c_str());
    }
  }
  if (rest > 0) {
    try {
      run(rest_name, rest);
    } catch (const std::runtime_error& e) {
      log::error(true, "PatchKernel kernel_name: %s kernel_number = %i error: %s", rest_name.c_str(), rest, e.what());
    } catch (...) {
      log::error(true, "PatchNxKernel unknown error on: %s", rest_name.c_str());
    }
  }
}

namespace impl {

PatchNxKernel::PatchNxKernel(void* command_queue, const std::string& kernel_name, int first_index, int count,
                             const std::shared_ptr<PatchKernelImpl>& impl,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      impl_(impl),
      first_index_(first_index),
      count_(count) {
  // Fills the shared texture list on construction, before this batch binds from it.
  patches_generator();
}

PatchNxKernel::~PatchNxKernel() = default;

void PatchNxKernel::process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination) {
  Kernel::process(source, destination);
}

void PatchNxKernel::process() {
  execute([this](CommandEncoder& encoder) {
    process_nx(encoder);
    const auto destination = get_destination();
    if (!destination) return CommandEncoder::Size{};
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), destination->get_depth()};
  });
}

// Fills the shared list with textures, sharing n out among the bundle's sizes with weights that
// fall by step. With balance 0.5, n = 10 and three sizes the weights are 1, 0.5 and 0, total is 10
// + 5 + 0 = 15, and the shares are floor(100 / 15) = 6, floor(50 / 15) = 3 and 0.
void PatchNxKernel::patches_generator() {
  auto& impl = *impl_;
  const std::uint64_t n = impl.base_count();
  const float step = 1.0f - normalized(impl.state.size_balance);
  // A full list is kept. One left short by rounding, as 9 of 10, is topped up when the next batch
  // is constructed.
  if (impl.patches.size() >= n) return;
  try {
    if (!impl.bundle) return;
    const auto sizes = impl.bundle->get_sizes();
    if (sizes.empty()) return;
    auto weight = [&](std::size_t k) { return std::max(0.0f, 1.0f - float(k) * step); };
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) total += std::uint64_t(int(std::floor(weight(k) * float(n))));
    const std::uint64_t half = n / 2;
    const bool jitter = impl.options.amount_jitter && !impl.options.freeze;
    auto& textures = SimpleSingleton<patch_cache>::Instance();
    auto& memo = SimpleSingleton<patch_params_cache>::Instance();
    for (std::size_t k = 0; total != 0 && k < sizes.size() && impl.patches.size() < n; ++k) {
      // Jitter lowers the share of each size on its own, by up to about half.
      const std::uint64_t m = jitter ? draw_index(half, n) : n;
      const std::size_t available = impl.bundle->get_patch_count(sizes[k]);
      const float share = std::floor(weight(k) * float(m * n) / float(total));
      std::uint64_t c = share > 0.0f ? static_cast<std::uint64_t>(share) : 0;
      // A size without images gets c = 0 here, so available - 1 below cannot wrap.
      c = std::min<std::uint64_t>(c, available);
      for (std::uint64_t i = 0; i < c && impl.patches.size() < n; ++i) {
        // Indices are drawn independently, so one image can appear several times.
        std::size_t index = std::size_t(draw_index(0, available - 1));
        if (impl.options.freeze) index = memo.find_or_set_index(index, impl.state, impl.patches.size());
        const auto image = impl.bundle->get_patch(sizes[k], index);
        if (!image) {
          log::error(true, "PatchNxKernel error: patch size: %i with index: %i is null", int(sizes[k]), int(index));
          // A missing image uses up its turn without a replacement, which may leave the list
          // shorter than n; process_nx copes by wrapping its index.
          continue;
        }
        auto texture = textures.get_patch(get_command_queue(), image, index);
        if (!texture) {
          log::error(true, "PatchNxKernel error: patch texture size: %i with index: %i is null", int(sizes[k]),
                     int(index));
          continue;
        }
        impl.patches.push_back(std::move(texture));
      }
    }
  } catch (const std::exception& e) {
    log::error(true, " **** PATCH cache error: %s", e.what());
  } catch (...) {
    log::error(true, " **** PATCH cache unknown error...");
  }
}

// Draws one patch record in full-frame terms. The draws follow a fixed order under one lock, so a
// seed gives the same record again and no other thread's draw gets in between; reordering them
// changes what every seed yields.
patch_params_t PatchNxKernel::process_patch_params() {
  auto& impl = *impl_;
  const auto& s = impl.state;
  patch_params_t p;
  float warp[8];
  float o, sx, sy, angle = 0.0f;
  std::uint64_t flips;
  {
    std::lock_guard<std::mutex> lock(patch_engine_mutex);
    // Exactly negative_left of the frame's records come out negative.
    const int old = impl.negative_left;
    // Keeps counting below zero, which is harmless to the test: a quota of 2 marks the first two
    // records and no later ones.
    impl.negative_left = old - 1;
    p.negative = old > 0 ? 1 : 0;
    p.position.x = random::canonical(patch_engine);
    p.position.y = random::canonical(patch_engine);
    o = random::uniform_real(patch_engine, 0.7f, 1.0f);
    sx = random::uniform_real(patch_engine, 0.4f, 1.0f);
    sy = random::uniform_real(patch_engine, 0.4f, 1.0f);
    // Drawn even when warping is off, so that switch does not shift the later draws. The angle
    // below is different: it takes a draw only when enabled.
    for (float& w : warp) w = patch_warp_normal(patch_engine);
    if (s.randomize_angle == 1) angle = patch_unit_normal(patch_engine) * float(s.randomize_angle);
    flips = random::uniform_integer(patch_engine, 0, 3);
  }
  p.scale.x = s.randomize_scale_x ? sx * normalized(s.scale) : 1.0f;
  p.scale.y = s.randomize_scale_y ? sy * normalized(s.scale) : 1.0f;
  // Filled in later by update_params_from_viewport.
  p.resolution_scale = 0.0f;
  p.angle = angle;
  patch_warp_matrix(warp, s.randomize_warp, p.warp_matrix);
  p.opacity = o * normalized(s.opacity);
  p.chromaticity = normalized(s.chromaticity);
  // Four equally likely cases: 0 flips nothing, 1 flips y, 2 flips x and 3 flips both.
  p.flip_y = (flips == 1 || flips == 3) ? 1 : 0;
  p.flip_x = (flips == 2 || flips == 3) ? 1 : 0;
  return p;
}

// Converts a record from the full frame to the view port, so a patch keeps its place and size in
// the picture whichever part is rendered.
void PatchNxKernel::update_params_from_viewport(patch_params_t& p) {
  float ox = 0.0f, oy = 0.0f, sw = 1.0f, sh = 1.0f;
  if (const auto view_port = get_view_port()) {
    ox = view_port->get_origin().x;
    oy = view_port->get_origin().y;
    sw = view_port->get_size().width;
    sh = view_port->get_size().height;
  }
  // An empty view port would divide by zero, so both sizes fall back to 1.
  if (sw <= 0.0f || sh <= 0.0f) sw = sh = 1.0f;
  // With origin 0.25 and size 0.5 a position of 0.5 stays 0.5, while 0.1 becomes -0.3, outside the
  // window.
  p.position.x = (p.position.x - ox) / sw;
  p.position.y = (p.position.y - oy) / sh;
  // The reference frame size is fixed by the first damage type that gets here.
  static const float reference = float(impl_->state.reference_size > 0 ? impl_->state.reference_size : 3840);
  const auto source = get_source();
  const float w = source ? float(source->get_width()) : reference;
  const float h = source ? float(source->get_height()) : reference;
  p.resolution_scale = std::max(w / reference, h / reference) / std::min(sw, sh);
  // Scales by the size of the full frame, not of the crop: a 1920-pixel source with sw 0.5 stands
  // for 3840, which against a reference of 3840 gives 1.
  const float s = std::max((w / sw) / reference, (h / sh) / reference);
  p.scale.x *= s;
  p.scale.y *= s;
}

void PatchNxKernel::process_nx(CommandEncoder& encoder) {
  auto& impl = *impl_;
  encoder.set(get_source(), 0);
  encoder.set(get_destination(), 1);
  try {
    auto& memo = SimpleSingleton<patch_params_cache>::Instance();
    for (int i = 0; i < count_; ++i) {
      // Each patch takes two slots, texture then parameters. Six patches fill 2 to 13, and the
      // mask follows in 14.
      const int a = 2 + 2 * i;
      // Wraps when the list is shorter than the count: index 11 in a list of 9 uses texture 2. An
      // empty list is caught first, as the remainder by zero is undefined.
      const std::size_t slot =
          impl.patches.empty() || first_index_ + i == 0 ? 0 : std::size_t(first_index_ + i) % impl.patches.size();
      if (impl.patches.empty()) {
        if (!impl.blank_patch) {
          // Transparent: a type without images draws nothing.
          TextureDesc desc;
          desc.width = desc.height = desc.depth = 1;
          desc.channels = 4;
          desc.pixel_format = TextureDesc::rgba32f;
          desc.type = TextureDesc::type_2d;
          desc.mem_flags = 1;
          const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
          impl.blank_patch = TextureHolder::Make(get_command_queue(), desc, clear);
        }
        encoder.set(impl.blank_patch, a);
      } else {
        encoder.set(impl.patches[slot], a);
      }
      patch_params_t p = process_patch_params();
      if (impl.options.freeze) {
        p = memo.find_or_set(p, impl.state, slot);
        // Opacity and chromaticity come from the current state, so their sliders still act on a
        // frozen patch.
        p.opacity = normalized(impl.state.opacity);
        p.chromaticity = normalized(impl.state.chromaticity);
      }
      // Runs after the memo, which therefore receives full-frame values, and a frozen patch stays
      // in place when the view port moves.
      update_params_from_viewport(p);
      auto buffer = MemoryHolder::Make(get_command_queue(), &p, sizeof(patch_params_t), MemoryDesc::read_write);
      // The shared list keeps the buffer alive beyond this loop, as the GPU may read it after the
      // encoding.
      impl.param_buffers.push_back(buffer);
      encoder.set(buffer, a + 1);
    }
    // The mask argument is bound in each batch; without a mask a single pixel of ones takes its
    // place and is kept for later batches.
    if (!impl.options.mask) {
      TextureDesc desc = get_source()->get_desc();
      desc.width = desc.height = 1;
      const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      impl.options.mask = desc.make(get_command_queue(), ones);
    }
    encoder.set(impl.options.mask, 2 + 2 * count_);
  } catch (const std::runtime_error& e) {
    log::error(true, "PatchNxKernel error: %s", e.what());
  } catch (...) {
    log::error(true, "PatchNxKernel unknown error");
  }
}

}  // namespace impl
}  // namespace morvanta
