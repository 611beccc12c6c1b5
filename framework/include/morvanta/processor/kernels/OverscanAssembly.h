#pragma once
// The overscan kernel's helpers: the picture's shift and zoom ("kernel_transformation"), the
// assembler that turns a film format's prepared gate and perforation strips into a gate layer,
// and the kernel that draws that layer and its mask ("kernel_morvanta_overscan").
#include <cstddef>
#include <memory>
#include <string>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/repositories/OverscanRepository.h"
#include "morvanta/states/Geometry.h"
#include "morvanta/states/Overscan.h"

namespace morvanta {

// Sets every texel of the texture to the value.
void clear_texture(const std::shared_ptr<TextureHolder>& texture, float r, float g, float b, float a);

class TransformKernel : public Kernel {
 public:
  TransformKernel(void* command_queue, const states::Translate& translate, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED, const std::string& library_path = "");

  void update(const states::Translate& translate) { translate_ = translate; }
  const states::Translate& get_translate() const { return translate_; }
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
  // Renders into a temporary and copies it to the destination, so source and destination
  // may be one texture.
  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;

 private:
  states::Translate translate_;
};

// 17 floats copied to the device as they are; only four have a meaning on the host.
struct OverscanAssembleOptions {
  float unnamed0[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  float perforation_b_x = 0.0f;  // left edge of strip B, as a fraction of the gate's width
  float unnamed1 = 0.0f;
  float perforation_a = 1.0f;  // weight of strip A (left)
  float perforation_b = 1.0f;  // weight of strip B (right)
  float exposure = 0.0f;       // stops, with the format's bias
  float unnamed2 = 0.0f;
  float unnamed3 = 1.0f;

  static const OverscanAssembleOptions default_options;
};

class OverscanAssembleKernel : public Kernel {
 public:
  using Options = OverscanAssembleOptions;

  OverscanAssembleKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& gate_left,
                         const std::shared_ptr<TextureHolder>& gate_right,
                         const std::shared_ptr<TextureHolder>& gate_top,
                         const std::shared_ptr<TextureHolder>& gate_bottom,
                         const std::shared_ptr<TextureHolder>& perforation_a,
                         const std::shared_ptr<TextureHolder>& perforation_b, Options options,
                         bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED,
                         const std::string& library_path = "");

  void process() override;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void setup(CommandEncoder& encoder) override;

  const Options& get_options() const { return options_; }
  const std::shared_ptr<TextureHolder>& get_mask() const { return mask_; }

 private:
  Options options_;
  std::shared_ptr<TextureHolder> gate_left_, gate_right_, gate_top_, gate_bottom_;
  std::shared_ptr<TextureHolder> perforation_a_, perforation_b_;
  std::shared_ptr<TextureHolder> mask_;
  std::shared_ptr<MemoryHolder> options_buffer_;
};

static_assert(sizeof(OverscanAssembleKernel::Options) == 68);
static_assert(offsetof(OverscanAssembleKernel::Options, perforation_b_x) == 40 &&
              offsetof(OverscanAssembleKernel::Options, perforation_a) == 48 &&
              offsetof(OverscanAssembleKernel::Options, perforation_b) == 52 &&
              offsetof(OverscanAssembleKernel::Options, exposure) == 56 &&
              offsetof(OverscanAssembleKernel::Options, unnamed3) == 64);

class OverscanAssembler {
 public:
  struct Options {
    states::Overscan overscan;
  };
  struct GateLayer {
    std::shared_ptr<TextureHolder> texture;
    std::shared_ptr<TextureHolder> mask;
  };

  OverscanAssembler(const std::shared_ptr<TextureHolder>& target,
                    const std::shared_ptr<OverscanBundleDefinition>& bundle, Options options);

  // The gate layer for the target, or empty when the caches give no gate or strip.
  std::shared_ptr<GateLayer> get_texture() const;
  // The options the last get_texture launched the assembly with.
  const OverscanAssembleKernel::Options& get_last_options() const { return last_options_; }

 private:
  std::shared_ptr<TextureHolder> target_;
  std::shared_ptr<OverscanBundleDefinition> bundle_;
  Options options_;
  mutable OverscanAssembleKernel::Options last_options_;
};

}  // namespace morvanta
