/*
 * Keeps the blend's inputs as members between runs, so one kernel object can be reused with a new
 * overlay, mask or opacity. The inline setters only store their value and launch nothing; a change
 * can therefore matter only to work started afterwards. Overlay and mask are held by shared
 * pointer, which keeps both textures alive as long as the kernel holds them.
 */
#pragma once
// Blends an overlay texture over the source by opacity and mode, weighted by a mask
// ("kernel_blend"). Without an overlay it copies the source into the destination.

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/kernels/ResampleKernel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

class PassKernel;

class BlendKernel : public Kernel {
public:
    enum Mode : std::int32_t {
        normal = 0,
    };

    // All four textures have the same pointer type, so swapping two of them still compiles; the
    // order is source, destination, overlay, mask.
    BlendKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination,
                const std::shared_ptr<TextureHolder>& overlay,
                const std::shared_ptr<TextureHolder>& mask, float opacity, Mode mode,
                ResampleKernel::Mode interpolation, bool wait_until_completed,
                const std::string& library_path);
    BlendKernel(void* command_queue, const std::shared_ptr<TextureHolder>& overlay,
                const std::shared_ptr<TextureHolder>& mask, float opacity, Mode mode,
                ResampleKernel::Mode interpolation, bool wait_until_completed,
                const std::string& library_path);
    BlendKernel(void* command_queue, const std::shared_ptr<TextureHolder>& overlay, float opacity,
                Mode mode, ResampleKernel::Mode interpolation, bool wait_until_completed,
                const std::string& library_path);
    BlendKernel(void* command_queue, float opacity, Mode mode, ResampleKernel::Mode interpolation,
                bool wait_until_completed, const std::string& library_path);
    ~BlendKernel() override;

    // Overriding one overload hides the inherited ones, hence the using-declaration that follows.
    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

    // Stored as given, with no clamping here.
    void set_opacity(float opacity) { opacity_ = opacity; }
    void set_mode(Mode mode) { mode_ = mode; }
    void set_interpolation(ResampleKernel::Mode interpolation) { interpolation_ = interpolation; }
    // Unlike the mask, an empty overlay is kept as it is, since that state selects the plain copy.
    void set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }
    // An empty mask is replaced by a new 1x1 white mask.
    void set_mask(const std::shared_ptr<TextureHolder>& mask);

    // The reference follows later set_overlay calls; copy the pointer to keep the current texture.
    const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }
    const std::shared_ptr<TextureHolder>& get_mask() const { return mask_; }

private:
    std::shared_ptr<TextureHolder> overlay_;
    std::shared_ptr<TextureHolder> mask_;
    float opacity_;
    Mode mode_;
    ResampleKernel::Mode interpolation_;
    std::shared_ptr<PassKernel> copy_;
};

}  // namespace morvanta
