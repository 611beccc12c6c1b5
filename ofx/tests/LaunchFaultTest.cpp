// A kernel that faults inside a frame: the frame fails with a message, and the next frame, in a
// new context (the host's, or one the plug-in makes in place of its faulted one), renders as before. The program also runs with faults deferred, as a GPU reports
// them (at a later call of the stream or context, not at the launch).
#include "PluginTestSupport.h"

#include <morvanta/cuda_cpu/testing.h>

#include <cuda.h>
#include <cuda_runtime.h>

#include <string>
#include <vector>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace layer = morvanta::cuda_cpu::testing;

namespace {

// The kernels a frame launches, in order.
std::vector<std::string> launched(host::Instance& instance, const host::FloatImage& source, bool cuda) {
  layer::set_launch_trace(true);
  host::FloatImage output;
  EXPECT_EQ(instance.render(source, output, 0, 0, cuda), kOfxStatOK);
  std::vector<std::string> names;
  for (const auto& r : layer::take_launch_trace()) names.push_back(r.kernel);
  layer::set_launch_trace(false);
  return names;
}

}  // namespace

TEST(MORVANTA_FAULT_SUITE, FailsTheFrameAndTheNextFrameInANewContextRenders) {
  const host::FloatImage source = host::make_chart(320, 180);
  // With CUDA memory the host's frame lives in a context the host makes for it; a context
  // whose use a fault ended is destroyed and the next frame gets a new one.
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "fault in the frame's first launch" : "fault in the frame's last launch");
    Loaded loaded;
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    auto instance = loaded.create();
    ASSERT_TRUE(instance);
    CUcontext context = nullptr;
    ASSERT_EQ(cuInit(0), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxCreate(&context, nullptr, 0, 0), CUDA_SUCCESS);

    host::FloatImage good;
    ASSERT_EQ(instance->render(source, good, 0, 0, true), kOfxStatOK);
    const std::vector<std::string> kernels = launched(*instance, source, true);
    ASSERT_FALSE(kernels.empty());
    loaded.host.clear_messages();

    layer::plant_launch_fault(first ? kernels.front() : kernels.back());
    host::FloatImage faulted;
    EXPECT_EQ(instance->render(source, faulted, 0, 0, true), kOfxStatFailed);
    layer::plant_launch_fault("");
    const auto& messages = loaded.host.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().type, kOfxMessageError);
    EXPECT_NE(messages.front().text.find("700(cudaErrorIllegalAddress)"), std::string::npos) << messages.front().text;

    ASSERT_EQ(cuCtxDestroy(context), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxCreate(&context, nullptr, 0, 0), CUDA_SUCCESS);
    loaded.host.clear_messages();
    host::FloatImage next;
    EXPECT_EQ(instance->render(source, next, 0, 0, true), kOfxStatOK);
    EXPECT_TRUE(loaded.host.messages().empty());
    EXPECT_EQ(next.pixels, good.pixels);
    EXPECT_EQ(instance->destroy(), kOfxStatOK);
    instance.reset();
    ASSERT_EQ(cuCtxDestroy(context), CUDA_SUCCESS);
  }
}

TEST(MORVANTA_FAULT_SUITE, HostMemoryFrameAfterAFaultRendersInANewContextOfThePlugIn) {
  // With host memory the plug-in works in a context of its own. The false colours' legends are
  // kept per context: a faulted context's entries must go with it, or the next frame reads
  // textures of a destroyed context.
  const host::FloatImage source = host::make_chart(320, 180);
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "fault in the frame's first launch" : "fault in the frame's last launch");
    Loaded loaded;
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    auto instance = loaded.create();
    ASSERT_TRUE(instance);
    ASSERT_EQ(instance->set_user_value("falseColorEnabled", "true"), kOfxStatOK);

    host::FloatImage good;
    ASSERT_EQ(instance->render(source, good, 0, 0, false), kOfxStatOK);
    const std::vector<std::string> kernels = launched(*instance, source, false);
    ASSERT_FALSE(kernels.empty());
    loaded.host.clear_messages();

    layer::plant_launch_fault(first ? kernels.front() : kernels.back());
    host::FloatImage faulted;
    EXPECT_EQ(instance->render(source, faulted, 0, 0, false), kOfxStatFailed);
    layer::plant_launch_fault("");
    const auto& messages = loaded.host.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().type, kOfxMessageError);
    EXPECT_NE(messages.front().text.find("700(cudaErrorIllegalAddress)"), std::string::npos) << messages.front().text;

    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame == 0 ? "the frame after the fault" : "the frame after that");
      loaded.host.clear_messages();
      host::FloatImage next;
      EXPECT_EQ(instance->render(source, next, 0, 0, false), kOfxStatOK);
      EXPECT_TRUE(loaded.host.messages().empty()) << loaded.host.messages().front().text;
      EXPECT_EQ(next.pixels, good.pixels);
    }
    EXPECT_EQ(instance->destroy(), kOfxStatOK);
  }
}
