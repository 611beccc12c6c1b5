#pragma once
// Fills the destination from the source, resampled to the destination's size.

#include "morvanta/gpu/Command.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

class ResampleKernel : public Kernel {
public:
    enum Mode : std::int32_t {
        bilinear = 0,
        bicubic = 1,
        smooth_bicubic = 2,
        box_average = 3,
    };

    // The kernel name of each mode, indexed by Mode.
    static const std::vector<std::string>& kernel_names();

    // A mode outside 0-3 names no kernel: std::invalid_argument.
    ResampleKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, Mode mode,
                   bool wait_until_completed, const std::string& library_path);
    ResampleKernel(void* command_queue, Mode mode, bool wait_until_completed,
                   const std::string& library_path);
    ~ResampleKernel() override;
};

}  // namespace morvanta
