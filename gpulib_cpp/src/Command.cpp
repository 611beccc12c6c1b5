/*
 * Forwards GPU work to the CUDA platform objects in three layers. The lowest owns the platform
 * command for a queue and makes textures on that queue, the next ties a named kernel from a
 * library to that command, and the top one keeps a source and a destination texture. A run of the
 * top layer hands execute a callback that binds the textures, lets setup add the remaining
 * arguments and returns the size to launch. The textures stay in the kernel between runs, so a
 * later process uses them again until they are replaced.
 */
#include "morvanta/gpu/Command.h"

#include "platforms/cuda/Context.h"
#include "platforms/cuda/Function.h"

#include <stdexcept>

namespace morvanta {

// ---- Command ----

Command::Command(void* command_queue, bool wait_until_completed)
    : command_(std::make_shared<cuda::Command>(command_queue, wait_until_completed)) {}

Command::~Command() = default;

void Command::enable_wait_completed(bool enable) { command_->set_wait_completed(enable); }
bool Command::get_wait_completed() { return command_->get_wait_completed(); }
void Command::set_wait_completed(bool) {}

TextureInfo Command::get_texture_info(TextureDesc::Type type) const {
    return command_->get_texture_info(type);
}

void* Command::get_command_queue() { return command_->get_cu_command_queue(); }
const void* Command::get_command_queue() const { return command_->get_cu_command_queue(); }

// Depth alone picks the kind of texture: 33 x 33 x 33 becomes 3D, while 1920 x 1 with a depth of 1
// or 0 is 2D. The two kinds take separate pixel formats.
std::shared_ptr<TextureHolder> Command::make_texture(std::size_t width, std::size_t height,
                                                     std::size_t depth) const {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.channels = 4;
    // A picture one texel high or wide is still a picture: the kernels that read it take a
    // 2D record. One-dimensional tables are made as such by their own owners.
    if (depth > 1) {
        desc.type = TextureDesc::type_3d;
        desc.pixel_format = pixel_format_3d;
    } else {
        desc.type = TextureDesc::type_2d;
        desc.pixel_format = pixel_format_2d;
    }
    desc.mem_flags = 1;
    return TextureHolder::Make(command_->get_cu_command_queue(), desc, nullptr, false);
}

// ---- Function ----

Function::Function(void* command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      function_(std::make_shared<cuda::Function>(*platform_command(), kernel_name, library_path)) {}

Function::~Function() = default;

std::size_t Function::get_block_max_size() const { return function_->get_block_max_size(); }

CommandEncoder::ComputeSize Function::ask_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
    return function_->ask_compute_size(width, height, depth);
}

CommandEncoder::ComputeSize Function::ask_compute_size(const CommandEncoder::Size& size) const {
    return ask_compute_size(size.width, size.height, size.depth);
}

// Reads the size from the texture's descriptor, so the texture must not be null.
CommandEncoder::ComputeSize Function::ask_compute_size(
    const std::shared_ptr<TextureHolder>& texture) const {
    const TextureDesc desc = texture->get_desc();
    return ask_compute_size(desc.width, desc.height, desc.depth);
}

void Function::execute(const SizeBlock& block) { function_->execute(block); }

// The caller fixes the shape here, whereas the other form learns the size from what its block
// returns.
void Function::execute(const CommandEncoder::ComputeSize& shape, const ArgsBlock& block) {
    function_->execute(shape, block);
}

const std::string& Function::get_name() const { return function_->get_name(); }
const std::string& Function::get_library_path() const { return function_->get_library_path(); }
const std::vector<Function::ArgInfo>& Function::get_arg_list() const {
    return function_->get_arg_info_list();
}

// ---- Kernel ----

Kernel::Kernel(void* command_queue, const std::string& kernel_name,
               const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      impl_(std::make_shared<Impl>()) {
    // Either texture may be null; process then leaves out its binding.
    impl_->source = source;
    impl_->destination = destination;
}

Kernel::~Kernel() = default;

void Kernel::process() {
    execute([this](CommandEncoder& encoder) -> CommandEncoder::Size {
        if (impl_->source) encoder.set(impl_->source, 0);
        // The destination follows the source at index 1, or moves to 0 when there is no source.
        // Arguments added by setup therefore come after two, one or no textures, and their indices
        // must allow for that.
        if (impl_->destination) encoder.set(impl_->destination, impl_->source ? 1 : 0);
        setup(encoder);
        // Read after setup, which may have replaced the textures.
        if (const auto& d = impl_->destination) return {d->get_width(), d->get_height(), d->get_depth()};
        // The destination decides when both exist: scaling 3840 x 2160 to 1920 x 1080 runs over
        // 1920 x 1080. The source counts only without a destination.
        if (const auto& s = impl_->source) return {s->get_width(), s->get_height(), s->get_depth()};
        return get_encoder_size();
    });
}

// Goes through set_destination, which derived kernels override, so they can react to the new
// texture before the run starts.
void Kernel::process(const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

// An override replaces this body, so setup_handler then runs only if the override calls it. An
// empty handler adds no arguments.
void Kernel::setup(CommandEncoder& encoder) {
    if (setup_handler) setup_handler(encoder);
}

std::shared_ptr<TextureHolder> Kernel::get_source() const { return impl_->source; }
std::shared_ptr<TextureHolder> Kernel::get_destination() const { return impl_->destination; }
void Kernel::set_source(const std::shared_ptr<TextureHolder>& source) { impl_->source = source; }
void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    impl_->destination = destination;
}
std::shared_ptr<ViewPortHolder> Kernel::get_view_port() const { return impl_->view_port; }
void Kernel::set_view_port(const std::shared_ptr<ViewPortHolder>& view_port) {
    impl_->view_port = view_port;
}

// Reached from process only when both textures are null; a kernel run that way has to override
// this, or the run ends in the exception.
CommandEncoder::Size Kernel::get_encoder_size() const {
    throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_name());
}

}  // namespace morvanta
