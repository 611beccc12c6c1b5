/*
 * Splits a texture into up to four separate channel buffers and merges such buffers back into a
 * texture. A ChannelsDesc gives the full size and a scale per channel; impl::ChannelsHolder turns
 * it into one buffer per enabled channel. ChannelsInput creates the holder when it first processes
 * and fills it, and ChannelsOutput reads a holder passed to it, so the split has to run before the
 * merge. Both run one kernel pass per channel and skip null planes. A change of source size or
 * scale makes ChannelsInput drop its holder, after which the merge needs the new one through
 * set_channels().
 */
#include "morvanta/gpu/kernels/Channels.h"

#include <cmath>
#include <stdexcept>

namespace morvanta {

namespace {

const std::string split_kernel_name = "image_to_one_channel";
const std::string merge_kernel_name = "one_channel_to_image";

// Throws before the index is cast to std::size_t, where -1 would otherwise become a huge position.
// Valid values pass through, so the call can sit inside a subscript.
int checked(int channel) {
    if (channel < 0 || channel > 3)
        throw std::out_of_range("channel index " + std::to_string(channel) + " is outside 0-3");
    return channel;
}

// Rounds down to whole samples: 1921 at 0.5 is 960.5 and gives 960, while 1 at 0.5 gives 0, which
// later means no buffer for that plane.
std::uint64_t scaled(std::uint64_t size, float factor) {
    const float v = std::floor(static_cast<float>(size) * factor);
    return v > 0.0f ? static_cast<std::uint64_t>(v) : 0;  // negative and NaN give 0
}

// Off flags travel as an unsigned 0, so the kernel's flag parameter always has one type.
unsigned int flag_of(const ChannelsDesc::Transform& t, int n, bool on) {
    return on ? t.channel_flags[static_cast<std::size_t>(n)] : 0u;
}

}  // namespace

// Mixes the size with all four scales, channel n weighted by 2^n so that swapping two different
// scales usually changes the sum. With every scale at 1 a term is 10000 + 100 = 10100, and the
// four add 15 * 10100 = 151500. Different descriptions can still share a hash.
std::uint64_t ChannelsDesc::get_hash() const {
    std::uint64_t hash = width * 1000000000ull + height * 10000000ull;
    for (int n = 0; n < 4; ++n) {
        const float t = scale[n].x * 10000.0f + scale[n].y * 100.0f;
        // Converting a negative or NaN float to an unsigned integer is undefined, so such terms
        // count as 0.
        const std::uint64_t term = t > 0.0f ? static_cast<std::uint64_t>(t) : 0;
        hash += (std::uint64_t{1} << n) * term;
    }
    return hash;
}

std::uint64_t ChannelsDesc::plane_width(int n) const { return scaled(width, scale[checked(n)].x); }
std::uint64_t ChannelsDesc::plane_height(int n) const {
    return scaled(height, scale[checked(n)].y);
}

std::shared_ptr<ChannelsHolder> ChannelsDesc::make(void* command_queue, const Mask& mask) const {
    return ChannelsHolder::Make(command_queue, *this, mask);
}

std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(void* command_queue, const ChannelsDesc& desc,
                                                     const ChannelsDesc::Mask& mask) {
    return std::make_shared<impl::ChannelsHolder>(command_queue, desc, mask);
}

// The scales stay at the defaults of ChannelsDesc.
std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(void* command_queue, std::uint64_t width,
                                                     std::uint64_t height,
                                                     const ChannelsDesc::Mask& mask) {
    ChannelsDesc desc;
    desc.width = width;
    desc.height = height;
    return Make(command_queue, desc, mask);
}

namespace impl {

ChannelsHolder::ChannelsHolder(void* command_queue, const ChannelsDesc& d,
                               const ChannelsDesc::Mask& mask)
    : Command(command_queue, Command::WAIT_UNTIL_COMPLETED),
      desc(d),
      item(std::make_shared<ChannelItem>()),
      descs(std::make_shared<std::array<ChannelsDesc, 4>>()) {
    // The item is shared state: the mask, the buffers and the hash of the full-size description
    // travel together.
    item->mask = mask;
    item->channels = std::make_shared<std::array<std::shared_ptr<MemoryHolder>, 4>>();
    item->hash = desc.get_hash();
    for (int n = 0; n < 4; ++n) {
        auto& plane = (*descs)[static_cast<std::size_t>(n)];
        // Copies the whole description, then replaces the size with the scaled one. The size is
        // computed from `desc`, not from `plane`, because `plane` keeps the scale and would apply
        // it to an already reduced width.
        plane = desc;
        plane.width = desc.plane_width(n);
        plane.height = desc.plane_height(n);
        // Four bytes per sample: a 10x6 image at scale 0.5 gives a 5x3 plane and 60 bytes.
        const std::uint64_t bytes = plane.width * plane.height * 4;
        // A masked-out or empty channel keeps a null pointer, which both process() loops take as
        // "skip". Its size in `descs` is still filled in.
        if (bytes == 0 || !mask[static_cast<std::size_t>(n)]) continue;
        (*item->channels)[static_cast<std::size_t>(n)] = MemoryHolder::Make(
            get_command_queue(), nullptr, bytes, static_cast<MemoryDesc::MemFlags>(8));
    }
}

std::uint64_t ChannelsHolder::get_width(int channel) const {
    return (*descs)[static_cast<std::size_t>(checked(channel))].width;
}
std::uint64_t ChannelsHolder::get_height(int channel) const {
    return (*descs)[static_cast<std::size_t>(checked(channel))].height;
}
// This is the factor asked for; get_width() and get_height() give the plane's size after rounding
// down.
ChannelsDesc::Scale ChannelsHolder::get_scale(int channel) const {
    return desc.scale[static_cast<std::size_t>(checked(channel))];
}
ChannelsDesc ChannelsHolder::get_desc() const { return desc; }
// Gives a reference to the stored pointer, so the caller can replace the buffer. It may be null
// for a channel that has no plane.
std::shared_ptr<MemoryHolder>& ChannelsHolder::at(int channel) {
    return (*item->channels)[static_cast<std::size_t>(checked(channel))];
}
const std::shared_ptr<MemoryHolder>& ChannelsHolder::at(int channel) const {
    return (*item->channels)[static_cast<std::size_t>(checked(channel))];
}
std::size_t ChannelsHolder::size() const { return 4; }

}  // namespace impl

// ---- split

ChannelsInput::ChannelsInput(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const ChannelsDesc::Transform& transform, ChannelsDesc::Scales scales,
                             const ChannelsDesc::Mask& mask, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, split_kernel_name, source, nullptr, wait_until_completed,
             library_path),
      impl_(std::make_shared<impl::ChannelsInputImpl>()) {
    // Without a source the size is 0 until set_source() supplies one; no buffers are made here.
    impl_->desc.width = source ? source->get_width() : 0;
    impl_->desc.height = source ? source->get_height() : 0;
    impl_->desc.scale = scales;
    impl_->mask = mask;
    impl_->transform = transform;
}

ChannelsInput::~ChannelsInput() = default;

// Keeps the buffers when the new source has the same size, so a run of equal frames reuses them.
// Null drops them, and process() then does nothing until a source is set.
void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& source) {
    Kernel::set_source(source);
    if (!source) {
        impl_->channels.reset();
        return;
    }
    impl_->desc.width = source->get_width();
    impl_->desc.height = source->get_height();
    if (impl_->channels) {
        // The held description has the full image size, not the scaled plane size, so it compares
        // directly with the source.
        const ChannelsDesc held = impl_->channels->get_desc();
        if (held.width != impl_->desc.width || held.height != impl_->desc.height)
            impl_->channels.reset();
    }
}

// The split writes to the channel buffers, so a destination texture is ignored and the base is
// kept at null.
void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) {
    Kernel::set_destination(nullptr);
}

// Buffers were sized from the old scales, so any difference drops them and the next process()
// allocates again. Setting equal scales keeps them.
void ChannelsInput::set_scale(const ChannelsDesc::Scales& scales) {
    bool changed = false;
    for (std::size_t n = 0; n < 4; ++n)
        changed = changed || scales[n].x != impl_->desc.scale[n].x ||
                  scales[n].y != impl_->desc.scale[n].y;
    impl_->desc.scale = scales;
    if (changed) impl_->channels.reset();
}

void ChannelsInput::set_transform(const ChannelsDesc::Transform& transform) {
    impl_->transform = transform;
}

ChannelsDesc::Transform ChannelsInput::get_transform() const { return impl_->transform; }

// Null before the first process() and after a reset. The reference follows this object's own
// pointer, so copy the shared_ptr to hold on to a particular set of buffers.
const std::shared_ptr<ChannelsHolder>& ChannelsInput::get_channels() const {
    return impl_->channels;
}

void ChannelsInput::process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

void ChannelsInput::process() {
    const auto source = get_source();
    if (!source) return;
    // Allocation waits until here, when the source size, scales and mask are all known.
    if (!impl_->channels) impl_->channels = ChannelsHolder::Make(get_command_queue(), impl_->desc, impl_->mask);
    const auto& holder = *impl_->channels;
    const auto& t = impl_->transform;
    for (int n = 0; n < static_cast<int>(holder.size()); ++n) {
        const auto& plane = holder.at(n);
        if (!plane) continue;
        const std::uint64_t pw = holder.get_width(n), ph = holder.get_height(n);
        // The lambda refers to locals of this iteration, so it must not be kept beyond it. The
        // grid is the plane's own size, one thread per output sample.
        execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(plane, 1);
            encoder.set(static_cast<int>(pw), 2);
            encoder.set(static_cast<int>(ph), 3);
            encoder.set(n, 4);
            encoder.set(t.param_a(static_cast<arma::uword>(n)), 5);
            encoder.set(t.param_b(static_cast<arma::uword>(n)), 6);
            // The transform has separate switches for the two directions: with flags_on_split off
            // the kernel gets 0 here, while the merge can still use the same channel flags.
            encoder.set(flag_of(t, n, t.flags_on_split), 7);
            encoder.set(static_cast<int>(t.kind), 8);
            encoder.set(static_cast<int>(t.direction), 9);
            return CommandEncoder::Size{pw, ph, 1};
        });
    }
}

// ---- merge

ChannelsOutput::ChannelsOutput(void* command_queue,
                               const std::shared_ptr<TextureHolder>& destination,
                               const std::shared_ptr<ChannelsHolder>& channels,
                               const ChannelsDesc::Transform& transform,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, merge_kernel_name, nullptr, destination, wait_until_completed,
             library_path),
      impl_(std::make_shared<impl::ChannelsOutputImpl>()) {
    // Shares ownership of the holder, so its buffers stay alive even if the split that made them
    // drops its own pointer.
    impl_->channels = channels;
    impl_->transform = transform;
}

ChannelsOutput::~ChannelsOutput() = default;

// The merge reads from the channel buffers, so a source texture is ignored.
void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&) {
    Kernel::set_source(nullptr);
}

void ChannelsOutput::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    Kernel::set_destination(destination);
}

void ChannelsOutput::set_transform(const ChannelsDesc::Transform& transform) {
    impl_->transform = transform;
}

void ChannelsOutput::set_channels(const std::shared_ptr<ChannelsHolder>& channels) {
    impl_->channels = channels;
}

ChannelsDesc::Transform ChannelsOutput::get_transform() const { return impl_->transform; }

const std::shared_ptr<ChannelsHolder>& ChannelsOutput::get_channels() const {
    return impl_->channels;
}

void ChannelsOutput::process(const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

void ChannelsOutput::process() {
    const auto destination = get_destination();
    if (!impl_->channels || !destination) return;
    const auto& holder = *impl_->channels;
    const auto& t = impl_->transform;
    for (int n = 0; n < static_cast<int>(holder.size()); ++n) {
        const auto& plane = holder.at(n);
        if (!plane) continue;
        const std::uint64_t pw = holder.get_width(n), ph = holder.get_height(n);
        execute([&](CommandEncoder& encoder) {
            // The destination takes both 0 and 1, which moves the plane and all later arguments
            // one index up from the split's order.
            encoder.set(destination, 0);
            encoder.set(destination, 1);
            encoder.set(plane, 2);
            encoder.set(static_cast<int>(pw), 3);
            encoder.set(static_cast<int>(ph), 4);
            encoder.set(n, 5);
            encoder.set(t.param_a(static_cast<arma::uword>(n)), 6);
            encoder.set(t.param_b(static_cast<arma::uword>(n)), 7);
            encoder.set(flag_of(t, n, t.flags_on_merge), 8);
            encoder.set(static_cast<int>(t.kind), 9);
            encoder.set(static_cast<int>(t.direction), 10);
            // The grid covers the destination, not the plane; the two can differ when a channel is
            // scaled, which is why the plane's size is passed as well.
            return CommandEncoder::Size{destination->get_width(), destination->get_height(),
                                        destination->get_depth()};
        });
    }
}

}  // namespace morvanta
