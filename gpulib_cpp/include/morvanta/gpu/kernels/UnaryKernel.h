#pragma once
// The generic separable filter: the source is split into float planes (one per channel that
// has weights, at a per-channel resolution), each plane is convolved horizontally and then
// vertically with its own weights, and the planes are merged into the destination.

#include "morvanta/gpu/kernels/Channels.h"
#include "morvanta/gpu/kernels/PassKernel.h"

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum MRVT_EdgeMode : std::int32_t {
    MRVT_EdgeMode_Clamp = 0,  // taps outside the plane read the nearest edge element
};

namespace morvanta {

class UnaryKernel;

class UnaryKernel : public PassKernel {
public:
    // Fills the weights of one channel and returns its resolution factor.
    using WeightFunction =
        std::function<float(std::int32_t channel, std::vector<float>& weights,
                            const std::any& user_data)>;

    struct Options {
        WeightFunction horizontal_weights;
        WeightFunction vertical_weights;
        std::any user_data;
        float amplify = 1.0f;
        MRVT_EdgeMode edge_mode = MRVT_EdgeMode_Clamp;
    };

    UnaryKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const Options& options,
                const ChannelsDesc::Transform& transform, bool wait_until_completed,
                const std::string& library_path);
    UnaryKernel(void* command_queue, const Options& options,
                const ChannelsDesc::Transform& transform, bool wait_until_completed,
                const std::string& library_path);
    ~UnaryKernel() override;

    void process() override;
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    virtual void set_options(const Options& options);
    virtual const Options& get_options() const;
    virtual Options& get_options();
    virtual void set_user_data(const std::any& user_data);

    void set_amplify(float amplify);
    void set_edge_mode(MRVT_EdgeMode edge_mode);
    void set_transform(const ChannelsDesc::Transform& transform);
    ChannelsDesc::Transform get_transform() const;

    // The weights uploaded for one channel and axis (empty when the channel has none).
    std::vector<float> get_weights(int channel, bool vertical) const;
    ChannelsDesc::Scale get_scale(int channel) const;
    bool is_channel_filtered(int channel) const;

private:
    std::shared_ptr<class UnaryKernelImpl> impl_;
};

class UnaryKernelImpl {
public:
    UnaryKernelImpl(UnaryKernel* owner, const UnaryKernel::Options& options,
                    const ChannelsDesc::Transform& transform, const std::string& library_path);

    void recompute_kernel();
    void reset_unary_ops();
    void set_source(const std::shared_ptr<TextureHolder>& source);
    void set_destination(const std::shared_ptr<TextureHolder>& destination);

    UnaryKernel* owner;
    UnaryKernel::Options options;
    ChannelsDesc::Transform transform;
    std::array<std::shared_ptr<MemoryHolder>, 4> horizontal_buffers;
    std::array<std::int32_t, 4> horizontal_counts{};
    std::array<std::int32_t, 4> vertical_counts{};
    std::array<std::shared_ptr<MemoryHolder>, 4> vertical_buffers;
    std::shared_ptr<ChannelsInput> input;
    std::shared_ptr<ChannelsOutput> output;
    std::shared_ptr<ChannelsHolder> work;
    ChannelsDesc::Scales scales{};
    ChannelsDesc::Mask channel_mask{};
    std::string library_path;
    std::shared_ptr<Function> horizontal_kernel;
    std::shared_ptr<Function> vertical_kernel;
};

}  // namespace morvanta
