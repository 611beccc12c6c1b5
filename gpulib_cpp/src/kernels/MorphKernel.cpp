/*
 * Applies a separable neighbourhood filter to a texture a set number of times, each time as a pass
 * with step (1, 0) into a temporary and a pass with step (0, 1) into the destination. The base
 * class holds the source and destination, and process() does nothing until both are set.
 * DilateKernel and ErodeKernel run this same loop and differ only in the kernel function name they
 * hand up. The temporary is made for one process() call, but its release is tied to the command
 * queue.
 */
#include "morvanta/gpu/kernels/MorphKernel.h"

#include "morvanta/gpu/QueueReleases.h"

namespace morvanta {

MorphKernel::MorphKernel(void* command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                         std::uint64_t iterations, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      size_(size),
      iterations_(iterations) {}

MorphKernel::~MorphKernel() = default;

void MorphKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    Kernel::set_destination(destination);
}

void MorphKernel::process(const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

void MorphKernel::process() {
    const auto source = get_source();
    const auto destination = get_destination();
    // Zero iterations write nothing, not even a copy of the source, so the destination keeps what
    // it held.
    if (!source || !destination || iterations_ == 0) return;

    // The temporary takes the destination's dimensions, so both passes cover the same grid, but
    // its format is rgba16f whatever the destination's is.
    TextureDesc desc = destination->get_desc();
    desc.pixel_format = TextureDesc::rgba16f;
    desc.mem_flags = 8;
    const auto temporary = TextureHolder::Make(get_command_queue(), desc, nullptr, false);

    const int size = static_cast<int>(size_);
    auto work_of = [](const std::shared_ptr<TextureHolder>& t) {
        return CommandEncoder::Size{t->get_width(), t->get_height(), t->get_depth()};
    };
    auto current = source;
    // With iterations_ at 3 this issues six passes: source to temporary, temporary to destination,
    // then twice destination to temporary and back. No pass reads the texture it writes, since the
    // temporary is on one side of each.
    for (std::uint64_t i = 0; i < iterations_; ++i) {
        execute([&](CommandEncoder& encoder) {
            encoder.set(current, 0);
            encoder.set(temporary, 1);
            encoder.set(size, 2);
            encoder.set(math::int2{1, 0}, 3);
            return work_of(temporary);
        });
        execute([&](CommandEncoder& encoder) {
            encoder.set(temporary, 0);
            encoder.set(destination, 1);
            encoder.set(size, 2);
            encoder.set(math::int2{0, 1}, 3);
            return work_of(destination);
        });
        // From the second iteration on, the input is the previous result, so the effect
        // accumulates; source is read only once.
        current = destination;
    }
    // The passes may still be queued: the temporary goes once the stream has passed them.
    release_after_queued_work(get_command_queue(), {temporary});
}

DilateKernel::DilateKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                           std::uint64_t iterations, bool wait_until_completed,
                           const std::string& library_path)
    : MorphKernel(command_queue, "kernel_dilate", source, destination, size, iterations,
                  wait_until_completed, library_path) {}

// Leaves both textures null, so set them, or call process(source, destination), before expecting
// any output.
DilateKernel::DilateKernel(void* command_queue, std::uint64_t size, std::uint64_t iterations,
                           bool wait_until_completed, const std::string& library_path)
    : DilateKernel(command_queue, nullptr, nullptr, size, iterations, wait_until_completed,
                   library_path) {}

DilateKernel::~DilateKernel() = default;

ErodeKernel::ErodeKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                         std::uint64_t iterations, bool wait_until_completed,
                         const std::string& library_path)
    : MorphKernel(command_queue, "kernel_erode", source, destination, size, iterations,
                  wait_until_completed, library_path) {}

ErodeKernel::ErodeKernel(void* command_queue, std::uint64_t size, std::uint64_t iterations,
                         bool wait_until_completed, const std::string& library_path)
    : ErodeKernel(command_queue, nullptr, nullptr, size, iterations, wait_until_completed,
                  library_path) {}

ErodeKernel::~ErodeKernel() = default;

}  // namespace morvanta
