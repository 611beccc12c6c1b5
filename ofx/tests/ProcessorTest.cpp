// The render processor driven directly inside a host render, with render arguments the test
// host does not send: the no-spatial-awareness flag, and CUDA memory without a host stream.
#include "PluginTestSupport.h"

#include <morvanta/ofx/Processor.h>

#include <cuda.h>
#include <cuda_runtime.h>

#include <cmath>
#include <functional>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

std::vector<std::pair<void*, bool>> queues;
void observe(void* queue, bool borrowed) { queues.emplace_back(queue, borrowed); }

host::FloatImage grey(int width, int height, float value) {
  host::FloatImage image(width, height);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = value;
    image.pixels[i + 3] = 1.0f;
  }
  return image;
}

class ProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded.context_status, kOfxStatOK);
    instance = loaded.create();
    ASSERT_TRUE(instance);
    effect = effect_of(*instance);
    ASSERT_NE(effect, nullptr);
    queues.clear();
    ofx::Processor::set_queue_observer(&observe);
  }
  void TearDown() override {
    ofx::Processor::set_queue_observer(nullptr);
    if (instance) {
      EXPECT_EQ(instance->destroy(), kOfxStatOK);
    }
  }

  // Runs one more processor on the frame the host is rendering, with these arguments.
  void process_during_render(const host::FloatImage& source, bool cuda, OFX::RenderArguments args,
                             std::vector<float>& result, const std::function<void(void*)>& on_queue = {}) {
    host::FloatImage output;
    ASSERT_EQ(instance->render(source, output, 0, 0, cuda,
                               [&](double, const host::FloatImage&) {
                                 ofx::Processor processor(*effect, effect->copy_render_state());
                                 processor.set_context(effect->fetchClip("Source"), effect->fetchClip("Output"), args);
                                 if (on_queue) on_queue(processor.get_command_queue());
                                 processor.process();
                                 // Read what the processor wrote where it wrote it.
                                 OFX::Image* image = effect->fetchClip("Output")->fetchImage(0.0);
                                 ASSERT_NE(image, nullptr);
                                 result.resize(source.pixels.size());
                                 if (cuda) {
                                   cudaMemcpy(result.data(), image->getPixelData(), result.size() * sizeof(float),
                                              cudaMemcpyDeviceToHost);
                                 } else {
                                   std::memcpy(result.data(), image->getPixelData(), result.size() * sizeof(float));
                                 }
                                 delete image;
                               }),
              kOfxStatOK);
  }

  Loaded loaded{managed_host()};
  std::unique_ptr<host::Instance> instance;
  ofx::Interaction* effect = nullptr;
};

OFX::RenderArguments arguments(int width, int height) {
  OFX::RenderArguments args{};
  args.renderWindow = {0, 0, width, height};
  args.renderScale = {1.0, 1.0};
  return args;
}

}  // namespace

TEST_F(ProcessorTest, NoSpatialAwarenessDropsTheFalseColoursButNotTheClipping) {
  const host::FloatImage source = grey(64, 36, 0.42f);
  for (const char* overlay : {"falseColorEnabled", "clippingColorsEnabled"}) {
    SCOPED_TRACE(overlay);
    instance->set_user_value(overlay, "true");
    OFX::RenderArguments args = arguments(64, 36);
    std::vector<float> plain, flagged;
    process_during_render(source, false, args, plain);
    args.noSpatialAwareness = true;
    process_during_render(source, false, args, flagged);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) changed += std::fabs(plain[i] - source.pixels[i]) > 0.01f;
    std::size_t flagged_changed = 0;
    for (std::size_t i = 0; i < flagged.size(); ++i) flagged_changed += std::fabs(flagged[i] - source.pixels[i]) > 0.01f;
    if (std::string(overlay) == "falseColorEnabled") {
      EXPECT_GT(changed, 0u);
      EXPECT_EQ(flagged_changed, 0u) << "false colours drawn without spatial awareness";
    } else {
      EXPECT_EQ(flagged, plain);
    }
    instance->set_user_value(overlay, "false");
  }
  EXPECT_TRUE(loaded.host.messages().empty());
}

// CUDA memory without a host stream is device memory of the context current on the render
// thread: the frame renders on a stream of that context, never on one of the plug-in's own;
// without a current context it fails and says why.
TEST_F(ProcessorTest, CudaMemoryWithoutAHostStreamWorksInTheCurrentContext) {
  const host::FloatImage source = grey(48, 32, 0.3f);
  OFX::RenderArguments args = arguments(48, 32);
  args.isEnabledCudaRender = true;  // device memory, but no stream from the host
  std::vector<float> result;
  CUcontext current = nullptr, of_queue = nullptr;
  process_during_render(source, true, args, result, [&](void* queue) {
    cuCtxGetCurrent(&current);
    cuStreamGetCtx(static_cast<CUstream>(queue), &of_queue);
  });
  // The host's own frame on its stream, then ours on a stream it made, not a borrowed one.
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_FALSE(queues[0].second);
  EXPECT_FALSE(queues[1].second);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(of_queue, current) << "the frame ran in a context that does not own the host's memory";
  ASSERT_EQ(result.size(), source.pixels.size());
  for (std::size_t i = 0; i < result.size(); ++i) ASSERT_NEAR(result[i], source.pixels[i], 0.01f) << i;
  EXPECT_TRUE(loaded.host.messages().empty());
}

TEST_F(ProcessorTest, CudaMemoryWithoutAStreamOrACurrentContextFails) {
  const host::FloatImage source = grey(16, 8, 0.3f);
  OFX::RenderArguments args = arguments(16, 8);
  args.isEnabledCudaRender = true;
  host::FloatImage output;
  std::string failure;
  ASSERT_EQ(instance->render(source, output, 0, 0, true,
                             [&](double, const host::FloatImage&) {
                               // Nothing current on this thread while the processor runs.
                               std::vector<CUcontext> stack;
                               for (CUcontext c = nullptr; cuCtxPopCurrent(&c) == CUDA_SUCCESS;) stack.push_back(c);
                               ofx::Processor processor(*effect, effect->copy_render_state());
                               processor.set_context(effect->fetchClip("Source"), effect->fetchClip("Output"), args);
                               try {
                                 processor.process();
                               } catch (const std::exception& e) {
                                 failure = e.what();
                               }
                               for (auto it = stack.rbegin(); it != stack.rend(); ++it) cuCtxPushCurrent(*it);
                             }),
            kOfxStatOK);
  EXPECT_EQ(failure,
            "CUDA rendering is enabled without a CUDA stream, and no CUDA context is current on the render thread: "
            "the host's device memory cannot be reached");
}
