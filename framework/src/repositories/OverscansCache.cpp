/*
 * Chooses a random gate and perforation picture for each request, scales it to the output size and
 * keeps the result for reuse. set_bundle and set_params have to come first; until both are set the
 * choice counts are zero and requests return nothing. A request draws an index, looks for a
 * prepared split and otherwise decodes, resamples and, for gates, cuts the picture into four
 * parts. Any change of bundle or parameters empties all the caches. One recursive mutex guards
 * this state, as the setters call invalidate while holding it.
 */
#include "morvanta/repositories/OverscansCache.h"

#include <morvanta/Log.h>
#include <morvanta/constants/OverscanRandom.h>
#include <morvanta/gpu/TextureInput.h>
#include <morvanta/gpu/kernels/PassKernel.h>
#include <morvanta/processor/RandomDraws.h>
#include <morvanta/resources/FilmFormats.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvanta {
namespace {

// Prepared gates are kept in half floats: a 4K gate is larger than the frame.
constexpr auto gate_pixel_format = TextureDesc::rgba16f;

// Sizes are raised to at least one texel. The pass is waited for, so the texture is complete when
// it is cached and cut up.
std::shared_ptr<TextureHolder> resampled(void* queue, const std::shared_ptr<TextureHolder>& source, std::uint64_t width,
                                         std::uint64_t height) {
  TextureDesc desc;
  desc.width = std::max<std::uint64_t>(1, width);
  desc.height = std::max<std::uint64_t>(1, height);
  desc.pixel_format = gate_pixel_format;
  auto texture = desc.make(queue);
  PassKernel(queue, source, texture, Command::WAIT_UNTIL_COMPLETED, "").process();
  return texture;
}

// Crop fractions that remove exactly `n` texels of `size` (Crop floors fraction x size).
float texels(std::uint64_t n, std::uint64_t size) { return size == 0 ? 0.0f : (float(n) + 0.25f) / float(size); }

}  // namespace

overscans_cache::overscans_cache()
    : drop_watch_([this](const device::DroppedContext& dropped) {
        // Locals are destroyed in reverse order, so these vectors, declared before the lock, let
        // go of their textures once the mutex is free.
        std::vector<std::shared_ptr<OverscanSplit>> gates;
        std::vector<std::shared_ptr<PerfSplit>> perfs;
        std::vector<std::shared_ptr<TextureHolder>> decoded;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto queue = [](const auto& key) { return std::get<0>(key); };
        gates = device::take_dropped(gates_, dropped, queue);
        perfs = device::take_dropped(perfs_, dropped, queue);
        decoded = device::take_dropped(decoded_, dropped, [](const auto& key) { return key.first; });
        // Released after the lock.
      }) {}

void overscans_cache::set_bundle(const std::shared_ptr<OverscanBundleDefinition>& bundle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Compares pointers, not contents: setting the same bundle again keeps the prepared textures and
  // the last choices.
  if (bundle == bundle_) return;
  bundle_ = bundle;
  invalidate();
}

void overscans_cache::set_params(const states::Overscan& params) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The first call always gets past this test because params_ is still empty.
  if (params_ && *params_ == params) return;
  params_.emplace(params);
  invalidate();
}

const OverscanBundlePart* overscans_cache::perforation_part() const {
  if (!bundle_ || !params_) return nullptr;
  // With the strips off the negative strip is still prepared: the assembly draws it with
  // weight 0, so switching perforations off keeps the gate.
  const auto mode = params_->perforation_mode == states::Overscan::off ? states::Overscan::negative
                                                                        : params_->perforation_mode;
  return bundle_->find_perforation(mode);
}

// The counts also act as a guard: a nonzero count proves that bundle_, params_ and the chosen part
// exist, so next_gate and next_perf use them without further null checks.
void overscans_cache::rebuild_choices() {
  gate_count_ = 0;
  perf_count_ = 0;
  if (!bundle_ || !params_) return;
  if (const auto* gate = bundle_->find_gate(params_->gate_shape_id)) gate_count_ = gate->images.size();
  if (const auto* perf = perforation_part()) perf_count_ = perf->images.size();
}

void overscans_cache::invalidate() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  try {
    gates_.clear();
    perfs_.clear();
    decoded_.clear();
    // Forgetting the previous choices means that a static gate is drawn afresh after any change of
    // settings.
    previous_gate_.reset();
    previous_perf_.reset();
    rebuild_choices();
  } catch (const std::runtime_error& e) {
    log::error(true, "GateCache exception: %s", e.what());
  }
}

// Keeps the full-size decoded picture, so another output size needs only a resample. The mutex
// must already be held, as it is in both callers.
std::shared_ptr<TextureHolder> overscans_cache::decoded(void* command_queue,
                                                        const std::shared_ptr<const PatchImage>& image) {
  auto& slot = decoded_[{command_queue, image.get()}];
  if (slot) return slot;
  TextureInput input(command_queue, TextureDesc::rgba32f);
  if (Error e = input.load_from_image(image->png, image->png_length)) {
    log::error(true, "GateCache exception: %s", e.message().c_str());
    // Removes the empty slot created by the lookup above, so a failed picture is tried again next
    // time. The slot reference is dead from here on.
    decoded_.erase({command_queue, image.get()});
    return {};
  }
  slot = input.get_texture();
  return slot;
}

std::shared_ptr<OverscanSplit> overscans_cache::next_gate(void* command_queue, const TextureDesc& out, bool fit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (gate_count_ == 0 || out.width == 0 || out.height == 0) return {};
  // Both ends of the draw are included, hence the minus one. It is made even when a static gate
  // will ignore it.
  auto index = std::size_t(random::uniform_integer(constants::overscan_random_engine, 0, gate_count_ - 1));
  // Avoids showing the same gate twice running: with three gates, previous 2 and a drawn 2, the
  // next is 0. With a single gate the index stays 0.
  if (previous_gate_ && index == *previous_gate_) index = (*previous_gate_ + 1) % gate_count_;
  // A static gate keeps the first index drawn since the last invalidation.
  if (params_->static_gate) {
    if (previous_gate_)
      index = *previous_gate_;
    else
      previous_gate_ = index;
  } else {
    previous_gate_ = index;
  }

  // Flip, scale and gate shape are not in the key. That works because set_params clears the cache
  // when any parameter differs; a setting changed by another route would return stale gates.
  const key_type key{command_queue, index, out.width, out.height, fit};
  if (auto found = gates_.find(key); found != gates_.end()) return found->second;

  const auto* shape = bundle_->find_gate(params_->gate_shape_id);
  const auto image = shape->images[index];
  const auto source = decoded(command_queue, image);
  if (!source) return {};
  const auto& inner = bundle_->inner;
  std::uint64_t width, height;
  // Fitting matches the gate height to the output and keeps the gate's proportions. Otherwise the
  // width is the output width times the rescale factor: 1920 at 1.5 gives 2880, and the height
  // follows from the proportions.
  if (fit) {
    height = out.height;
    width = std::uint64_t(std::lround(inner.gate_width * float(out.height) / inner.gate_height));
  } else {
    TextureDesc window = out;
    window.width = std::uint64_t(inner.width);
    window.height = std::uint64_t(inner.height);
    width = std::uint64_t(std::lround(float(out.width) * bundle_->get_rescale(*params_, out, window)));
    height = std::uint64_t(std::lround(inner.gate_height * float(width) / inner.gate_width));
  }
  auto scaled = resampled(command_queue, source, width, height);
  // A flipped gate is mirrored left to right, its window with it.
  FrameBounds window = inner;
  if (params_->flip) {
    scaled = TextureHolder::Flip(scaled, flip_horizontal);
    // Mirrors the local copy of the window only. In a gate 1000 wide, a window at 100 with width
    // 600 moves to 300.
    window.x = inner.gate_width - inner.x - inner.width;
  }

  // Cut along the picture window, each part reaching `margin` into it so that the window's
  // rounded and rough edges stay with the parts.
  const float f = float(width) / inner.gate_width;
  const float margin = float(resources::gate_edge_margin) * f;
  auto at = [](float v, std::uint64_t size) {
    return std::uint64_t(std::clamp(std::lround(v), 0L, long(size)));
  };
  // The edges are worked out in resampled texels. For f = 2, a margin of 10 and a window from 100
  // to 700, the left part ends at 210 and the right part starts at 1390. Taking the maximum for
  // the far edge keeps opposite parts from overlapping when the window is narrower than two
  // margins.
  const std::uint64_t left_w = at(window.x * f + margin, width);
  const std::uint64_t right_x = std::max(left_w, at((window.x + window.width) * f - margin, width));
  const std::uint64_t bottom_h = at(window.y * f + margin, height);
  const std::uint64_t top_y = std::max(bottom_h, at((window.y + window.height) * f - margin, height));
  auto split = std::make_shared<OverscanSplit>();
  split->desc = scaled->get_desc();
  // The left and right parts take the full height, while bottom and top take only the columns
  // between them, so no texel is in two parts. The middle of the window belongs to none of them.
  split->left = TextureHolder::Crop(scaled, 0.0f, texels(width - left_w, width), 0.0f, 0.0f);
  split->right = TextureHolder::Crop(scaled, texels(right_x, width), 0.0f, 0.0f, 0.0f);
  split->bottom = TextureHolder::Crop(scaled, texels(left_w, width), texels(width - right_x, width), 0.0f,
                                      texels(height - bottom_h, height));
  split->top = TextureHolder::Crop(scaled, texels(left_w, width), texels(width - right_x, width),
                                   texels(top_y, height), 0.0f);
  // Stored only once complete, so an early return above leaves no entry behind.
  gates_[key] = split;
  return split;
}

// Works like next_gate but has no static choice, flip or cutting: the whole strip is one texture.
std::shared_ptr<PerfSplit> overscans_cache::next_perf(void* command_queue, const TextureDesc& out, bool fit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (perf_count_ == 0 || out.width == 0 || out.height == 0) return {};
  auto index = std::size_t(random::uniform_integer(constants::overscan_random_engine, 0, perf_count_ - 1));
  if (previous_perf_ && index == *previous_perf_) index = (*previous_perf_ + 1) % perf_count_;
  previous_perf_ = index;

  const key_type key{command_queue, index, out.width, out.height, fit};
  if (auto found = perfs_.find(key); found != perfs_.end()) return found->second;
  const auto image = perforation_part()->images[index];
  const auto source = decoded(command_queue, image);
  if (!source) return {};
  std::uint64_t width, height;
  // Proportions come from the image itself. Fitted to a height of 1080, a 200x4000 strip becomes
  // 54 wide; without fitting it takes the output width instead.
  if (fit) {
    height = out.height;
    width = std::uint64_t(std::lround(float(image->width) * float(out.height) / float(image->height)));
  } else {
    width = out.width;
    height = std::uint64_t(std::lround(float(image->height) * float(out.width) / float(image->width)));
  }
  auto split = std::make_shared<PerfSplit>();
  split->texture = resampled(command_queue, source, width, height);
  split->desc = split->texture->get_desc();
  perfs_[key] = split;
  return split;
}

}  // namespace morvanta
