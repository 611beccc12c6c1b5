/*
 * Filters a texture channel by channel with caller-supplied weights, as a horizontal convolution
 * followed by a vertical one. process() splits the source into planes, convolves each plane into a
 * scratch plane and back, then merges the planes into the destination. Weights, scales and the
 * channel mask live in UnaryKernelImpl and are rebuilt by recompute_kernel() when options, user
 * data or amplification are set, and again on each run that has both textures. The split must come
 * first in a run, because the scratch planes and the merge are both built from its channels.
 */
#include "morvanta/gpu/kernels/UnaryKernel.h"

#include <stdexcept>

namespace morvanta {

namespace {
const std::string horizontal_name = "kernel_convolve_horizontal";
const std::string vertical_name = "kernel_convolve_vertical";

// The merge undoes the split: 0 and 1 swap, anything else is no transform.
ChannelsDesc::Transform merge_transform(ChannelsDesc::Transform t) {
    t.direction = t.direction == 0 ? 1 : t.direction == 1 ? 0 : 2;
    return t;
}
}  // namespace

// Reads the queue and wait flag through o, so the PassKernel base must already be constructed; it
// is, as UnaryKernel creates this object in its member initialiser list.
UnaryKernelImpl::UnaryKernelImpl(UnaryKernel* o, const UnaryKernel::Options& opts,
                                 const ChannelsDesc::Transform& t, const std::string& path)
    : owner(o),
      options(opts),
      transform(t),
      library_path(path),
      horizontal_kernel(std::make_shared<Function>(o->get_command_queue(), horizontal_name,
                                                   o->get_wait_completed(), path)),
      vertical_kernel(std::make_shared<Function>(o->get_command_queue(), vertical_name,
                                                 o->get_wait_completed(), path)) {}

// Asks the weight functions about each of the four channels, uploads what they produce and records
// count and scale. Without user_data nothing is touched, so buffers from an earlier call stay in
// place; a direction without a weight function likewise keeps its previous state.
void UnaryKernelImpl::recompute_kernel() {
    if (!options.user_data.has_value()) return;
    std::vector<float> scratch;
    auto upload = [&](std::vector<float>& weights) {
        // Amplification goes into the uploaded weights and not into the scale: {0.25, 0.5, 0.25}
        // with amplify 2 is stored as {0.5, 1, 0.5}.
        for (auto& w : weights) w *= options.amplify;
        return MemoryHolder::Make(owner->get_command_queue(), weights.data(),
                                  weights.size() * sizeof(float), MemoryDesc::read_write);
    };
    for (int c = 0; c < 4; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (options.horizontal_weights) {
            scratch.clear();
            const float f = options.horizontal_weights(c, scratch, options.user_data);
            horizontal_counts[i] = static_cast<std::int32_t>(scratch.size());
            if (scratch.empty()) {
                horizontal_buffers[i].reset();
                scales[i].x = 1.0f;
                channel_mask[i] = false;
            } else {
                horizontal_buffers[i] = upload(scratch);
                scales[i].x = f;
                channel_mask[i] = true;
            }
        }
        // The vertical weights set their own buffer, count and y scale but leave channel_mask
        // alone; that follows the horizontal weights.
        if (options.vertical_weights) {
            scratch.clear();
            const float f = options.vertical_weights(c, scratch, options.user_data);
            vertical_counts[i] = static_cast<std::int32_t>(scratch.size());
            if (scratch.empty()) {
                vertical_buffers[i].reset();
                scales[i].y = 1.0f;
            } else {
                vertical_buffers[i] = upload(scratch);
                scales[i].y = f;
            }
        }
    }
}

// Builds a fresh split stage around source; reset_unary_ops() and set_destination() read its
// channels, so this has to run before either.
void UnaryKernelImpl::set_source(const std::shared_ptr<TextureHolder>& source) {
    input = std::make_shared<ChannelsInput>(owner->get_command_queue(), source, transform, scales,
                                            channel_mask, owner->get_wait_completed(),
                                            library_path);
}

void UnaryKernelImpl::reset_unary_ops() {
    work = ChannelsHolder::Make(owner->get_command_queue(), input->get_channels()->get_desc(),
                                channel_mask);
}

void UnaryKernelImpl::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    output = std::make_shared<ChannelsOutput>(owner->get_command_queue(), destination,
                                              input->get_channels(), merge_transform(transform),
                                              owner->get_wait_completed(), library_path);
}

UnaryKernel::UnaryKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const Options& options, const ChannelsDesc::Transform& transform,
                         bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<UnaryKernelImpl>(this, options, transform, library_path)) {
    // Done here so that get_weights(), get_scale() and is_channel_filtered() reflect the options
    // before the first run, provided user_data is set.
    impl_->recompute_kernel();
}

UnaryKernel::UnaryKernel(void* command_queue, const Options& options,
                         const ChannelsDesc::Transform& transform, bool wait_until_completed,
                         const std::string& library_path)
    : UnaryKernel(command_queue, nullptr, nullptr, options, transform, wait_until_completed,
                  library_path) {}

UnaryKernel::~UnaryKernel() = default;

void UnaryKernel::set_source(const std::shared_ptr<TextureHolder>& source) {
    Kernel::set_source(source);
}

void UnaryKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    Kernel::set_destination(destination);
}

void UnaryKernel::process(const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

void UnaryKernel::process() {
    auto& d = *impl_;
    const auto source = get_source();
    const auto destination = get_destination();
    // Without a destination the merge would have nothing to cover: skip the whole filter.
    if (!source || !destination) return;

    d.input.reset();
    d.output.reset();
    d.set_source(source);
    d.input->process();
    d.reset_unary_ops();
    // Calls the weight functions again so that the buffers and counts bound below follow edits
    // made through the non-const get_options().
    d.recompute_kernel();

    const auto& planes = *d.input->get_channels();
    const auto& work = *d.work;
    const int edge_mode = static_cast<int>(d.options.edge_mode);
    for (int c = 0; c < static_cast<int>(planes.size()); ++c) {
        const auto i = static_cast<std::size_t>(c);
        // Plane c goes through work and back: the horizontal pass reads the plane and writes
        // scratch, the vertical pass reads scratch and writes the plane, which is why the
        // horizontal one is issued first. A channel with neither buffer stays as the split left
        // it.
        if (d.horizontal_buffers[i]) {
            const auto& in = planes.at(c);
            const auto& tmp = work.at(c);
            // Skips the rest of this channel, the vertical pass included.
            if (!in || !tmp) continue;
            const auto w = work.get_width(c), h = work.get_height(c);
            d.horizontal_kernel->execute([&](CommandEncoder& encoder) {
                encoder.set(in, 0);
                encoder.set(tmp, 1);
                encoder.set(static_cast<int>(w), 2);
                encoder.set(static_cast<int>(h), 3);
                encoder.set(d.horizontal_buffers[i], 4);
                encoder.set(static_cast<int>(d.horizontal_counts[i]), 5);
                encoder.set(edge_mode, 6);
                encoder.set(c, 7);
                return CommandEncoder::Size{w, h, 1};
            });
        }
        if (d.vertical_buffers[i]) {
            const auto& tmp = work.at(c);
            const auto& in = planes.at(c);
            if (!in || !tmp) continue;
            const auto w = planes.get_width(c), h = planes.get_height(c);
            d.vertical_kernel->execute([&](CommandEncoder& encoder) {
                encoder.set(tmp, 0);
                encoder.set(in, 1);
                encoder.set(static_cast<int>(w), 2);
                encoder.set(static_cast<int>(h), 3);
                encoder.set(d.vertical_buffers[i], 4);
                encoder.set(static_cast<int>(d.vertical_counts[i]), 5);
                encoder.set(edge_mode, 6);
                encoder.set(c, 7);
                return CommandEncoder::Size{w, h, 1};
            });
        }
    }
    d.work.reset();

    d.set_destination(destination);
    d.output->process();
    d.input.reset();
    d.output.reset();
}

void UnaryKernel::set_options(const Options& options) {
    impl_->options = options;
    impl_->recompute_kernel();
}

const UnaryKernel::Options& UnaryKernel::get_options() const { return impl_->options; }
// Edits through this reference reach the weight buffers at the next recompute_kernel() call, made
// by process() or by the options, user data and amplify setters.
UnaryKernel::Options& UnaryKernel::get_options() { return impl_->options; }

void UnaryKernel::set_user_data(const std::any& user_data) {
    impl_->options.user_data = user_data;
    impl_->recompute_kernel();
}

// The weights are generated anew, not rescaled, so amplify 2 followed by 3 gives 3 times the
// generated weights, not 6.
void UnaryKernel::set_amplify(float amplify) {
    impl_->options.amplify = amplify;
    impl_->recompute_kernel();
}

// No rebuild is needed, as process() reads the edge mode when it encodes the passes.
void UnaryKernel::set_edge_mode(MRVT_EdgeMode edge_mode) { impl_->options.edge_mode = edge_mode; }

// Takes effect at the next process(), which builds the split and the merge from the stored value.
void UnaryKernel::set_transform(const ChannelsDesc::Transform& transform) {
    impl_->transform = transform;
}

ChannelsDesc::Transform UnaryKernel::get_transform() const { return impl_->transform; }

// Reads the weights back from the uploaded buffer, so they include amplify. The result is empty
// when the channel has no buffer and also when the read fails.
std::vector<float> UnaryKernel::get_weights(int channel, bool vertical) const {
    if (channel < 0 || channel > 3) throw std::out_of_range("channel index outside 0-3");
    const auto& buffer = (vertical ? impl_->vertical_buffers
                                   : impl_->horizontal_buffers)[static_cast<std::size_t>(channel)];
    std::vector<float> weights;
    if (!buffer) return weights;
    weights.resize(buffer->get_length() / sizeof(float));
    if (buffer->get_contents(weights.data(), weights.size() * sizeof(float))) weights.clear();
    return weights;
}

// x comes from the horizontal weight function and y from the vertical one, each 1 where that
// function gave no weights; amplify isn't included.
ChannelsDesc::Scale UnaryKernel::get_scale(int channel) const {
    if (channel < 0 || channel > 3) throw std::out_of_range("channel index outside 0-3");
    return impl_->scales[static_cast<std::size_t>(channel)];
}

bool UnaryKernel::is_channel_filtered(int channel) const {
    if (channel < 0 || channel > 3) throw std::out_of_range("channel index outside 0-3");
    return impl_->channel_mask[static_cast<std::size_t>(channel)];
}

}  // namespace morvanta
