#include "morvanta/gpu/ContextDrop.h"

#include <algorithm>
#include <mutex>

namespace morvanta::device {

namespace {

using OnDrop = std::function<void(const DroppedContext&)>;

struct Watches {
    std::mutex mutex;
    std::vector<std::shared_ptr<OnDrop>> list;
};

// Left alive at exit: process-wide caches may be destroyed after it would be.
Watches& watches() {
    static auto* instance = new Watches();
    return *instance;
}

}  // namespace

DropWatch::DropWatch(std::function<void(const DroppedContext&)> on_drop)
    : on_drop_(std::make_shared<OnDrop>(std::move(on_drop))) {
    auto& all = watches();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.list.push_back(on_drop_);
}

DropWatch::~DropWatch() {
    auto& all = watches();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.list.erase(std::remove(all.list.begin(), all.list.end(), on_drop_), all.list.end());
}

void notify_dropped(const DroppedContext& dropped) {
    std::vector<std::shared_ptr<OnDrop>> list;
    {
        auto& all = watches();
        std::lock_guard<std::mutex> lock(all.mutex);
        list = all.list;
    }
    // Outside the lock: a cache's first use, under another cache's lock, makes its watch.
    for (const auto& on_drop : list) (*on_drop)(dropped);
}

}  // namespace morvanta::device
