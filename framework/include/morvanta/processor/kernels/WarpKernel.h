#pragma once
// The four-corner perspective warp, and the matrix function the film-damage patches share.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/MemoryHolder.h"

namespace morvanta {

class WarpKernel : public Kernel {
 public:
  // How far each corner of the frame moves, in units of the frame (0 keeps it in place):
  // (0, 1) goes to (o0, 1 - o1), (1, 1) to (1 - o2, 1 - o3), (1, 0) to (1 - o4, o5) and
  // (0, 0) to (o6, o7).
  struct Options {
    float o0 = 0.0f, o1 = 0.0f, o2 = 0.0f, o3 = 0.0f, o4 = 0.0f, o5 = 0.0f, o6 = 0.0f, o7 = 0.0f;

    // The perspective transform of the unit square onto the moved corners (the identity
    // when use_options is false), transposed and copied row by row into out.
    void get_warp_matrix(float* out, bool use_options) const;
  };

  WarpKernel(void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
             const std::string& library_path);
  ~WarpKernel() override;

  void update(const Options& options);
  void process() override;
  using Kernel::process;

  const Options& get_options() const { return options_; }

 private:
  Options options_;
  std::shared_ptr<MemoryHolder> matrix_;
};

}  // namespace morvanta
