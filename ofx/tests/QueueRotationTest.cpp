// Frames without a host stream borrow their queue from the devices in turn. Runs with two
// CPU devices.
#include "PluginTestSupport.h"

#include <morvanta/ofx/Processor.h>

#include <cuda.h>

#include <mutex>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

std::mutex seen_mutex;
// The observer is passed as a plain function and carries no state of its own, so it records here,
// one queue and borrowed flag per call, in call order.
std::vector<std::pair<void*, bool>> seen;

void observe(void* queue, bool borrowed) {
  std::lock_guard<std::mutex> lock(seen_mutex);
  seen.emplace_back(queue, borrowed);
}

// Gives the ordinal of the device behind a queue, or -1 if the stream's context cannot be read.
// cuCtxGetDevice answers only for the current context, so the stream's own is pushed for the query
// and popped afterwards.
int device_of(void* queue) {
  CUcontext context = nullptr;
  if (cuStreamGetCtx(static_cast<CUstream>(queue), &context) != CUDA_SUCCESS) return -1;
  CUdevice device = -1;
  cuCtxPushCurrent(context);
  cuCtxGetDevice(&device);
  cuCtxPopCurrent(nullptr);
  return device;
}

}  // namespace

TEST(QueueRotation, FramesTakeTheDevicesInTurn) {
  ofx::Processor::set_queue_observer(&observe);
  Loaded loaded;
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  auto instance = loaded.create();
  ASSERT_TRUE(instance);
  const host::FloatImage source = host::make_chart(32, 16);
  host::FloatImage output;

  // The frame range includes both ends: 0 to 3 gives four observed queues.
  ASSERT_EQ(instance->render(source, output, 0, 3, false), kOfxStatOK);
  ASSERT_EQ(seen.size(), 4u);
  std::vector<int> devices;
  for (const auto& [queue, borrowed] : seen) {
    EXPECT_TRUE(borrowed);
    devices.push_back(device_of(queue));
  }
  // With two devices the turn wraps after the second frame, so frame 2 is back on device 0.
  EXPECT_EQ(devices, (std::vector<int>{0, 1, 0, 1}));

  // With the host's stream nothing is borrowed and the turn does not move.
  seen.clear();
  ASSERT_EQ(instance->render(source, output, 0, 1, true), kOfxStatOK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].second);
  EXPECT_EQ(seen[0].first, seen[1].first);
  seen.clear();
  ASSERT_EQ(instance->render(source, output, 0, 0, false), kOfxStatOK);
  ASSERT_EQ(seen.size(), 1u);
  // The four borrowed frames ended on device 1, so the next borrowed one falls to device 0.
  EXPECT_EQ(device_of(seen[0].first), 0);
  EXPECT_TRUE(loaded.host.messages().empty());
  EXPECT_EQ(instance->destroy(), kOfxStatOK);
  ofx::Processor::set_queue_observer(nullptr);
}
