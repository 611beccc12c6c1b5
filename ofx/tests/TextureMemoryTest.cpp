// Texture memory running out: an error for every frame, a host warning at most once per
// 6 seconds. Runs with a device of a few megabytes.
#include "PluginTestSupport.h"

#include <morvanta/gpu/DeviceCache.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/ofx/Processor.h>
#include <morvanta/processor/kernels/FilmGrainKernels.h>

#include <atomic>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

std::atomic<std::int64_t> now{0};
std::int64_t test_clock() { return now.load(); }

std::size_t count(const std::vector<host::HostMessage>& messages, const char* type) {
  return std::size_t(std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.type == type; }));
}

}  // namespace

TEST(TextureMemory, WarnsAtMostOncePerSixSeconds) {
  ofx::Processor::set_clock(&test_clock);
  ofx::Processor::reset_warning_time();
  Loaded loaded;
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  auto instance = loaded.create();
  ASSERT_TRUE(instance);
  // Far more than the device holds.
  const host::FloatImage source = host::make_chart(1024, 1024);

  struct Frame { std::int64_t time; std::size_t warnings; std::size_t errors; };
  // 3 s after a warning: quiet; 6 s after it: warned again; every warned frame also has an
  // error message, and every frame fails with the memory status.
  const Frame frames[] = {{1000, 1, 1}, {1003, 0, 0}, {1005, 0, 0}, {1006, 1, 1}, {1012, 1, 1}, {1013, 0, 0}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.time);
    now = f.time;
    loaded.host.clear_messages();
    host::FloatImage output;
    EXPECT_EQ(instance->render(source, output, 0, 0, false), kOfxStatErrMemory);
    const auto& messages = loaded.host.messages();
    EXPECT_EQ(count(messages, kOfxMessageWarning), f.warnings);
    EXPECT_EQ(count(messages, kOfxMessageError), f.errors);
    for (const auto& m : messages) {
      EXPECT_EQ(m.id, m.text);
      if (m.type == std::string(kOfxMessageWarning)) {
        EXPECT_FALSE(m.text.empty());
      }
    }
  }
  EXPECT_EQ(instance->destroy(), kOfxStatOK);
  ofx::Processor::set_clock(nullptr);
}

// A grain texture the device cannot hold fails the frame with the memory exception the render
// path reports, instead of a frame without grain passed as good.
TEST(TextureMemory, GrainTextureThatCannotBeMadeFailsTheFrame) {
  void* queue = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
  TextureDesc desc;
  desc.width = 200;
  desc.height = 120;
  const std::vector<float> grey(desc.width * desc.height * 4, 0.4f);
  const auto source = TextureHolder::Make(queue, desc, grey.data(), false);
  const auto destination = TextureHolder::Make(queue, desc, nullptr, false);
  State s;
  s.grain.available = s.grain.enabled = true;
  // The default canvas makes a 1200 x 720 grain texture: 6.9 MB in half floats.
  FilmGrainKernel kernel(queue, s, source, destination, false, "");
  ASSERT_EQ(kernel.make_grain_desc().width, 1200u);
  EXPECT_THROW(kernel.process(), texture::memory_exception);
}
