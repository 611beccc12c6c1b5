#pragma once
// One film-damage type (dust, hairs or scratches) drawn onto the frame: how many patches this
// frame, which images, where and how, launched in batches of at most six patches.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/gpu/kernels/PassKernel.h"
#include "morvanta/processor/kernels/PatchParams.h"
#include "morvanta/repositories/PatchRepository.h"
#include "morvanta/states/PatchState.h"

namespace morvanta {

class PatchKernel;

namespace impl {
struct PatchKernelImpl;
}

class PatchKernel : public PassKernel {
 public:
  struct Options {
    bool amount_jitter = false;
    bool freeze = false;
    std::shared_ptr<TextureHolder> mask;  // the overscan mask, or a 1x1 substitute
  };

  PatchKernel(void* command_queue, const states::PatchState& state, const std::shared_ptr<PatchBundle>& bundle,
              const Options& options, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
              const std::string& library_path);
  ~PatchKernel() override;

  void update(const states::PatchState& state);
  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;

  const std::shared_ptr<impl::PatchKernelImpl>& get_impl() const { return impl_; }

  // The most patches one damage type draws on a frame, whatever its amount says (the sliders
  // reach 128 x 1.5 = 192).
  static constexpr std::uint64_t max_patches_per_frame = 256;

  // The launch name for a batch of `count` patches (1 to 6).
  static std::string kernel_name(int count);

 private:
  std::shared_ptr<impl::PatchKernelImpl> impl_;
};

namespace impl {

struct PatchKernelImpl {
  states::PatchState state;
  const std::shared_ptr<PatchBundle>& bundle;  // the repository's; it outlives every kernel
  PatchKernel::Options options;
  std::vector<std::shared_ptr<TextureHolder>> patches;
  std::vector<std::shared_ptr<MemoryHolder>> param_buffers;
  std::shared_ptr<TextureHolder> blank_patch;
  int negative_left = 0;

  PatchKernelImpl(const states::PatchState& s, const std::shared_ptr<PatchBundle>& b, const PatchKernel::Options& o)
      : state(s), bundle(b), options(o) {}
  // floor(amount x factor), 0 to PatchKernel::max_patches_per_frame (0 when not a number): the
  // factor is 1 while frozen.
  std::uint64_t base_count() const;
};

class PatchNxKernel : public Kernel {
 public:
  PatchNxKernel(void* command_queue, const std::string& kernel_name, int first_index, int count,
                const std::shared_ptr<PatchKernelImpl>& impl, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                const std::string& library_path);
  ~PatchNxKernel() override;

  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;

  void patches_generator();
  patch_params_t process_patch_params();
  void update_params_from_viewport(patch_params_t& params);
  void process_nx(CommandEncoder& encoder);

  int get_first_index() const { return first_index_; }
  int get_count() const { return count_; }

 private:
  std::shared_ptr<PatchKernelImpl> impl_;
  int first_index_;
  int count_;
};

}  // namespace impl

// The engines the patches draw from: the generator engine (images and placement) and the
// count engine (count jitter), each MT19937-64 seeded at load from the system's random source.
namespace patch_random {
// Reseeds both engines and forgets the kept spare normal values, so that a render can be
// repeated exactly (tests, reproducible renders).
void seed(std::uint64_t patch_seed, std::uint64_t count_seed);
}  // namespace patch_random

// The 3x3 perspective matrix that maps the unit square's corners (0,1), (1,1), (1,0), (0,0)
// onto (o0, 1-o1), (1-o2, 1-o3), (1-o4, o5), (o6, o7), transposed and copied row by row (so
// column-major); the identity when use_options is false.
void patch_warp_matrix(const float (&options)[8], bool use_options, float (&out)[9]);

}  // namespace morvanta
