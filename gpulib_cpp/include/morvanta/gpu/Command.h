#pragma once
// GPU objects bound to one command queue (a CUDA stream): Command, Function (one kernel of
// the CUDA module, launched with encoder arguments) and Kernel (a Function with a source and
// a destination texture).

#include "morvanta/gpu/CommandEncoder.h"
#include "morvanta/gpu/TextureHolder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

namespace cuda {
class Command;
class Function;
}  // namespace cuda

class Command : public std::enable_shared_from_this<Command> {
public:
    // What callers pass as `wait_until_completed`: launches do not wait.
    static constexpr bool WAIT_UNTIL_COMPLETED = false;
    // Pixel formats of the textures made by make_texture, by dimension.
    static inline TextureDesc::PixelFormat pixel_format_1d = TextureDesc::rgba32f;
    static inline TextureDesc::PixelFormat pixel_format_2d = TextureDesc::rgba32f;
    static inline TextureDesc::PixelFormat pixel_format_3d = TextureDesc::rgba32f;

    Command(void* command_queue, bool wait_until_completed);

    virtual void enable_wait_completed(bool enable);
    virtual bool get_wait_completed();
    // Has no effect.
    virtual void set_wait_completed(bool enable);
    virtual TextureInfo get_texture_info(TextureDesc::Type type) const;
    virtual ~Command();

    void* get_command_queue();
    const void* get_command_queue() const;

    // A new, uninitialised four-channel texture on this queue: 3D when depth > 1, else 1D
    // when height == 1, else 2D.
    std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height,
                                                std::size_t depth) const;

protected:
    const std::shared_ptr<cuda::Command>& platform_command() const { return command_; }

private:
    std::shared_ptr<cuda::Command> command_;
};

class Function : public Command {
public:
    struct ArgInfo {
        std::string name;
        std::string type;
        std::uint64_t size = 0;
    };

    using SizeBlock = std::function<CommandEncoder::Size(CommandEncoder&)>;
    using ArgsBlock = std::function<void(CommandEncoder&)>;

    // Loads the CUDA module (the installation's when library_path is empty) and looks the
    // kernel up; throws when either fails.
    Function(void* command_queue, const std::string& kernel_name, bool wait_until_completed,
             const std::string& library_path);
    ~Function() override;

    virtual std::size_t get_block_max_size() const;
    virtual CommandEncoder::ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                                         std::size_t depth) const;
    virtual CommandEncoder::ComputeSize ask_compute_size(const CommandEncoder::Size& size) const;
    virtual CommandEncoder::ComputeSize ask_compute_size(
        const std::shared_ptr<TextureHolder>& texture) const;

    // One launch: the block sets the arguments and returns the work size.
    void execute(const SizeBlock& block);
    // One launch with the given shape; an empty block launches nothing.
    void execute(const CommandEncoder::ComputeSize& shape, const ArgsBlock& block);

    const std::string& get_name() const;
    const std::string& get_library_path() const;
    const std::vector<ArgInfo>& get_arg_list() const;

private:
    std::shared_ptr<cuda::Function> function_;
};

class Kernel : public Function {
public:
    using SetupHandler = std::function<CommandEncoder::Size(CommandEncoder&)>;

    // Called by the base setup with the launch's encoder; its Size is not used.
    SetupHandler setup_handler;

    Kernel(void* command_queue, const std::string& kernel_name,
           const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
    ~Kernel() override;

    // One launch: source at 0 and destination at 1 (a destination alone goes to 0), own
    // arguments from setup; the work size is the destination's, else the source's, else
    // get_encoder_size.
    virtual void process();
    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination);
    virtual void setup(CommandEncoder& encoder);
    virtual std::shared_ptr<TextureHolder> get_source() const;
    virtual std::shared_ptr<TextureHolder> get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);
    virtual std::shared_ptr<ViewPortHolder> get_view_port() const;
    // The work size of a kernel with neither textures; the base throws.
    virtual CommandEncoder::Size get_encoder_size() const;

    void set_view_port(const std::shared_ptr<ViewPortHolder>& view_port);

private:
    struct Impl {
        std::shared_ptr<TextureHolder> source;
        std::shared_ptr<TextureHolder> destination;
        std::shared_ptr<ViewPortHolder> view_port;
    };
    std::shared_ptr<Impl> impl_;
};

}  // namespace morvanta
