// Moving frames between host images and textures: row bytes, bounds, precision, and which
// paths launch a kernel.
#include "PluginTestSupport.h"

#include <morvanta/cuda_cpu/testing.h>
#include <morvanta/gpu/DeviceCache.h>
#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/ofx/ImageAdaptors.h>

#include <Properties.h>
#include <cuda.h>
#include <cuda_runtime.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace morvanta;
using namespace morvanta::ofx::testing;
namespace cpu = morvanta::cuda_cpu::testing;

namespace {

// These two kernels convert no colours, so the tests can compare floats for exact equality.
constexpr const char* plain_upload = "kernel_buffer_to_texture";
constexpr const char* plain_download = "kernel_texture_to_buffer";
// value_at never returns a negative number, so a float still equal to this was not written by a
// download of its pixels.
constexpr float sentinel = -7.0f;

// Gives x, y and channel a decimal place each, so at these small sizes a swapped row, column or
// channel shows up as a wrong value. Pixel (2, 1), channel 3, is about 0.123.
float value_at(int x, int y, int c) { return float(x) * 0.01f + float(y) * 0.1f + float(c) * 0.001f; }

// A host image of width x height float RGBA pixels with the given row bytes (negative: rows
// run downwards in memory), in host or device memory. Padding holds the sentinel.
class TestImage {
 public:
  TestImage(int width, int height, int row_bytes, bool device, bool fill = true)
      : width_(width), height_(height), row_bytes_(row_bytes), device_(device) {
    const std::size_t stride = std::size_t(std::abs(row_bytes));
    // Padding is counted in whole floats, so row_bytes must be a multiple of four.
    host_.assign(stride * std::size_t(height) / sizeof(float), sentinel);
    // Without fill the pixels keep the sentinel too, which lets a test count what a download
    // wrote.
    for (int y = 0; fill && y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) *host_pixel(x, y, c) = value_at(x, y, c);
    if (device_) {
      EXPECT_EQ(cudaMalloc(&device_memory_, bytes()), cudaSuccess);
      EXPECT_EQ(cudaMemcpy(device_memory_, host_.data(), bytes(), cudaMemcpyHostToDevice), cudaSuccess);
    }
    // The data pointer must address the row of the lowest y. With rows running downwards that row
    // is last in memory: for height 5 and a stride of 112 bytes the pointer lies 4 x 112 = 448
    // bytes in.
    const int origin_row = row_bytes < 0 ? height - 1 : 0;
    char* base = static_cast<char*>(device_ ? device_memory_ : static_cast<void*>(host_.data()));
    props_.define_pointer(kOfxImagePropData, {base + std::size_t(origin_row) * stride});
    // The bounds start away from zero, so code that used image coordinates as buffer offsets would
    // miss the pixels.
    props_.define_int(kOfxImagePropBounds, {10, 20, 10 + width, 20 + height});
    props_.define_int(kOfxImagePropRegionOfDefinition, {10, 20, 10 + width, 20 + height});
    props_.define_int(kOfxImagePropRowBytes, {row_bytes});
    props_.define_string(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
    props_.define_string(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
  }
  ~TestImage() {
    if (device_memory_) cudaFree(device_memory_);
  }

  // The image reads this object's property set and memory, so the TestImage must outlive it.
  morvanta::Image image() { return morvanta::Image(new OFX::Image(props_.handle())); }

  // The memory as the test sees it (copied back from the device first).
  const std::vector<float>& memory() {
    if (device_) cudaMemcpy(host_.data(), device_memory_, bytes(), cudaMemcpyDeviceToHost);
    return host_;
  }
  // Works on the host copy only. For a device image call memory() first, or the values are those
  // from before the download.
  float* host_pixel(int x, int y, int c) {
    const int row = row_bytes_ < 0 ? height_ - 1 - y : y;
    return &host_[(std::size_t(row) * std::size_t(std::abs(row_bytes_))) / sizeof(float) + std::size_t(x) * 4 + c];
  }
  std::size_t bytes() const { return std::size_t(std::abs(row_bytes_)) * std::size_t(height_); }

 private:
  int width_, height_, row_bytes_;
  bool device_;
  std::vector<float> host_;
  void* device_memory_ = nullptr;
  host::PropSet props_;
};

class AdaptorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded.load_status, kOfxStatOK);  // the support layer's suites
    // Borrowed for one test; TearDown gives it back.
    queue = SimpleSingleton<gpu_device_cache>::Instance().get_default_command_queue();
    ASSERT_NE(queue, nullptr);
    // The test's device images are memory of the queue's context, as a host's are of its
    // stream's: CUDA copies no other context's memory on that stream.
    ASSERT_EQ(cuStreamGetCtx(static_cast<CUstream>(queue), &context), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxPushCurrent(context), CUDA_SUCCESS);
  }
  void TearDown() override {
    CUcontext popped = nullptr;
    // The context is still null if SetUp stopped before finding it, and then nothing was pushed
    // that could be popped.
    if (context) cuCtxPopCurrent(&popped);
    SimpleSingleton<gpu_device_cache>::Instance().return_command_queue(queue);
  }

  // Expects four 32-bit floats per texel, so it suits textures uploaded with half precision off.
  // get_contents yields a true value on failure.
  static std::vector<float> contents(const std::shared_ptr<TextureHolder>& texture) {
    std::vector<float> out(texture->get_width() * texture->get_height() * 4);
    EXPECT_FALSE(texture->get_contents(out.data(), out.size() * sizeof(float)));
    return out;
  }

  Loaded loaded;
  void* queue = nullptr;
  CUcontext context = nullptr;
};

struct Layout {
  const char* name;
  // Padding at the end of a row; 48 bytes are three more pixels.
  int extra_bytes;  // beyond width x 16
  bool downwards;
  bool device;
};

const Layout layouts[] = {
    {"packed host", 0, false, false},     {"padded host", 48, false, false},
    {"downwards host", 0, true, false},   {"padded downwards host", 32, true, false},
    {"packed device", 0, false, true},    {"padded device", 64, false, true},
};

}  // namespace

// Whatever the order and padding of the rows in memory, texel row y must hold image row y. The
// padded host case has rows of 7 x 16 + 48 = 160 bytes, of which the last 48 must not reach the
// texture.
TEST_F(AdaptorsTest, UploadHonoursTheHostLayout) {
  const int width = 7, height = 5;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const int row = width * 16 + layout.extra_bytes;
    TestImage source(width, height, layout.downwards ? -row : row, layout.device);
    Image2Texture upload(queue, source.image(), layout.device, false, plain_upload, true, "");
    ASSERT_TRUE(upload.get_texture());
    EXPECT_EQ(upload.get_texture()->get_width(), std::size_t(width));
    EXPECT_EQ(upload.get_texture()->get_height(), std::size_t(height));
    const std::vector<float> texels = contents(upload.get_texture());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(texels[(std::size_t(y) * width + x) * 4 + c], value_at(x, y, c));
  }
}

// The source is always packed host memory, so a failure points to the layout of the destination.
TEST_F(AdaptorsTest, DownloadWritesOnlyThePixels) {
  const int width = 6, height = 4;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const int row = width * 16 + layout.extra_bytes;
    TestImage source(width, height, row, false);
    Image2Texture upload(queue, source.image(), false, false, plain_upload, true, "");

    TestImage destination(width, height, layout.downwards ? -row : row, layout.device, false);
    Image out = destination.image();
    ImageFromTexture(queue, out, upload.get_texture(), layout.device, false, plain_download, true, "");
    const std::vector<float>& memory = destination.memory();
    std::size_t pixels = 0;
    for (float v : memory) pixels += v != sentinel ? 1 : 0;
    // For 6 x 4 pixels exactly 96 floats must differ from the sentinel. More means padding was
    // touched, fewer means pixels were missed.
    EXPECT_EQ(pixels, std::size_t(width * height * 4)) << "padding was written";
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(*destination.host_pixel(x, y, c), value_at(x, y, c));
  }
}

// Tries a destination that is too low, one too narrow and one too wide. The refusal must come
// before the first write, so the whole buffer still has to hold the sentinel.
TEST_F(AdaptorsTest, DownloadRefusesATextureOfAnotherSize) {
  TestImage source(8, 8, 8 * 16, false);
  Image2Texture upload(queue, source.image(), false, false, plain_upload, true, "");
  for (const auto& [width, height] : {std::pair{8, 6}, std::pair{6, 8}, std::pair{9, 8}}) {
    TestImage destination(width, height, width * 16, false, false);
    Image out = destination.image();
    EXPECT_THROW(ImageFromTexture(queue, out, upload.get_texture(), false, false, plain_download, true, ""),
                 std::runtime_error);
    const auto& memory = destination.memory();
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](float v) { return v == sentinel; }));
  }
}

// Uploads with the converting kernel and downloads with its inverse, which must give the linear
// values back. The list includes 0.0078125, where ACEScct passes from its linear to its
// logarithmic part.
TEST_F(AdaptorsTest, AcesConversionRoundTrip) {
  // Greys, then colours.
  const std::vector<float> values = {0.0f, 0.001f, 0.0078125f, 0.18f, 0.5f, 1.0f, 4.0f, 16.0f};
  std::vector<float> pixels;
  for (float v : values) pixels.insert(pixels.end(), {v, v, v, 1.0f});
  // Unequal channels bring the colour matrices into play, which leave greys neutral, and an alpha
  // of 0.5 shows that alpha comes through unconverted.
  for (float v : values) pixels.insert(pixels.end(), {v, v * 0.5f, v * 0.25f, 0.5f});
  const int width = int(pixels.size() / 4);
  Rgba2Texture upload(queue, pixels.data(), std::size_t(width), 1, false, false, "kernel_buffer_to_texture_ap0_acescct",
                      true, "");
  // 18% grey lands near the published ACEScct value of 0.4135.
  const std::vector<float> encoded = contents(upload.get_texture());
  // Index 3 is the grey of 0.18. Red and blue are both checked, since a neutral input must stay
  // neutral after the change of primaries.
  EXPECT_NEAR(encoded[3 * 4 + 0], 0.4135f, 0.001f);
  EXPECT_NEAR(encoded[3 * 4 + 2], 0.4135f, 0.001f);
  std::vector<float> back(pixels.size(), sentinel);
  RgbaFromTexture(queue, back.data(), upload.get_texture(), false, false, "kernel_texture_to_buffer_acescct_ap0", true,
                  "");
  // The tolerance grows with the value: 0.0001 at zero and 0.0017 at 16.
  for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_NEAR(back[i], pixels[i], 1e-4f + 1e-4f * pixels[i]) << i;
}

// Every upload runs its kernel, even where a copy would do: the kernel settles the edge values.
TEST_F(AdaptorsTest, HalfTexturesAndTheUploadKernels) {
  const int width = 4, height = 3;
  struct Case { const char* name; bool device; bool half; const char* kernel; std::uint64_t launches; };
  const Case cases[] = {
      {"device, float, plain", true, false, plain_upload, 1},
      {"device, half, plain", true, true, plain_upload, 1},
      {"host, float, plain", false, false, plain_upload, 1},
      {"device, float, converting", true, false, "kernel_buffer_to_texture_ap0_acescct", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage source(width, height, width * 16, c.device);
    // Reset after the source image is built, so that only the launches of the upload are counted.
    cpu::reset_counters();
    Image2Texture upload(queue, source.image(), c.device, c.half, c.kernel, true, "");
    EXPECT_EQ(cpu::counters().launches, c.launches);
    EXPECT_EQ(upload.get_texture()->get_desc().pixel_format, c.half ? TextureDesc::rgba16f : TextureDesc::rgba32f);
  }
  // A 16-bit texture read into host memory arrives as 32-bit floats.
  std::vector<float> pixels(std::size_t(width * height * 4), 0.5f);
  Rgba2Texture upload(queue, pixels.data(), width, height, false, true, plain_upload, true, "");
  std::vector<float> back(pixels.size(), sentinel);
  RgbaFromTexture(queue, back.data(), upload.get_texture(), false, true, plain_download, true, "");
  // Exact equality is fair here because 0.5 has an exact 16-bit float form.
  EXPECT_EQ(back, pixels);
}

// The download tells a frame whose texture holds a value that is not finite, on every path.
TEST_F(AdaptorsTest, DownloadTellsWhetherTheFrameIsFinite) {
  const int width = 5, height = 3;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const char* kernel : {plain_download, "kernel_texture_to_buffer_acescct_ap0"})
    for (const Layout& layout : layouts)
      for (const float odd : {0.25f, nan, inf, -inf}) {
        SCOPED_TRACE(std::string(kernel) + ", " + layout.name + ", " + std::to_string(odd));
        std::vector<float> texels(std::size_t(width * height * 4), 0.4f);
        // Channel 1 of pixel 7, which is x = 2, y = 1 at width 5: inside the frame, so a check of
        // only the first or last texel would miss it.
        texels[4 * 7 + 1] = odd;
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        const auto texture = TextureHolder::Make(queue, desc, texels.data(), false);
        const int row = width * 16 + layout.extra_bytes;
        TestImage destination(width, height, layout.downwards ? -row : row, layout.device, false);
        Image out = destination.image();
        const ImageFromTexture download(queue, out, texture, layout.device, false, kernel, true, "");
        // The answer must follow the texel itself with the converting kernel too, whatever the
        // conversion would make of an infinity.
        EXPECT_EQ(download.is_finite(), std::isfinite(odd));
      }
}
