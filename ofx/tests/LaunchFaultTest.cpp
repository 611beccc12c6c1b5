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

// Renders a good frame, then the same frame with its first or last launch faulting, which must
// fail with an error message naming the fault. The good frame's pixels are returned.
std::vector<float> good_then_faulted(Loaded& loaded, host::Instance& instance, const host::FloatImage& source,
                                     bool cuda, bool first) {
  host::FloatImage good;
  EXPECT_EQ(instance.render(source, good, 0, 0, cuda), kOfxStatOK);
  const std::vector<std::string> kernels = launched(instance, source, cuda);
  if (kernels.empty()) {
    ADD_FAILURE() << "the frame launched nothing";
    return good.pixels;
  }
  loaded.host.clear_messages();

  layer::plant_launch_fault(first ? kernels.front() : kernels.back());
  host::FloatImage faulted;
  EXPECT_EQ(instance.render(source, faulted, 0, 0, cuda), kOfxStatFailed);
  layer::plant_launch_fault("");
  const auto& messages = loaded.host.messages();
  if (messages.empty()) {
    ADD_FAILURE() << "the failed frame sent no message";
  } else {
    EXPECT_EQ(messages.front().type, kOfxMessageError);
    EXPECT_NE(messages.front().text.find("700(cudaErrorIllegalAddress)"), std::string::npos) << messages.front().text;
  }
  return good.pixels;
}

// The next frame renders quietly, exactly as the good frame.
void expect_renders_as(Loaded& loaded, host::Instance& instance, const host::FloatImage& source, bool cuda,
                       const std::vector<float>& good) {
  loaded.host.clear_messages();
  host::FloatImage next;
  EXPECT_EQ(instance.render(source, next, 0, 0, cuda), kOfxStatOK);
  EXPECT_TRUE(loaded.host.messages().empty()) << loaded.host.messages().front().text;
  EXPECT_EQ(next.pixels, good);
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

    const std::vector<float> good = good_then_faulted(loaded, *instance, source, true, first);

    ASSERT_EQ(cuCtxDestroy(context), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxCreate(&context, nullptr, 0, 0), CUDA_SUCCESS);
    expect_renders_as(loaded, *instance, source, true, good);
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

    const std::vector<float> good = good_then_faulted(loaded, *instance, source, false, first);

    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame == 0 ? "the frame after the fault" : "the frame after that");
      expect_renders_as(loaded, *instance, source, false, good);
    }
    EXPECT_EQ(instance->destroy(), kOfxStatOK);
  }
}
