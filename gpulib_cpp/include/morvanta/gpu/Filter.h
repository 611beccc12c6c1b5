#pragma once
// A named, ordered chain of kernels and nested chains that turns a source texture into a
// destination texture. Items run in order through two work textures (ping and pong);
// a final copy fills the destination unless the last item wrote it.
//
// In place, every item writes the destination and all but the first read it too: only
// items whose kernels read nothing but the texel they write may run that way.

#include "morvanta/Error.h"
#include "morvanta/Expected.h"
#include "morvanta/gpu/Command.h"

#include <memory>
#include <string>
#include <vector>

namespace morvanta {

class Filter;

namespace impl {

struct Item {
    std::shared_ptr<Kernel> kernel;
    std::shared_ptr<Filter> filter;
    bool enabled = true;
    bool in_place = false;
};

struct FilterImlp {
    void* command_queue = nullptr;
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    bool wait_until_completed = false;
    std::string library_path;
    std::vector<std::shared_ptr<Item>> items;
    std::shared_ptr<TextureHolder> work[2];  // 0 ping, 1 pong
};

}  // namespace impl

class Filter : public std::enable_shared_from_this<Filter> {
public:
    Filter(void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
    virtual ~Filter();

    virtual void process(bool in_place);
    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool in_place);
    virtual void process();
    virtual std::shared_ptr<TextureHolder> get_source() const;
    virtual std::shared_ptr<TextureHolder> get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination);

    Filter& add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool in_place);
    Filter& add(const std::shared_ptr<Filter>& filter, bool enabled, bool in_place);

    // The name, or the type name of Filter itself when it is empty.
    std::string get_name() const;

    // The kernel of an item; outside the list an error 603 with an empty message.
    expected<std::shared_ptr<Kernel>> get_item_at(int index) const;
    bool is_enable(int index) const;
    bool set_enable(int index, bool enabled);
    int get_index_of(const std::shared_ptr<Kernel>& kernel) const;
    int get_index_of(const std::shared_ptr<Filter>& filter) const;
    bool is_enable(const std::shared_ptr<Kernel>& kernel) const;
    bool is_enable(const std::shared_ptr<Filter>& filter) const;
    bool set_enable(const std::shared_ptr<Kernel>& kernel, bool enabled);
    bool set_enable(const std::shared_ptr<Filter>& filter, bool enabled);

    void* get_command_queue() const;

    // The work textures (0 ping, 1 pong) left by the last run; empty after a completed run
    // unless keep_work_textures is set.
    const std::shared_ptr<TextureHolder>& get_work_texture(int slot) const;

    // Set by derived chains.
    std::string name;
    bool keep_work_textures = false;

private:
    std::shared_ptr<impl::FilterImlp> impl_;
};

}  // namespace morvanta
