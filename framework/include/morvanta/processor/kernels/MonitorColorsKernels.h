#pragma once
// The monitoring overlays of the output chain: false colours in 16 exposure zones with their
// legend, and the clipping indication.
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/gpu/overlays/Overlay.h"

namespace morvanta {

class FalseColorsKernel : public OverlayKernel {
 public:
  struct Options {
    bool scale_enabled = true;
  };

  FalseColorsKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
  FalseColorsKernel(void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
  ~FalseColorsKernel() override;

  void update_options(const Options& options);
  const Options& get_options() const { return options_; }

  // Points every pass at the destination and picks the legend images for its size.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  using OverlayKernel::process;

 private:
  std::shared_ptr<MemoryHolder> color_table_;
  int color_count_ = 0;
  std::shared_ptr<Kernel> false_color_pass_;
  std::shared_ptr<OverlayKernel> scale_pass_;
  Options options_;
  // The legend images of the destination's size, from the process-wide caches.
  std::shared_ptr<TextureHolder> gradient_;
  std::shared_ptr<TextureHolder> scale_;
};

class ClippingColorsKernel : public Kernel {
 public:
  struct Options {
    float low = 0.0f;
    float high = 1.0f;
  };

  ClippingColorsKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
  ClippingColorsKernel(void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
  ~ClippingColorsKernel() override;

  void update_options(const Options& options);
  const Options& get_options() const { return options_; }
  void setup(CommandEncoder& encoder) override;

 private:
  Options options_;
};

}  // namespace morvanta
