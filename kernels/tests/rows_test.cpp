// Kernels with a row routine give what their threads give, in every texture format, at sizes
// that are not whole blocks, with a source of another size, and in place. A row routine that
// read or wrote the wrong texels, converted a format differently or mishandled the row's end
// would show here.
#include "row_check.h"

namespace {

using morvanta::kernels::test::bytes_of;
using morvanta::kernels::test::Case;
using morvanta::kernels::test::formats;
using morvanta::kernels::test::Format;
using morvanta::kernels::test::RowRoutines;
using morvanta::kernels::test::Texture2D;
using morvanta::kernels::test::Texture3D;

struct int2v {
  int x, y;
};

// Source boost arguments: exposure, contrast, midtone, colour contrast, colour boost, developer.
std::vector<std::vector<unsigned char>> boost(float exposure, float color_boost, bool developer) {
  return {bytes_of(exposure), bytes_of(0.3f), bytes_of(-0.2f), bytes_of(1.2f), bytes_of(color_boost), bytes_of(developer)};
}

// Film compression arguments: impact, range, white point, colour density.
std::vector<std::vector<unsigned char>> compression(float impact) {
  return {bytes_of(impact), bytes_of(0.4f), bytes_of(1.5f), bytes_of(0.5f)};
}

TEST_F(RowRoutines, GiveWhatTheThreadsGive) {
  // A table that is not the identity: rows must read the same cells.
  Texture3D table(17, 17, 17);
  {
    std::vector<float4> cells(17 * 17 * 17);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.1f, 1.2f);
    for (auto& c : cells) c = float4{u(rng), u(rng), u(rng), 1.0f};
    cudaMemcpy3DParms p{};
    p.srcPtr = make_cudaPitchedPtr(cells.data(), 17 * 16, 17, 17);
    p.dstArray = table.array;
    p.extent = make_cudaExtent(17, 17, 17);
    p.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaSuccess, cudaMemcpy3D(&p));
  }
  struct TransferA {
    unsigned char enabled, reserved[3];
    float values[6];
  };
  struct TransferB {
    unsigned char enabled, reserved[3];
    float values[10];
  };
  const TransferA rec709{1, {}, {1.0f / 0.45f, 0.081f, 1.0f / 1.099f, 0.099f / 1.099f, 1.0f, 0.0f}};
  const TransferB acescct{1, {}, {1.0f / 17.52f, 9.72f / 17.52f, 0.0f, 0.0078125f, 10.5402377f, 0, 0, 0, 0, 0}};
  float forward[16] = {0.9f, 0.05f, 0.02f, 0, 0.08f, 0.9f, 0.03f, 0, 0.02f, 0.05f, 0.95f, 0, 0.01f, -0.01f, 0, 1};
  float inverse[16] = {1.1f, -0.05f, -0.02f, 0, -0.08f, 1.1f, -0.03f, 0, -0.02f, -0.05f, 1.05f, 0, 0, 0, 0, 1};
  std::vector<unsigned char> table_record(table.record, table.record + 104);
  auto stream = [&](int direction, bool lut, bool func) {
    return [=] {
      return std::vector<std::vector<unsigned char>>{
          table_record, bytes_of(rec709), bytes_of(acescct), bytes_of(forward), bytes_of(inverse),
          bytes_of(direction), bytes_of(lut), bytes_of(func), bytes_of(0.75f)};
    };
  };
  std::vector<float> zone_colours(48);
  for (std::size_t i = 0; i < zone_colours.size(); ++i) zone_colours[i] = float((i * 37) % 48) / 47.0f;
  const float* colours = device_floats(zone_colours);

  // A small overlay with transparent, partly and fully opaque texels.
  morvanta::kernels::test::Texture2D overlay(9, 7, cudaCreateChannelDesc<float4>(), false, 16);
  {
    std::vector<float4> texels(9 * 7);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = float4{u(rng), u(rng), u(rng), i % 3 == 0 ? 0.0f : u(rng)};
    overlay.upload(texels);
  }
  const std::vector<unsigned char> overlay_record(overlay.record, overlay.record + 96);
  // A wide legend-like overlay: transparent but for columns 128 to 170 (the first just past a
  // chunk of 128 texels), in two flat colours and one odd texel that differ in green and blue
  // only, so whole chunks of a row are transparent and colours come in runs.
  morvanta::kernels::test::Texture2D legend(300, 6, cudaCreateChannelDesc<float4>(), false, 16);
  {
    std::vector<float4> texels(300 * 6, float4{0.3f, 0.6f, 0.9f, 0.0f});
    for (unsigned y = 0; y < 6; ++y)
      for (unsigned x = 128; x <= 170; ++x)
        texels[y * 300 + x] = x == 160 ? float4{0.5f, 0.2f, 0.9f, 0.5f}
                                       : (x < 151 ? float4{0.5f, 0.5f, 0.0f, 1.0f} : float4{0.5f, 0.8f, 0.4f, 0.75f});
    legend.upload(texels);
  }
  const std::vector<unsigned char> legend_record(legend.record, legend.record + 96);
  // A wide overlay of varied texels, all partly opaque: drawn at a fractional offset, whole
  // chunks of a row share one weight and are blended as runs.
  morvanta::kernels::test::Texture2D varied(300, 6, cudaCreateChannelDesc<float4>(), false, 16);
  {
    std::vector<float4> texels(300 * 6);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float4& t : texels) t = float4{u(rng), u(rng), u(rng), 0.05f + u(rng)};
    varied.upload(texels);
  }
  const std::vector<unsigned char> varied_record(varied.record, varied.record + 96);
  struct Offset {
    float x, y;
  };
  auto drawn_from = [&](const std::vector<unsigned char>& record, Offset offset, bool first, bool second) {
    return [=] {
      return std::vector<std::vector<unsigned char>>{record, bytes_of(0.8f), bytes_of(first), bytes_of(second),
                                                     bytes_of(offset)};
    };
  };
  auto drawn = [&](Offset offset, bool first, bool second) { return drawn_from(overlay_record, offset, first, second); };

  // A packed host-side frame for the upload kernels, as large as the largest destination.
  std::vector<float> frame(300 * 30 * 4);
  {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-0.05f, 2.0f);
    for (float& v : frame) v = u(rng);
  }
  const float* buffer = device_floats(frame);
  auto upload = [=](const morvanta::kernels::test::Bytes&, const morvanta::kernels::test::Bytes& destination) {
    return std::vector<morvanta::kernels::test::Bytes>{bytes_of(buffer), destination};
  };

  const std::vector<Case> cases = {
      {"kernel_morvanta_pass", [] { return std::vector<std::vector<unsigned char>>{}; }},
      {"kernel_dilate", [] { return std::vector<std::vector<unsigned char>>{bytes_of(3), bytes_of(int2v{1, 0})}; }},
      {"kernel_dilate", [] { return std::vector<std::vector<unsigned char>>{bytes_of(4), bytes_of(int2v{0, 1})}; }},
      {"kernel_erode", [] { return std::vector<std::vector<unsigned char>>{bytes_of(2), bytes_of(int2v{1, 0})}; }},
      {"kernel_erode", [] { return std::vector<std::vector<unsigned char>>{bytes_of(5), bytes_of(int2v{1, 1})}; }},
      {"kernel_buffer_to_texture", nullptr, upload},
      {"kernel_buffer_to_texture_ap0_acescct", nullptr, upload},
      {"kernel_overlay_image", drawn({5.3f, 4.0f}, false, false)},
      {"kernel_overlay_image", drawn({-3.5f, 10.25f}, false, false)},
      {"kernel_overlay_image", drawn({12.0f, 0.0f}, true, false)},
      {"kernel_overlay_image", drawn({0.0f, 0.0f}, false, true)},
      {"kernel_overlay_image", drawn_from(legend_record, {0.0f, 2.0f}, false, false)},
      {"kernel_overlay_image", drawn_from(legend_record, {-0.5f, 1.25f}, false, false)},
      {"kernel_overlay_image", drawn_from(varied_record, {-0.3f, 0.6f}, false, false)},
      {"kernel_overlay_image", drawn_from(varied_record, {2.7f, 1.0f}, false, false)},
      // The unprocessed input, smaller than the frames or as wide, read clamped into its size.
      {"kernel_morvanta_output_blend", [=] { return std::vector<std::vector<unsigned char>>{overlay_record, bytes_of(0.35f)}; }},
      {"kernel_morvanta_output_blend", [=] { return std::vector<std::vector<unsigned char>>{legend_record, bytes_of(1.0f)}; }},
      {"kernel_stream_transform_ext", stream(0, true, true)},
      {"kernel_stream_transform_ext", stream(1, true, true)},
      {"kernel_stream_transform_ext", stream(0, false, true)},
      {"kernel_stream_transform_ext", stream(0, true, false)},  // the table alone: the usual case
      {"kernel_stream_transform_ext", stream(1, true, false)},
      {"kernel_falseColor", [=] { return std::vector<std::vector<unsigned char>>{bytes_of(colours), bytes_of(16)}; }},
      {"kernel_falseColor", [=] { return std::vector<std::vector<unsigned char>>{bytes_of(colours), bytes_of(5)}; }},
      {"kernel_falseColor", [=] { return std::vector<std::vector<unsigned char>>{bytes_of(colours), bytes_of(0)}; }},
      {"kernel_clipping_colors", [] { return std::vector<std::vector<unsigned char>>{bytes_of(0.1f), bytes_of(0.9f)}; }},
      // Source boost: off, exposure only, developer without and with colour boost.
      {"kernel_morvanta_source_boost", [] { return boost(0.0f, 0.0f, false); }},
      {"kernel_morvanta_source_boost", [] { return boost(1.5f, 0.0f, false); }},
      {"kernel_morvanta_source_boost", [] { return boost(-0.7f, 0.0f, true); }},
      {"kernel_morvanta_source_boost", [] { return boost(0.3f, 0.6f, true); }},
      {"kernel_white_balance", [] { return std::vector<std::vector<unsigned char>>{bytes_of(0.0f), bytes_of(0.0f)}; }},
      {"kernel_white_balance", [] { return std::vector<std::vector<unsigned char>>{bytes_of(0.4f), bytes_of(-0.2f)}; }},
      {"kernel_morvanta_film_compression", [] { return compression(0.0f); }},
      {"kernel_morvanta_film_compression", [] { return compression(0.8f); }},
  };
  for (const Case& c : cases) {
    for (const Format& f : formats()) {
      compare(c, f, 37, 21, 37, 21, false);    // rows end inside a block
      compare(c, f, 23, 30, 37, 21, false);    // a source of another size
      compare(c, f, 300, 5, 300, 5, false);    // rows longer than a chunk of texels
      compare(c, f, 37, 21, 37, 21, true);     // in place
    }
  }
}

// White balance and source boost (without colour boost) shift the codes of chunks that stay in
// the log segment: gains over and under 1 on rows of such codes, with the texels a shift must
// not take, against the threads' trip through light.
TEST_F(RowRoutines, GainsInTheLogSegmentGiveWhatTheThreadsGive) {
  const std::vector<float4> texels = morvanta::kernels::test::log_segment_rows();
  auto args = [](std::vector<std::vector<unsigned char>> a) { return [=] { return a; }; };
  const Case cases[] = {
      {"kernel_white_balance", args({bytes_of(0.4f), bytes_of(-0.2f)})},
      {"kernel_white_balance", args({bytes_of(-0.6f), bytes_of(0.3f)})},
      {"kernel_morvanta_source_boost", args(boost(1.5f, 0.0f, false))},
      {"kernel_morvanta_source_boost", args(boost(-0.7f, 0.0f, false))},
      {"kernel_morvanta_source_boost", args(boost(-0.7f, 0.0f, true))},
      {"kernel_morvanta_source_boost", args(boost(0.0f, 0.0f, true))},
  };
  for (const Case& c : cases)
    for (const Format& f : {formats()[0], formats()[1]})
      compare_texels(c, f, texels, morvanta::kernels::test::log_rows_width, morvanta::kernels::test::log_rows_height);
}

// Frames too large to stay in the cache are written past it (non-temporal stores, fenced by
// the launch): the texels must be the threads' all the same, to the odd texel at a row's end,
// in place too. 3001x1100 is over that size in float and in half float.
TEST_F(RowRoutines, LargeFramesGiveWhatTheThreadsGive) {
  const Case clipping{"kernel_clipping_colors",
                      [] { return std::vector<std::vector<unsigned char>>{bytes_of(0.1f), bytes_of(0.9f)}; }};
  for (const Format& f : formats()) {
    if (f.texel_size != 16) continue;  // float and half
    compare(clipping, f, 3001, 1100, 3001, 1100, false);
    compare(clipping, f, 3001, 1100, 3001, 1100, true);
  }
}

// The single-channel convolutions work on buffers: both directions, kernels longer than the
// image, through rows and through threads.
TEST_F(RowRoutines, ConvolutionsGiveWhatTheThreadsGive) {
  for (const auto& [width, height] : {std::pair<int, int>{37, 21}, {300, 5}, {5, 40}}) {
    std::vector<float> plane(std::size_t(width) * height);
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-1.0f, 2.0f);
    for (float& v : plane) v = u(rng);
    const float* input = device_floats(plane);
    for (const int count : {1, 7, 61}) {
      std::vector<float> weights(static_cast<std::size_t>(count));
      for (float& w : weights) w = u(rng);
      const float* taps = device_floats(weights);
      for (const char* kernel : {"kernel_convolve_horizontal", "kernel_convolve_vertical"}) {
        SCOPED_TRACE(std::string(kernel) + " " + std::to_string(width) + "x" + std::to_string(height) + " taps " +
                     std::to_string(count));
        std::vector<float> results[2];
        for (int rows = 0; rows < 2; ++rows) {
          float* output = const_cast<float*>(device_floats(std::vector<float>(plane.size(), -7.0f)));
          morvanta::cuda_cpu::testing::set_row_routines(rows == 1);
          CUfunction f = nullptr;
          ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, module_, kernel));
          int w = width, h = height, n = count, edge = 0, channel = 0;
          void* args[] = {&input, &output, &w, &h, &taps, &n, &edge, &channel};
          ASSERT_EQ(CUDA_SUCCESS, cuLaunchKernel(f, unsigned(width + 15) / 16, unsigned(height + 7) / 8, 1, 16, 8, 1, 0,
                                                 nullptr, args, nullptr));
          ASSERT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
          results[rows].resize(plane.size());
          ASSERT_EQ(cudaSuccess, cudaMemcpy(results[rows].data(), output, plane.size() * 4, cudaMemcpyDeviceToHost));
        }
        for (std::size_t i = 0; i < plane.size(); ++i)
          ASSERT_NEAR(results[0][i], results[1][i], 1e-5f * std::fmax(1.0f, std::fabs(results[0][i]))) << "element " << i;
      }
    }
  }
}

// The channel-plane kernels of the blurs: a channel of the texture into a plane of its size
// and back into a channel of the texture, with the log transform on and off.
TEST_F(RowRoutines, ChannelPlanesGiveWhatTheThreadsGive) {
  std::vector<float> values(300 * 30);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-0.2f, 3.0f);
  for (float& v : values) v = u(rng);
  const float* plane = device_floats(values);
  struct Transform {
    int n;
    float a, b;
    unsigned flag;
    int direction;
  };
  for (const Transform t : {Transform{0, 0.0f, 0.0f, 0u, 0}, Transform{2, 4.0f, 0.8f, 1u, 0}, Transform{1, 4.0f, 0.8f, 1u, 1}}) {
    // Back into the texture: the plane has the destination's size.
    auto back = [=](const morvanta::kernels::test::Bytes& in, const morvanta::kernels::test::Bytes& destination) {
      std::uint64_t w = 0, h = 0;
      std::memcpy(&w, destination.data() + 24, 8);
      std::memcpy(&h, destination.data() + 32, 8);
      return std::vector<morvanta::kernels::test::Bytes>{
          in, destination, bytes_of(plane), bytes_of(int(w)), bytes_of(int(h)), bytes_of(t.n), bytes_of(t.a),
          bytes_of(t.b), bytes_of(t.flag), bytes_of(0), bytes_of(t.direction)};
    };
    const Case c{"one_channel_to_image", nullptr, back};
    for (const Format& f : formats()) {
      compare(c, f, 37, 21, 37, 21, false);
      compare(c, f, 23, 30, 37, 21, false);
      compare(c, f, 300, 5, 300, 5, false);
      compare(c, f, 37, 21, 37, 21, true);
    }
    // Into a plane of the texture's size.
    for (const Format& f : formats()) {
      SCOPED_TRACE(std::string("image_to_one_channel ") + f.name);
      morvanta::kernels::test::Texture2D source(37, 21, f.desc, f.half, f.texel_size);
      morvanta::kernels::test::fill(source, f, 3);
      std::vector<float> results[2];
      for (int rows = 0; rows < 2; ++rows) {
        float* out = const_cast<float*>(device_floats(std::vector<float>(37 * 21, -9.0f)));
        morvanta::cuda_cpu::testing::set_row_routines(rows == 1);
        CUfunction fn = nullptr;
        ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&fn, module_, "image_to_one_channel"));
        std::vector<unsigned char> record(source.record, source.record + 96);
        int pw = 37, ph = 21, kind = 0;
        void* args[] = {record.data(), &out, &pw, &ph, const_cast<int*>(&t.n), const_cast<float*>(&t.a),
                        const_cast<float*>(&t.b), const_cast<unsigned*>(&t.flag), &kind, const_cast<int*>(&t.direction)};
        ASSERT_EQ(CUDA_SUCCESS, cuLaunchKernel(fn, 3, 3, 1, 16, 8, 1, 0, nullptr, args, nullptr));
        ASSERT_EQ(CUDA_SUCCESS, cuCtxSynchronize());
        results[rows].resize(37 * 21);
        ASSERT_EQ(cudaSuccess, cudaMemcpy(results[rows].data(), out, results[rows].size() * 4, cudaMemcpyDeviceToHost));
      }
      for (std::size_t i = 0; i < results[0].size(); ++i) {
        if (std::isnan(results[0][i]) && std::isnan(results[1][i])) continue;
        ASSERT_EQ(results[0][i], results[1][i]) << "element " << i;
      }
    }
  }
}

// From a half-float source, white balance and source boost take each channel's trip through
// light from a table of every half value: each of the 65536 values, in rows of an odd width
// (a chunk with an odd count) beside rows that stay in the log segment, gives exactly what
// the same value gives from a float source, which works it out texel by texel.
TEST_F(RowRoutines, HalfSourcesGiveExactlyWhatFloatSourcesGive) {
  using morvanta::kernels::test::float_to_half;
  using morvanta::kernels::test::half_to_float;
  const std::size_t w = 255, every = 258, h = every + 4;  // 258 rows of 255 hold every half value
  std::vector<ushort4> halves(w * h);
  for (std::size_t i = 0; i < w * every; ++i)
    halves[i] = ushort4{std::uint16_t(i), std::uint16_t(i * 40503u), std::uint16_t(i * 9973u + 17u),
                        std::uint16_t(0x3c00u ^ (i & 0x8001u))};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> code(0.2f, 1.3f);
  for (std::size_t i = w * every; i < w * h; ++i)
    halves[i] = ushort4{float_to_half(code(rng)), float_to_half(code(rng)), float_to_half(code(rng)),
                        std::uint16_t(i % 3 ? 0x3c00 : 0x8000)};  // alpha -0 stays -0
  halves[w * (every + 1) + 254].y = float_to_half(0.16f);  // a chunk's odd last texel outside the segment
  halves[w * (every + 2) + 3].z = float_to_half(8.0f);
  std::vector<float4> floats(halves.size());
  for (std::size_t i = 0; i < halves.size(); ++i)
    floats[i] = float4{half_to_float(halves[i].x), half_to_float(halves[i].y), half_to_float(halves[i].z),
                       half_to_float(halves[i].w)};
  auto args = [](std::vector<std::vector<unsigned char>> a) { return [=] { return a; }; };
  const Case cases[] = {
      {"kernel_white_balance", args({bytes_of(0.4f), bytes_of(-0.2f)})},
      {"kernel_white_balance", args({bytes_of(-0.6f), bytes_of(0.3f)})},
      {"kernel_morvanta_source_boost", args(boost(1.5f, 0.0f, false))},
      {"kernel_morvanta_source_boost", args(boost(-0.7f, 0.0f, true))},
      {"kernel_morvanta_source_boost", args(boost(0.3f, 0.0f, true))},
  };
  const Format& as_float = formats()[0];
  const Format& as_half = formats()[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    Texture2D from_half(w, h, as_half.desc, true, as_half.texel_size);
    Texture2D from_float(w, h, as_float.desc, false, as_float.texel_size);
    from_half.upload(halves);
    from_float.upload(floats);
    std::vector<float4> results[2];
    for (int k = 0; k < 2; ++k) {
      Texture2D destination(w, h, as_float.desc, false, as_float.texel_size);
      launch(c, k == 0 ? from_float : from_half, destination, true);
      results[k] = destination.download<float4>();
    }
    int reported = 0;
    for (std::size_t i = 0; i < floats.size() && reported < 5; ++i) {
      const float a[4] = {results[0][i].x, results[0][i].y, results[0][i].z, results[0][i].w};
      const float b[4] = {results[1][i].x, results[1][i].y, results[1][i].z, results[1][i].w};
      for (int ch = 0; ch < 4; ++ch) {
        if (std::isnan(a[ch]) && std::isnan(b[ch])) continue;
        if (std::memcmp(&a[ch], &b[ch], 4) != 0 && reported++ < 5)
          ADD_FAILURE() << "texel " << i << " channel " << ch << ": float source " << a[ch] << ", half source "
                        << b[ch];
      }
    }
  }
}

}  // namespace
