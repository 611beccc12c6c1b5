// The render action through the test host: which frames are rendered, what is refused, and
// the pixels of a rendered chart.
#include "PluginTestSupport.h"

#include <Properties.h>  // the test host's property sets, to change a clip's depth
#include <morvanta/ofx/Plugin.h>

#include <cmath>
#include <limits>

using namespace morvanta;
using namespace morvanta::ofx::testing;

namespace {

// The host hands the plug-in a cleared output; a frame the plug-in leaves alone stays clear.
bool untouched(const host::FloatImage& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(), [](float v) { return v == 0.0f; });
}

// The chart is opaque: a written frame has alpha 1 everywhere.
bool written(const host::FloatImage& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 1.0f) return false;
  return true;
}

struct Rendering {
  explicit Rendering(host::HostConfig config = {}) : loaded(std::move(config)) {
    EXPECT_EQ(loaded.context_status, kOfxStatOK);
    instance = loaded.create();
  }
  ~Rendering() {
    if (instance) instance->destroy();
  }
  Loaded loaded;
  std::unique_ptr<host::Instance> instance;
};

}  // namespace

// Frames the plug-in does not process are answered with the source itself.
bool copied(const host::FloatImage& output, const host::FloatImage& source) {
  if (output.pixels.size() != source.pixels.size()) return false;
  for (std::size_t i = 0; i < source.pixels.size(); ++i)
    if (std::fabs(output.pixels[i] - source.pixels[i]) > 1e-5f * std::fmax(1.0f, std::fabs(source.pixels[i])))
      return false;
  return true;
}

TEST(Render, PreviewWindowSizesPassTheSourceThrough) {
  Rendering r;
  ASSERT_TRUE(r.instance);
  struct Case { int width; int height; bool rendered; };
  for (const Case c : {Case{200, 180, false}, Case{550, 500, false}, Case{200, 181, true}, Case{551, 500, true},
                       Case{180, 200, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const host::FloatImage source = host::make_chart(c.width, c.height);
    host::FloatImage output;
    EXPECT_EQ(r.instance->render(source, output, 0, 0, false), kOfxStatOK);
    EXPECT_TRUE(written(output));
    if (!c.rendered) {
      EXPECT_TRUE(copied(output, source));
    }
  }
  EXPECT_TRUE(r.loaded.host.messages().empty());
}

// The window's size is taken in 64 bits: a window over the whole int range is no preview
// size, and neither is one whose 32-bit difference would wrap onto 200 x 180.
TEST(Render, PreviewSizesOfWindowsAcrossTheIntRange) {
  constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  struct Case {
    OfxRectI window;
    bool rendered;
  };
  for (const Case c : {Case{{lo, lo, hi, hi}, true}, Case{{lo, 0, lo + 200, 180}, false},
                       Case{{hi - 550, hi - 500, hi, hi}, false}, Case{{hi, hi, lo + 199, lo + 179}, true},
                       Case{{lo, lo, hi, lo + 180}, true}}) {
    OFX::RenderArguments args{};
    args.renderWindow = c.window;
    EXPECT_EQ(ofx::MorvantaCorvelaneMonitorCuda_x86_64::v7::Plugin::check_rendering(args), c.rendered)
        << c.window.x1 << "," << c.window.y1 << " " << c.window.x2 << "," << c.window.y2;
  }
}

TEST(Render, OutputThatIsNotFloatRgbaIsRefused) {
  for (const char* depth : {kOfxBitDepthHalf, kOfxBitDepthByte, kOfxBitDepthShort}) {
    SCOPED_TRACE(depth);
    Rendering r;
    ASSERT_TRUE(r.instance);
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle props = nullptr;
    ASSERT_EQ(OFX::Private::gEffectSuite->clipGetHandle(r.instance->handle(), "Output", &clip, &props), kOfxStatOK);
    host::PropSet::from(props)->set_string(kOfxImageEffectPropPixelDepth, depth);

    const host::FloatImage source = host::make_chart(64, 36);
    host::FloatImage output;
    // Reported, then answered as a failure: the host keeps no frame of it.
    EXPECT_EQ(r.instance->render(source, output, 0, 0, false), kOfxStatFailed);
    EXPECT_TRUE(untouched(output));
    ASSERT_EQ(r.loaded.host.messages().size(), 1u);
    EXPECT_EQ(r.loaded.host.messages()[0].type, kOfxMessageError);
    EXPECT_EQ(r.loaded.host.messages()[0].text, "kOfxStatErrUnsupported");
    EXPECT_EQ(r.loaded.host.messages()[0].id, "kOfxStatErrUnsupported");
  }
}

TEST(Render, FrameWithoutASourceImageIsReported) {
  for (const bool cuda : {false, true}) {
    SCOPED_TRACE(cuda ? "cuda stream" : "host memory");
    Rendering r;
    ASSERT_TRUE(r.instance);
    // A disconnected source: the host hands out no image for it.
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle props = nullptr;
    ASSERT_EQ(OFX::Private::gEffectSuite->clipGetHandle(r.instance->handle(), "Source", &clip, &props), kOfxStatOK);
    host::PropSet::from(props)->set_int(kOfxImageClipPropConnected, 0);

    host::FloatImage output;
    EXPECT_EQ(r.instance->render(host::make_chart(64, 36), output, 0, 0, cuda), kOfxStatFailed);
    EXPECT_TRUE(untouched(output));
    EXPECT_EQ(r.instance->outstanding_images(), 0u);
    ASSERT_EQ(r.loaded.host.messages().size(), 1u);
    EXPECT_EQ(r.loaded.host.messages()[0].type, kOfxMessageError);
    EXPECT_EQ(r.loaded.host.messages()[0].text, "the host supplied no source image");
  }
}

// A host that calls itself Corvelane but has none of its extension properties still gets a
// described effect that renders.
TEST(Render, HostWithoutTheExtensionPropertiesDescribesAndRenders) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "managed" : "unmanaged");
    host::HostConfig config = managed ? managed_host() : host::HostConfig{};
    config.extensions = false;
    Rendering r(config);
    ASSERT_EQ(r.loaded.describe_status, kOfxStatOK);
    ASSERT_TRUE(r.instance);
    const host::FloatImage source = host::make_chart(64, 36);
    host::FloatImage output;
    EXPECT_EQ(r.instance->render(source, output, 0, 0, false), kOfxStatOK);
    EXPECT_TRUE(written(output));
    EXPECT_TRUE(r.loaded.host.messages().empty());
  }
}
