#pragma once
// The separable blur of the optical kernels: one kernel ("kernel_convolve2_line") run
// horizontally, then vertically, each tap pair read between two texels so that one
// interpolated read stands for two Gaussian taps. Radii beyond what 17 pairs can carry blur
// a copy reduced by a power of two and enlarge the result again.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/MemoryHolder.h"

namespace morvanta {

namespace math {

enum KernelWeightsType : std::int32_t {
  gaussian = 0,
  optical_flow = 1,
};

// The widest radius the fast blur takes, in pixels: beyond the largest texture side, so a wider
// one is a wrong setting, not a blur.
inline constexpr float largest_blur_radius = 16384.0f;

// Appends `count` pair weights and pair offsets (texels from the centre) for the blur of
// radius s; `sigma` is the Gaussian's. A type other than the two, or an s that is not a number
// from 0 to largest_blur_radius, throws std::invalid_argument.
void get_kernel_weights(KernelWeightsType type, float s, std::vector<float>& weights, std::vector<float>& offsets,
                        float& sigma, int& count);

// The full two-sided weights of the optical-flow kernel of radius s (s as above).
std::vector<float> get_separable_optical_flow(float s, float& sigma, int& size);

}  // namespace math

class FastBlur : public Kernel {
 public:
  struct Options {
    std::shared_ptr<MemoryHolder> weights;
    std::shared_ptr<MemoryHolder> offsets;
    int count = 0;
    float step = 1.0f;
  };

  static constexpr int max_radius = 17;

  FastBlur(void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
           const std::string& library_path);
  FastBlur(void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, float radius, math::KernelWeightsType type,
           bool wait_until_completed, const std::string& library_path);
  ~FastBlur() override;

  // Recomputes the reduction step and uploads the weights of the new radius. A radius that is
  // not a number from 0 to math::largest_blur_radius throws std::invalid_argument and leaves
  // the blur as it was (the constructors throw likewise).
  void set_radius(float radius);
  float get_radius() const { return radius_[0]; }
  const Options& get_options() const { return options_; }
  math::KernelWeightsType get_weights_type() const { return type_; }

  void process() override;
  using Kernel::process;
  void fast_process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    const Options& options);

 private:
  std::array<float, 4> radius_{0.0f, 0.0f, 0.0f, 0.0f};
  Options options_;
  math::KernelWeightsType type_;
};

}  // namespace morvanta
