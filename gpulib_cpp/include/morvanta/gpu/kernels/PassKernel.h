#pragma once
// Copies its source texture into its destination ("kernel_morvanta_pass").

#include "morvanta/gpu/Command.h"

#include <memory>
#include <string>

namespace morvanta {

class PassKernel : public Kernel {
public:
    PassKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path);
    PassKernel(void* command_queue, bool wait_until_completed, const std::string& library_path);
    ~PassKernel() override;

protected:
    // For kernels built on the pass kernel that launch a kernel of their own name.
    PassKernel(void* command_queue, const std::string& kernel_name,
               const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path);
};

}  // namespace morvanta
