#pragma once
// The process-wide cache of prepared film gates and perforation strips: which variant of the
// current gate shape and strip is shown next (drawn from the overscan random engine), and the
// textures made for it, scaled for the frame and cut into the parts the assembly kernel draws.
#include <morvanta/gpu/ContextDrop.h>
#include <morvanta/gpu/TextureHolder.h>
#include <morvanta/repositories/OverscanRepository.h>
#include <morvanta/states/Overscan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace morvanta {

// A prepared gate: its description, then the left and right side strips and the top and
// bottom bands of the middle column (top = the rows at the top of the picture).
struct OverscanSplit {
  TextureDesc desc;
  std::shared_ptr<TextureHolder> left;
  std::shared_ptr<TextureHolder> right;
  std::shared_ptr<TextureHolder> top;
  std::shared_ptr<TextureHolder> bottom;
};

// A prepared perforation strip.
struct PerfSplit {
  std::shared_ptr<TextureHolder> texture;
  TextureDesc desc;
};

class overscans_cache {
 public:
  overscans_cache();

  // Each invalidates the cache only when the definition or the state differs from the held one.
  void set_bundle(const std::shared_ptr<OverscanBundleDefinition>& bundle);
  void set_params(const states::Overscan& params);

  // The next gate for a picture of `out`'s size: scaled to its width times the state's
  // rescale (fit false) or to its height (fit true). Empty without a gate to give.
  std::shared_ptr<OverscanSplit> next_gate(void* command_queue, const TextureDesc& out, bool fit);
  // The next perforation strip of the state's mode, scaled to `out`'s height (fit true) or
  // width (fit false). Empty without a strip to give.
  std::shared_ptr<PerfSplit> next_perf(void* command_queue, const TextureDesc& out, bool fit);

  // Drops every prepared texture and restarts the choice of variants. Renders that still hold
  // a gate or strip keep its textures alive.
  void invalidate();

 private:
  void rebuild_choices();
  const OverscanBundlePart* perforation_part() const;
  std::shared_ptr<TextureHolder> decoded(void* command_queue, const std::shared_ptr<const PatchImage>& image);

  std::recursive_mutex mutex_;
  std::shared_ptr<OverscanBundleDefinition> bundle_;
  std::optional<states::Overscan> params_;
  std::size_t gate_count_ = 0;
  std::size_t perf_count_ = 0;
  std::optional<std::size_t> previous_gate_;
  std::optional<std::size_t> previous_perf_;
  using key_type = std::tuple<void*, std::size_t, std::uint64_t, std::uint64_t, bool>;
  std::map<key_type, std::shared_ptr<OverscanSplit>> gates_;
  std::map<key_type, std::shared_ptr<PerfSplit>> perfs_;
  std::map<std::pair<void*, const PatchImage*>, std::shared_ptr<TextureHolder>> decoded_;
  // What is prepared on the queues of a context the device cache drops goes with it.
  device::DropWatch drop_watch_;
};

}  // namespace morvanta
