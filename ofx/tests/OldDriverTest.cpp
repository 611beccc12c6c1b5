// A driver older than the CUDA runtime linked into the plug-in: the user is told once what to
// install, and every frame fails, whichever memory the host renders from. Runs with a CPU
// device whose driver answers CUDA 12.8.
#include "PluginTestSupport.h"

#include <algorithm>

using namespace morvanta;
using namespace morvanta::ofx::testing;

TEST(OldDriver, ReportedOnceAndEveryFrameFails) {
  Loaded loaded;
  ASSERT_EQ(loaded.context_status, kOfxStatOK);
  auto instance = loaded.create();
  ASSERT_TRUE(instance);
  const host::FloatImage source = host::make_chart(64, 36);
  const host::FrameMemory memories[] = {host::FrameMemory::host, host::FrameMemory::cuda_stream,
                                        host::FrameMemory::host, host::FrameMemory::cuda_context};
  for (const auto memory : memories) {
    host::FloatImage output;
    EXPECT_EQ(instance->render(source, output, 0, 0, memory), kOfxStatFailed);
  }
  const auto& messages = loaded.host.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kOfxMessageError);
  EXPECT_EQ(messages[0].text,
            "The NVIDIA driver supports CUDA 12.8 only; this plug-in needs CUDA 13.0 or newer: install NVIDIA "
            "driver 580 or newer");
  EXPECT_EQ(instance->destroy(), kOfxStatOK);
}
