#pragma once
// Separable morphology: per iteration a horizontal pass into a temporary texture and a
// vertical pass into the destination. It never reads the texture it writes, so it may run
// with the source as its destination.

#include "morvanta/gpu/Command.h"

#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

class MorphKernel : public Kernel {
public:
    MorphKernel(void* command_queue, const std::string& kernel_name,
                const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                std::uint64_t iterations, bool wait_until_completed,
                const std::string& library_path);
    ~MorphKernel() override;

    void process() override;
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    void set_size(std::uint64_t size) { size_ = size; }
    void set_iterations(std::uint64_t iterations) { iterations_ = iterations; }
    std::uint64_t get_size() const { return size_; }
    std::uint64_t get_iterations() const { return iterations_; }

private:
    std::uint64_t size_;
    std::uint64_t iterations_;
};

// Maximum filter of `size` texels along each axis ("kernel_dilate").
class DilateKernel : public MorphKernel {
public:
    DilateKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                 std::uint64_t iterations, bool wait_until_completed,
                 const std::string& library_path);
    DilateKernel(void* command_queue, std::uint64_t size, std::uint64_t iterations,
                 bool wait_until_completed, const std::string& library_path);
    ~DilateKernel() override;
};

// Minimum filter of `size` texels along each axis ("kernel_erode").
class ErodeKernel : public MorphKernel {
public:
    ErodeKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                std::uint64_t iterations, bool wait_until_completed,
                const std::string& library_path);
    ErodeKernel(void* command_queue, std::uint64_t size, std::uint64_t iterations,
                bool wait_until_completed, const std::string& library_path);
    ~ErodeKernel() override;
};

}  // namespace morvanta
