// The film damage and overscan kernels' row routines give what their threads give: patches
// turned, warped, flipped, negative and reaching over the frame's edges and across chunks; the
// gate's parts, perforations and mask at sizes that clamp every part; the transform, the
// overlays, the fill, the crop and the pass.
#include <memory>

#include "row_check.h"

namespace {

using morvanta::kernels::test::Bytes;
using morvanta::kernels::test::bytes_of;
using morvanta::kernels::test::Case;
using morvanta::kernels::test::fill;
using morvanta::kernels::test::formats;
using morvanta::kernels::test::Format;
using morvanta::kernels::test::RowRoutines;
using morvanta::kernels::test::Texture2D;
using morvanta::kernels::test::values_of;

// The kernels' record of one patch (76 bytes).
struct PatchParams {
  float position_x, position_y;
  float scale_x, scale_y;
  float resolution_scale;
  float angle;
  float warp[9];
  float opacity;
  float chromaticity;
  unsigned char flip_x, flip_y, negative, reserved0, reserved1, alignment[3];
};
static_assert(sizeof(PatchParams) == 76, "patch record");

const Format& float_format() { return formats()[0]; }
const Format& half_format() { return formats()[1]; }

class DamageRows : public RowRoutines {
 protected:
  const PatchParams* device_patch(const PatchParams& p) {
    std::vector<float> words(sizeof(PatchParams) / 4);
    std::memcpy(words.data(), &p, sizeof(PatchParams));
    return reinterpret_cast<const PatchParams*>(device_floats(words));
  }

  // A texture of random texels that lives as long as the test.
  Texture2D& texture(std::size_t w, std::size_t h, const Format& f, unsigned seed) {
    textures_.push_back(std::make_unique<Texture2D>(w, h, f.desc, f.half, f.texel_size));
    fill(*textures_.back(), f, seed);
    return *textures_.back();
  }
  static Bytes record(const Texture2D& t) { return Bytes(t.record, t.record + 96); }

  // Kernels that read other texels of the source than their own never run in place.
  void compare_all(const std::vector<Case>& cases, bool in_place = true) {
    for (const Case& c : cases)
      for (const Format& f : formats()) {
        compare(c, f, 37, 21, 37, 21, false);                // rows end inside a block
        compare(c, f, 23, 30, 37, 21, false);                // a source of another size
        compare(c, f, 300, 5, 300, 5, false);                // rows longer than a chunk of texels
        if (in_place) compare(c, f, 37, 21, 37, 21, true);  // in place
      }
  }

  std::vector<std::unique_ptr<Texture2D>> textures_;
};

TEST_F(DamageRows, PatchesGiveWhatTheThreadsGive) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float perspective[9] = {1.1f, 0.05f, 0.1f, -0.05f, 0.9f, 0.05f, 0.02f, 0.03f, 1.0f};
  auto patch = [&](float px, float py, float scale, float angle, const float (&warp)[9], float opacity,
                   float chromaticity, int flips, bool negative) {
    PatchParams p{};
    p.position_x = px;
    p.position_y = py;
    p.scale_x = scale;
    p.scale_y = -0.8f * scale;  // the extent takes the magnitude
    p.angle = angle;
    std::memcpy(p.warp, warp, sizeof(p.warp));
    p.opacity = opacity;
    p.chromaticity = chromaticity;
    p.flip_x = flips & 1;
    p.flip_y = (flips >> 1) & 1;
    p.negative = negative;
    return device_patch(p);
  };
  const std::vector<const PatchParams*> records = {
      patch(0.3f, 0.5f, 1.5f, 0.4f, perspective, 0.9f, 1.0f, 0, false),   // turned and warped
      patch(0.35f, 0.45f, 1.2f, -1.1f, identity, 0.8f, 0.3f, 1, true),    // overlaps the first
      patch(0.98f, 0.02f, 1.0f, 0.0f, identity, 1.0f, 0.6f, 2, false),    // over the frame's corner
      patch(0.4f, 0.5f, 30.0f, 0.2f, perspective, 0.7f, 1.0f, 3, false),  // across chunks of a long row
      patch(0.6f, 0.6f, 1.5f, 0.0f, identity, 0.0f, 1.0f, 0, false),      // no opacity: skipped
      nullptr,                                                            // no record: skipped
      patch(NAN, 0.5f, 1.0f, 0.0f, identity, 0.5f, 1.0f, 0, false),       // a NaN centre covers all
  };
  const Texture2D& float_patch = texture(8, 6, float_format(), 3);
  const Texture2D& half_patch = texture(5, 7, half_format(), 4);
  // The mask has zeros and negatives, so some covered texels keep their colour.
  const Texture2D& mask = texture(9, 7, float_format(), 5);
  // A batch of n patches from the records, starting at `first`.
  auto batch = [&](int n, int first) {
    Case c;
    static const char* names[] = {"", "kernel_morvanta_patch01_overlay", "kernel_morvanta_patch02_overlay",
                                  "kernel_morvanta_patch03_overlay", "kernel_morvanta_patch04_overlay",
                                  "kernel_morvanta_patch05_overlay", "kernel_morvanta_patch06_overlay"};
    c.kernel = names[n];
    c.arguments = [&, n, first](const Bytes& s, const Bytes& d) {
      std::vector<Bytes> args = {s, d};
      for (int i = 0; i < n; ++i) {
        const std::size_t k = std::size_t(first + i) % records.size();
        args.push_back(record(k % 2 ? half_patch : float_patch));
        args.push_back(bytes_of(records[k]));
      }
      args.push_back(record(mask));
      return args;
    };
    return c;
  };
  compare_all({batch(1, 0), batch(2, 0), batch(3, 2), batch(4, 3), batch(5, 1), batch(6, 0), batch(6, 1),
               batch(1, 6)});
}

TEST_F(DamageRows, OverscanPartsGiveWhatTheThreadsGive) {
  // Parts a little off the sizes they are placed at, so that each read clamps.
  const Format& f = half_format();
  const Texture2D& left = texture(5, 19, f, 21);
  const Texture2D& right = texture(6, 23, f, 22);
  const Texture2D& top = texture(20, 4, f, 23);
  const Texture2D& bottom = texture(30, 3, f, 24);
  const Texture2D& wide_left = texture(140, 5, f, 25);
  const Texture2D& perforation_a = texture(4, 9, float_format(), 26);
  const Texture2D& perforation_b = texture(150, 21, f, 27);
  Texture2D& mask = texture(30, 15, f, 28);
  auto options = [&](float b_x, float weight_a, float weight_b, float exposure) {
    std::vector<float> o(17, 0.0f);
    o[10] = b_x;
    o[12] = weight_a;
    o[13] = weight_b;
    o[14] = exposure;
    return device_floats(o);
  };
  auto overscan = [&](const Texture2D& l, const Texture2D& r, const float* o) {
    Case c;
    c.kernel = "kernel_morvanta_overscan";
    c.arguments = [&, o](const Bytes& s, const Bytes& d) {
      return std::vector<Bytes>{s,
                                d,
                                record(l),
                                record(r),
                                record(top),
                                record(bottom),
                                record(perforation_a),
                                record(perforation_b),
                                record(mask),
                                bytes_of(o)};
    };
    return c;
  };
  const std::vector<Case> cases = {
      overscan(left, right, options(0.8f, 0.7f, 1.0f, 0.5f)),
      overscan(left, right, options(0.1f, 0.0f, 0.0f, -1.0f)),    // perforations off
      overscan(wide_left, right, options(-0.2f, 1.0f, 0.6f, 0.0f)),  // parts over each other and across chunks
  };
  compare_all(cases);

  // The mask the kernel writes beside the layer.
  for (const Case& c : cases) {
    std::vector<float> masks[2];
    for (int rows = 0; rows < 2; ++rows) {
      Texture2D destination(37, 21, f.desc, f.half, f.texel_size);
      fill(mask, f, 28);  // the mask back to its first texels
      launch(c, destination, destination, rows == 1);
      masks[rows] = values_of(mask, f);
    }
    EXPECT_EQ(masks[0], masks[1]);
  }
}

TEST_F(DamageRows, TransformOverlaysAndCopiesGiveWhatTheThreadsGive) {
  auto floats = [](std::vector<float> v) {
    std::vector<Bytes> out;
    for (float x : v) out.push_back(bytes_of(x));
    return out;
  };
  const Texture2D& overlay = texture(30, 17, float_format(), 31);
  const Texture2D& large = texture(320, 9, half_format(), 32);
  auto over = [&](const Texture2D& o, float level, float2 offset) {
    return [&o, level, offset] {
      return std::vector<Bytes>{record(o), bytes_of(level), bytes_of(false), bytes_of(true), bytes_of(offset)};
    };
  };
  auto paste = [&](const Texture2D& o, float2 origin) {
    return [&o, origin] { return std::vector<Bytes>{record(o), bytes_of(origin)}; };
  };
  Case fill_case{"kernel_morvanta_fill", nullptr};
  fill_case.arguments = [](const Bytes&, const Bytes& d) {
    return std::vector<Bytes>{d, bytes_of(float4{0.25f, -0.5f, 1.5f, 1.0f})};
  };
  auto crop = [](int left, int top) {
    return [=] { return std::vector<Bytes>{bytes_of(left), bytes_of(top)}; };
  };
  compare_all({
      {"kernel_morvanta_overscan_overlay", over(overlay, 1.0f, float2{3.0f, 2.0f})},
      {"kernel_morvanta_overscan_overlay", over(overlay, 0.6f, float2{-4.5f, 10.25f})},
      {"kernel_morvanta_overscan_overlay", over(large, 1.0f, float2{-10.0f, -2.0f})},
      {"kernel_morvanta_viewport_overlay", paste(overlay, float2{5.4f, -3.0f})},
      {"kernel_morvanta_viewport_overlay", paste(large, float2{-7.0f, 1.0f})},
      fill_case,
      {"kernel_morvanta_pass", [] { return std::vector<Bytes>{}; }},
  });
  compare_all({{"kernel_transformation", [&] { return floats({1.0f, 1.0f, -0.1f, 0.05f, 0.0f}); }},
               {"kernel_transformation", [&] { return floats({0.8f, 0.7f, 0.2f, -0.1f, 0.3f}); }},
               {"kernel_transformation", [&] { return floats({1.3f, 1.3f, 0.0f, 0.0f, -2.0f}); }},
               {"kernel_transformation", [&] { return floats({0.0f, 1.0f, 0.0f, 0.0f, 0.0f}); }},  // guarded scale
               {"kernel_crop", crop(3, 2)},
               {"kernel_crop", crop(-5, -3)},
               {"kernel_crop", crop(20, 40)}},
              false);
  // The pass between formats converts as the threads do.
  for (const Format& from : formats())
    for (const Format& to : formats()) {
      std::vector<float> results[2];
      for (int rows = 0; rows < 2; ++rows) {
        Texture2D source(37, 21, from.desc, from.half, from.texel_size);
        Texture2D destination(37, 21, to.desc, to.half, to.texel_size);
        fill(source, from, 7);
        launch({"kernel_morvanta_pass", [] { return std::vector<Bytes>{}; }}, source, destination, rows == 1);
        results[rows] = values_of(destination, to);
      }
      for (std::size_t i = 0; i < results[0].size(); ++i)
        if (!(std::isnan(results[0][i]) && std::isnan(results[1][i]))) {
          ASSERT_EQ(results[0][i], results[1][i]) << from.name << " to " << to.name << " at " << i;
        }
    }
}

}  // namespace
