#pragma once
// Temporaries of queued work: a texture or buffer that launches still queued on a stream may
// read is handed here instead of being destroyed, and released once the stream has passed
// those launches (an event recorded behind them has completed).

#include <cstddef>
#include <memory>
#include <vector>

namespace morvanta {

// Holds the objects until the work queued on the queue so far has completed (and first releases
// what the queue has already passed).
void release_after_queued_work(void* command_queue, std::vector<std::shared_ptr<const void>> objects);

// Releases what the queue has passed; after a synchronisation of the queue, everything held
// for it. Returns how many objects are still held for the queue.
std::size_t release_passed_work(void* command_queue);

// How many objects are held for the queue (nothing is released).
std::size_t held_for_queued_work(void* command_queue);

}  // namespace morvanta
