#pragma once
// A context whose use a sticky fault ended is dropped by the device cache and a new one made.
// Whatever a cache keeps per context or per queue of it must go first: the addresses of a
// destroyed context and of its streams may come back for new ones.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace morvanta::device {

struct DroppedContext {
    const void* context = nullptr;
    std::vector<void*> queues;

    // Whether a cache entry kept for this owner (a context or a queue) belongs to the context.
    bool owns(const void* owner) const {
        if (!owner) return false;
        if (owner == context) return true;
        for (const void* queue : queues)
            if (queue == owner) return true;
        return false;
    }
};

// Calls its function for each context dropped while it lives, before the context is destroyed.
// The function must not make the watch of another cache.
class DropWatch {
public:
    explicit DropWatch(std::function<void(const DroppedContext&)> on_drop);
    ~DropWatch();
    DropWatch(const DropWatch&) = delete;
    DropWatch& operator=(const DropWatch&) = delete;

private:
    std::shared_ptr<std::function<void(const DroppedContext&)>> on_drop_;
};

// Tells every watch; the device cache calls it with the context still alive.
void notify_dropped(const DroppedContext& dropped);

// Moves the map's entries owned by the dropped context out of it, for the caller to release
// outside its lock (a texture's destructor pushes its own context).
template <typename Map, typename OwnerOf>
std::vector<typename Map::mapped_type> take_dropped(Map& map, const DroppedContext& dropped,
                                                    OwnerOf owner_of) {
    std::vector<typename Map::mapped_type> taken;
    for (auto it = map.begin(); it != map.end();) {
        if (dropped.owns(owner_of(it->first))) {
            taken.push_back(std::move(it->second));
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

}  // namespace morvanta::device
