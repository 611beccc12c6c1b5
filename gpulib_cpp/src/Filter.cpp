/*
 * Runs an ordered list of kernels and nested filters as a chain of passes from a source texture to
 * a destination. Each enabled item reads what the enabled one before it wrote; results in between
 * alternate between two work textures, or stay in the destination when the run is in place. Source
 * and destination must both be set before a run, by the setters or by the overloads that take
 * them. Items are addressed by their index in the order of adding, or by pointer, which is first
 * turned into an index.
 */
#include "morvanta/gpu/Filter.h"

#include "morvanta/gpu/kernels/PassKernel.h"

#include <typeinfo>

namespace morvanta {

Filter::Filter(void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : impl_(std::make_shared<impl::FilterImlp>()) {
    impl_->command_queue = command_queue;
    impl_->source = source;
    impl_->destination = destination;
    impl_->wait_until_completed = wait_until_completed;
    impl_->library_path = library_path;
}

Filter::~Filter() = default;

// The textures stay set after the run, so a later process() without textures works on them again.
void Filter::process(const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool in_place) {
    set_source(source);
    set_destination(destination);
    process(in_place);
}

void Filter::process() { process(false); }

void Filter::process(const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination) {
    process(source, destination, false);
}

std::shared_ptr<TextureHolder> Filter::get_source() const { return impl_->source; }
std::shared_ptr<TextureHolder> Filter::get_destination() const { return impl_->destination; }
void Filter::set_source(const std::shared_ptr<TextureHolder>& source) { impl_->source = source; }
void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    impl_->destination = destination;
}

void Filter::process(bool in_place) {
    auto& d = *impl_;
    const auto source = d.source;
    const auto destination = d.destination;
    // Nothing to read, or nowhere to write.
    if (!source || !destination) return;

    auto copy = [&](const std::shared_ptr<TextureHolder>& from) {
        PassKernel(d.command_queue, from, destination, d.wait_until_completed, d.library_path)
            .process();
    };

    if (d.items.empty()) {
        if (source != destination) copy(source);
        return;
    }

    // The work textures carry memory flags 8, and so does the description they are compared
    // with, so that a matching ping or pong texture is reused instead of made anew.
    TextureDesc work_desc = destination->get_desc();
    // In place, both slots are the destination, so from the second pass on an item reads and
    // writes the same texture.
    if (in_place) {
        d.work[0] = destination;
        d.work[1] = destination;
    } else {
        // The work textures take the description with the smaller get_length(); on a tie the
        // destination's is used.
        if (source->get_length() < destination->get_length()) work_desc = source->get_desc();
        work_desc.mem_flags = 8;
        if (!d.work[0] || d.work[0]->get_desc() != work_desc) {
            TextureDesc desc = work_desc;
            desc.label = "Filter[" + get_name() + "] ping texture";
            d.work[0] = TextureHolder::Make(d.command_queue, desc, nullptr, false);
        }
    }

    auto input = source;
    std::size_t ran = 0;
    bool destination_written = false;
    // Whole descriptions are compared, memory flags included: textures of one size but with
    // different flags still need the final copy, unless the run is in place.
    const bool same_shape = source->get_desc() == destination->get_desc();
    // Only the list is copied, the items are shared, so an enabled flag changed during the run
    // still counts for items not yet reached.
    const auto items = d.items;  // an item may not change the list under the run
    for (const auto& item : items) {
        if (!item->enabled) continue;
        std::shared_ptr<TextureHolder> target = d.work[ran % 2];
        // ran counts the passes made, items.size() also the disabled items. Three enabled items
        // write work[0], work[1] and the destination; with one of them disabled, ran + 1 stops at
        // 2 and the result is copied after the loop.
        if (ran + 1 == items.size() && same_shape) {
            target = destination;
            destination_written = true;
        } else if (!in_place && (!target || target->get_desc() != work_desc)) {
            // Slot 0 was fitted before the loop, so slot 1 is made here, when a second pass first
            // needs it or a kept texture no longer matches.
            TextureDesc desc = work_desc;
            desc.label = "Filter[" + get_name() + "] pong texture";
            d.work[1] = TextureHolder::Make(d.command_queue, desc, nullptr, false);
            target = d.work[1];
        }
        if (item->kernel)
            item->kernel->process(input, target);
        else if (item->filter)
            item->filter->process(input, target, item->in_place);
        input = target;
        ++ran;
    }

    // No copy is needed if a pass has already left the result in the destination. With every item
    // disabled, input is still the source, and that is copied.
    if (!(in_place && ran > 0) && !destination_written && input != destination) copy(input);

    // Emptied slots make get_work_texture() give null after the run and the next run make new
    // textures.
    if (!keep_work_textures) {
        d.work[0].reset();
        d.work[1].reset();
    }
}

Filter& Filter::add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool in_place) {
    auto item = std::make_shared<impl::Item>();
    item->kernel = kernel;
    item->enabled = enabled;
    item->in_place = in_place;
    impl_->items.push_back(std::move(item));
    return *this;
}

// in_place is passed on to the nested filter's process(), whose own source and destination are
// replaced by the textures of its turn.
Filter& Filter::add(const std::shared_ptr<Filter>& filter, bool enabled, bool in_place) {
    auto item = std::make_shared<impl::Item>();
    item->filter = filter;
    item->enabled = enabled;
    item->in_place = in_place;
    impl_->items.push_back(std::move(item));
    return *this;
}

std::string Filter::get_name() const {
    // typeid is asked for Filter itself, so an unnamed object of a derived class gets this name
    // too.
    return name.empty() ? std::string(typeid(Filter).name()) : name;
}

expected<std::shared_ptr<Kernel>> Filter::get_item_at(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->items.size())
        return make_unexpected(Error(CommonError::memory_error));
    // An item that holds a nested filter has no kernel: a valid index can give a null pointer
    // without an error.
    return impl_->items[static_cast<std::size_t>(index)]->kernel;
}

bool Filter::is_enable(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->items.size()) return false;
    return impl_->items[static_cast<std::size_t>(index)]->enabled;
}

bool Filter::set_enable(int index, bool enabled) {
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->items.size()) return false;
    impl_->items[static_cast<std::size_t>(index)]->enabled = enabled;
    return true;
}

int Filter::get_index_of(const std::shared_ptr<Kernel>& kernel) const {
    // Filter items have a null kernel, so a search for null would find one of them. A kernel added
    // twice is found at its first place only.
    if (!kernel) return -1;
    for (std::size_t i = 0; i < impl_->items.size(); ++i)
        if (impl_->items[i]->kernel == kernel) return static_cast<int>(i);
    return -1;
}

int Filter::get_index_of(const std::shared_ptr<Filter>& filter) const {
    if (!filter) return -1;
    for (std::size_t i = 0; i < impl_->items.size(); ++i)
        if (impl_->items[i]->filter == filter) return static_cast<int>(i);
    return -1;
}

bool Filter::is_enable(const std::shared_ptr<Kernel>& kernel) const {
    // A kernel that is not in the list gives index -1, which the index overload refuses, so false
    // means disabled or absent.
    return is_enable(get_index_of(kernel));
}
bool Filter::is_enable(const std::shared_ptr<Filter>& filter) const {
    return is_enable(get_index_of(filter));
}
bool Filter::set_enable(const std::shared_ptr<Kernel>& kernel, bool enabled) {
    return set_enable(get_index_of(kernel), enabled);
}
bool Filter::set_enable(const std::shared_ptr<Filter>& filter, bool enabled) {
    return set_enable(get_index_of(filter), enabled);
}

void* Filter::get_command_queue() const { return impl_->command_queue; }

const std::shared_ptr<TextureHolder>& Filter::get_work_texture(int slot) const {
    // The lowest bit picks the slot, so slot 2 is slot 0 again and no argument can leave the
    // array.
    return impl_->work[slot & 1];
}

}  // namespace morvanta
