#pragma once
// The two overlays of the overscan kernel: an overlay texture centred over the source
// ("kernel_morvanta_overscan_overlay"), and an overlay placed at a pixel origin inside the
// destination ("kernel_morvanta_viewport_overlay").
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/math/Types.h"

namespace morvanta {

struct OverscanOverlayOptions {
  float level = 1.0f;
  bool option_a = false;
  bool option_b = false;
};

class OverscanOverlayKernel : public Kernel {
 public:
  using Options = OverscanOverlayOptions;

  explicit OverscanOverlayKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source = nullptr,
                                 const std::shared_ptr<TextureHolder>& destination = nullptr,
                                 const std::shared_ptr<TextureHolder>& overlay = nullptr, Options options = {},
                                 bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED,
                                 const std::string& library_path = "");

  void set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }
  const math::float2& get_offset() const { return offset_; }
  void setup(CommandEncoder& encoder) override;

 private:
  // Centres the overlay on the destination; without either the offset stays.
  void resize_overlay();

  std::shared_ptr<TextureHolder> overlay_;
  Options options_;
  math::float2 offset_;
};

class ViewportOverlayKernel : public Kernel {
 public:
  ViewportOverlayKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination,
                        const std::shared_ptr<TextureHolder>& overlay, const math::float2& origin,
                        bool wait_until_completed, const std::string& library_path);

  void setup(CommandEncoder& encoder) override;

 private:
  std::shared_ptr<TextureHolder> overlay_;
  math::float2 origin_;
};

}  // namespace morvanta
