/*
 * Blends an overlay texture onto a source, using an opacity and a mask, and writes the result to a
 * destination. The shorter constructors delegate to the longest one and pass null for the textures
 * they lack. process() picks the path: with an overlay the base class runs the blend kernel and
 * setup() supplies the arguments; without one, a PassKernel copies the source across. Each mask
 * change goes through set_mask(), so mask_ is not left null.
 */
#include "morvanta/gpu/kernels/BlendKernel.h"

#include "morvanta/gpu/kernels/PassKernel.h"

namespace morvanta {

namespace {

// The single texel has four 32-bit float channels, 16 bytes in all, so `white` must hold four
// floats to match the description.
std::shared_ptr<TextureHolder> default_mask(void* command_queue) {
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.depth = 1;
    desc.channels = 4;
    desc.pixel_format = TextureDesc::rgba32f;
    desc.type = TextureDesc::type_2d;
    desc.mem_flags = 1;
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return desc.make(command_queue, white);
}

}  // namespace

BlendKernel::BlendKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& overlay,
                         const std::shared_ptr<TextureHolder>& mask, float opacity, Mode mode,
                         ResampleKernel::Mode interpolation, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_blend", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      opacity_(opacity),
      mode_(mode),
      interpolation_(interpolation) {
    // Done in the body because set_mask() may need the queue, which the Kernel base has to hold
    // first.
    set_mask(mask);
}

BlendKernel::BlendKernel(void* command_queue, const std::shared_ptr<TextureHolder>& overlay,
                         const std::shared_ptr<TextureHolder>& mask, float opacity, Mode mode,
                         ResampleKernel::Mode interpolation, bool wait_until_completed,
                         const std::string& library_path)
    : BlendKernel(command_queue, nullptr, nullptr, overlay, mask, opacity, mode, interpolation,
                  wait_until_completed, library_path) {}

BlendKernel::BlendKernel(void* command_queue, const std::shared_ptr<TextureHolder>& overlay,
                         float opacity, Mode mode, ResampleKernel::Mode interpolation,
                         bool wait_until_completed, const std::string& library_path)
    : BlendKernel(command_queue, nullptr, nullptr, overlay, nullptr, opacity, mode, interpolation,
                  wait_until_completed, library_path) {}

BlendKernel::BlendKernel(void* command_queue, float opacity, Mode mode,
                         ResampleKernel::Mode interpolation, bool wait_until_completed,
                         const std::string& library_path)
    : BlendKernel(command_queue, nullptr, nullptr, nullptr, nullptr, opacity, mode, interpolation,
                  wait_until_completed, library_path) {}

BlendKernel::~BlendKernel() = default;

// Null brings back the white mask, and each such call makes a new 1x1 texture.
void BlendKernel::set_mask(const std::shared_ptr<TextureHolder>& mask) {
    mask_ = mask ? mask : default_mask(get_command_queue());
}

void BlendKernel::process() {
    if (overlay_) {
        Kernel::process();
        return;
    }
    // Without an overlay the blend kernel would run with its arguments missing: the result
    // is the source itself.
    const auto source = get_source();
    const auto destination = get_destination();
    // If both are the same holder the result is already in place, so there is nothing to copy.
    if (!source || !destination || source == destination) return;
    // Built on the first run without an overlay and reused after that; a kernel that always has an
    // overlay does not create it.
    if (!copy_)
        copy_ = std::make_shared<PassKernel>(get_command_queue(), get_wait_completed(),
                                             get_library_path());
    copy_->process(source, destination);
}

void BlendKernel::setup(CommandEncoder& encoder) {
    if (!overlay_) return;
    // Indexes 0 and 1 are not set here; the numbers from 2 up must agree with the kernel's
    // parameter list.
    encoder.set(overlay_, 2);
    encoder.set(true, 3);  // a mask is always bound: the default one stands in for none
    encoder.set(opacity_, 4);
    encoder.set(static_cast<int>(mode_), 5);
    encoder.set(static_cast<int>(interpolation_), 6);
    encoder.set(mask_, 7);
}

}  // namespace morvanta
