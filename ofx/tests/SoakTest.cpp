// Many instances rendering from many host threads on a device whose memory runs out part of the
// way (runs with a device of 16 MB): every frame is either right or a failure status; nothing
// crashes, leaks or hangs.
#include "PluginTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

constexpr int kThreads = 6;
constexpr int kFramesPerThread = 8;

TEST(Soak, ManyInstancesOnManyThreadsWithMemoryRunningOut) {
  Loaded loaded;
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  // A chart that fits the device, and one whose source texture alone exceeds it.
  const host::FloatImage small = host::make_chart(160, 90);
  const host::FloatImage large = host::make_chart(1280, 1024);

  std::vector<std::unique_ptr<host::Instance>> instances;
  for (int i = 0; i < kThreads; ++i) {
    instances.push_back(loaded.create());
    ASSERT_TRUE(instances.back());
    // Half the instances show false colours, so that two different chains run at once.
    if (i % 2) ASSERT_EQ(instances.back()->set_user_value("falseColorEnabled", "true"), kOfxStatOK);
  }
  // What each kind of instance gives on its own, while the device is idle.
  host::FloatImage expected[2];
  for (int kind = 0; kind < 2; ++kind)
    ASSERT_EQ(instances[std::size_t(kind)]->render(small, expected[kind], 0, 0, false), kOfxStatOK);

  std::atomic<int> good{0}, out_of_memory{0}, failed{0}, wrong{0}, other{0}, too_large_frames{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int f = 0; f < kFramesPerThread; ++f) {
        const bool too_large = (f + t) % 3 == 0;
        if (too_large) ++too_large_frames;
        host::FloatImage output;
        const OfxStatus status = instances[std::size_t(t)]->render(too_large ? large : small, output, f, f, false);
        if (status == kOfxStatOK) {
          ++good;
          if (too_large || output.pixels != expected[t % 2].pixels) ++wrong;
        } else if (status == kOfxStatErrMemory) {
          ++out_of_memory;
        } else if (status == kOfxStatFailed) {
          ++failed;
        } else {
          ++other;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0) << "a frame reported good holds other pixels";
  EXPECT_EQ(other.load(), 0) << "a status other than success or failure";
  EXPECT_GT(good.load(), 0);
  EXPECT_GE(out_of_memory.load(), too_large_frames.load()) << "every too-large frame fails for memory";
  EXPECT_EQ(good + out_of_memory + failed, kThreads * kFramesPerThread);
  for (auto& instance : instances) EXPECT_EQ(instance->destroy(), kOfxStatOK);
}

}  // namespace
