#pragma once
// The CUDA side of a Function: the module is loaded and the kernel looked up once per
// context, and each launch runs between a push and a pop of the stream's context.

#include "morvanta/gpu/Command.h"
#include "platforms/cuda/Context.h"

#include <cuda.h>

#include <functional>
#include <string>
#include <vector>

namespace morvanta::cuda {

class Function {
public:
    using ShapeBlock = std::function<CommandEncoder::ComputeSize(morvanta::CommandEncoder&)>;

    // The command outlives the function (both belong to one morvanta::Function).
    Function(Command& command, const std::string& kernel_name, const std::string& library_path);

    // Unloads the modules of a context about to be destroyed and forgets its records.
    static void release_context(CUcontext context);

    void execute(const morvanta::Function::SizeBlock& block);
    void execute(const CommandEncoder::ComputeSize& shape,
                 const morvanta::Function::ArgsBlock& block);
    void execute_block(const ShapeBlock& block);

    CommandEncoder::ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                                 std::size_t depth) const;
    std::size_t get_block_max_size() const { return block_max_size_; }
    const std::string& get_name() const { return kernel_name_; }
    const std::string& get_library_path() const { return library_path_; }
    const std::vector<morvanta::Function::ArgInfo>& get_arg_info_list() const { return args_; }

    CUfunction get_kernel() const { return kernel_; }
    // The largest block the kernel can run (CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK), read
    // once per kernel with its lookup.
    std::size_t get_kernel_max_threads() const { return kernel_max_threads_; }
    const Command& get_command() const { return *command_; }

private:
    Command* command_;
    std::string kernel_name_;
    std::string library_path_;
    CUfunction kernel_ = nullptr;
    std::size_t kernel_max_threads_ = 0;
    std::vector<morvanta::Function::ArgInfo> args_;
    std::size_t block_max_size_ = 8;
};

}  // namespace morvanta::cuda
