#pragma once
// Single-channel float planes of a texture, and the two kernels that move data between a
// texture and its planes: the split ("image_to_one_channel") and the merge
// ("one_channel_to_image"), each applying a per-channel transform on the way.

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/math/Types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

class ChannelsHolder;

struct ChannelsDesc {
    struct Scale {
        float x = 1.0f;
        float y = 1.0f;
    };

    struct Transform {
        std::int32_t direction = 0;
        math::float4 param_a{0.0f, 0.0f, 0.0f, 0.0f};
        math::float4 param_b{1.0f, 1.0f, 1.0f, 1.0f};
        std::array<std::uint32_t, 4> channel_flags{0, 0, 0, 0};
        std::int32_t kind = 2;
        bool flags_on_split = true;
        bool flags_on_merge = true;
    };

    using Mask = std::array<bool, 4>;
    using Scales = std::array<Scale, 4>;

    std::uint64_t width = 0;
    std::uint64_t height = 0;
    Scales scale{};

    // width x 10^9 + height x 10^7 + sum of 2^n x trunc(scale[n].x x 10^4 + scale[n].y x 100).
    std::uint64_t get_hash() const;
    std::shared_ptr<ChannelsHolder> make(void* command_queue, const Mask& mask) const;

    // Plane size of channel n: floor(size x factor) in 32-bit floats.
    std::uint64_t plane_width(int n) const;
    std::uint64_t plane_height(int n) const;
};

class ChannelsHolder : public std::enable_shared_from_this<ChannelsHolder> {
public:
    // Channel indices outside 0-3 throw std::out_of_range.
    virtual std::uint64_t get_width(int channel) const = 0;
    virtual std::uint64_t get_height(int channel) const = 0;
    virtual ChannelsDesc::Scale get_scale(int channel) const = 0;
    virtual ChannelsDesc get_desc() const = 0;
    virtual std::shared_ptr<MemoryHolder>& at(int channel) = 0;
    virtual const std::shared_ptr<MemoryHolder>& at(int channel) const = 0;
    virtual std::size_t size() const = 0;
    virtual ~ChannelsHolder() = default;

    static std::shared_ptr<ChannelsHolder> Make(void* command_queue, const ChannelsDesc& desc,
                                                const ChannelsDesc::Mask& mask);
    static std::shared_ptr<ChannelsHolder> Make(void* command_queue, std::uint64_t width,
                                                std::uint64_t height,
                                                const ChannelsDesc::Mask& mask);
};

namespace impl {

struct ChannelItem {
    std::uint64_t hash = 0;
    ChannelsDesc::Mask mask{};
    std::shared_ptr<std::array<std::shared_ptr<MemoryHolder>, 4>> channels;
};

class ChannelsHolder : public morvanta::ChannelsHolder, public Command {
public:
    ChannelsHolder(void* command_queue, const ChannelsDesc& desc, const ChannelsDesc::Mask& mask);

    std::uint64_t get_width(int channel) const override;
    std::uint64_t get_height(int channel) const override;
    ChannelsDesc::Scale get_scale(int channel) const override;
    ChannelsDesc get_desc() const override;
    std::shared_ptr<MemoryHolder>& at(int channel) override;
    const std::shared_ptr<MemoryHolder>& at(int channel) const override;
    std::size_t size() const override;

    std::uint64_t get_hash() const { return item->hash; }

    ChannelsDesc desc;
    std::shared_ptr<ChannelItem> item;
    std::shared_ptr<std::array<ChannelsDesc, 4>> descs;
};

struct ChannelsInputImpl {
    ChannelsDesc desc;
    ChannelsDesc::Mask mask{};
    std::shared_ptr<morvanta::ChannelsHolder> channels;
    ChannelsDesc::Transform transform;
};

struct ChannelsOutputImpl {
    std::shared_ptr<morvanta::ChannelsHolder> channels;
    ChannelsDesc::Transform transform;
};

}  // namespace impl

// Splits its source into the planes of a holder it keeps until the source size or the
// scales change. It never has a destination.
class ChannelsInput : public Kernel {
public:
    ChannelsInput(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const ChannelsDesc::Transform& transform, ChannelsDesc::Scales scales,
                  const ChannelsDesc::Mask& mask, bool wait_until_completed,
                  const std::string& library_path);
    ~ChannelsInput() override;

    void process() override;
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
    virtual void set_transform(const ChannelsDesc::Transform& transform);
    virtual ChannelsDesc::Transform get_transform() const;

    void set_scale(const ChannelsDesc::Scales& scales);
    const std::shared_ptr<morvanta::ChannelsHolder>& get_channels() const;

private:
    std::shared_ptr<impl::ChannelsInputImpl> impl_;
};

// Writes every plane of its holder into channel n of its destination, keeping the other
// channels. It never has a source.
class ChannelsOutput : public Kernel {
public:
    ChannelsOutput(void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                   const std::shared_ptr<morvanta::ChannelsHolder>& channels,
                   const ChannelsDesc::Transform& transform, bool wait_until_completed,
                   const std::string& library_path);
    ~ChannelsOutput() override;

    void process() override;
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
    virtual void set_transform(const ChannelsDesc::Transform& transform);
    virtual void set_channels(const std::shared_ptr<morvanta::ChannelsHolder>& channels);
    virtual ChannelsDesc::Transform get_transform() const;

    const std::shared_ptr<morvanta::ChannelsHolder>& get_channels() const;

private:
    std::shared_ptr<impl::ChannelsOutputImpl> impl_;
};

}  // namespace morvanta
