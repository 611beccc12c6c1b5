/*
 * Sets up a kernel that runs one named GPU function from a source texture to a destination, by
 * default kernel_morvanta_pass, and leaves the execution to the Kernel base.
 */
#include "morvanta/gpu/kernels/PassKernel.h"

namespace morvanta {

namespace {
const std::string pass_kernel_name = "kernel_morvanta_pass";
}

PassKernel::PassKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination,
                       bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, pass_kernel_name, source, destination, wait_until_completed,
             library_path) {}

PassKernel::PassKernel(void* command_queue, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, pass_kernel_name, nullptr, nullptr, wait_until_completed,
             library_path) {}

// For callers that bring their own function name, which goes to Kernel in place of
// pass_kernel_name; the textures are handled as in the first constructor.
PassKernel::PassKernel(void* command_queue, const std::string& kernel_name,
                       const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination,
                       bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed,
             library_path) {}

PassKernel::~PassKernel() = default;

}  // namespace morvanta
