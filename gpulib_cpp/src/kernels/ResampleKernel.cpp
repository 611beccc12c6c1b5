/*
 * Picks a GPU resampling function by mode and hands its name to the Kernel base, which does the
 * rest.
 */
#include "morvanta/gpu/kernels/ResampleKernel.h"

#include <stdexcept>

namespace morvanta {

namespace {

// Uses the mode's numeric value as an index into kernel_names(): 1 gives kernel_bicubic, while 4
// or -1 throws. It runs while the base class arguments are evaluated, so a bad mode throws before
// Kernel is constructed.
const std::string& name_of(ResampleKernel::Mode mode) {
    const auto& names = ResampleKernel::kernel_names();
    const auto index = static_cast<std::int64_t>(mode);
    if (index < 0 || index >= static_cast<std::int64_t>(names.size()))
        throw std::invalid_argument("ResampleKernel: no resampling kernel for mode " +
                                    std::to_string(index));
    return names[static_cast<std::size_t>(index)];
}

}  // namespace

// The order here must match the numeric values of Mode. A function-local static is built on first
// use, so the list is ready even for a kernel constructed during static initialisation.
const std::vector<std::string>& ResampleKernel::kernel_names() {
    static const std::vector<std::string> names{"kernel_bilinear", "kernel_bicubic",
                                                "kernel_smooth_bicubic", "kernel_box_average"};
    return names;
}

ResampleKernel::ResampleKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, Mode mode,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, name_of(mode), source, destination, wait_until_completed,
             library_path) {}

ResampleKernel::ResampleKernel(void* command_queue, Mode mode, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, name_of(mode), nullptr, nullptr, wait_until_completed, library_path) {}

ResampleKernel::~ResampleKernel() = default;

}  // namespace morvanta
