// The film-look and grain kernels' row routines give what their threads give, in every texture
// format, at sizes that are not whole blocks, with a source of another size and in place: the
// per-pixel kernels in their switch settings, the table kernels on tables that are not the
// identity, the colour head and the grain resampler with a uniform mask and with a sampled one,
// and the resampler with taps that stay inside the grain and taps that wrap around it.
#include "row_check.h"

namespace {

using morvanta::kernels::test::Bytes;
using morvanta::kernels::test::bytes_of;
using morvanta::kernels::test::Case;
using morvanta::kernels::test::formats;
using morvanta::kernels::test::Format;
using morvanta::kernels::test::RowRoutines;
using morvanta::kernels::test::Texture2D;
using morvanta::kernels::test::Texture3D;

using Args = std::vector<Bytes>;

class FilmRows : public RowRoutines {
 protected:
  // A table of random cells (codes a little beyond 0..1), so that rows must read the same cells.
  static void fill_table(Texture3D& table, unsigned n, unsigned seed) {
    std::vector<float4> cells(std::size_t(n) * n * n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.1f, 1.2f);
    for (auto& c : cells) c = float4{u(rng), u(rng), u(rng), 1.0f};
    cudaMemcpy3DParms p{};
    p.srcPtr = make_cudaPitchedPtr(cells.data(), n * 16, n, n);
    p.dstArray = table.array;
    p.extent = make_cudaExtent(n, n, n);
    p.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaSuccess, cudaMemcpy3D(&p));
  }

  // Mask values below 0, inside and above 1 (the kernels clamp them).
  static void fill_mask(Texture2D& mask, unsigned seed) {
    std::vector<float4> texels(mask.width * mask.height);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    for (auto& t : texels) t = float4{u(rng), u(rng), u(rng), 1.0f};
    mask.upload(texels);
  }

  void run_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      for (const Format& f : formats()) {
        compare(c, f, 37, 21, 37, 21, false);  // rows end inside a block
        compare(c, f, 23, 30, 37, 21, false);  // a source of another size
        compare(c, f, 300, 5, 300, 5, false);  // rows longer than a chunk of texels
        compare(c, f, 37, 21, 37, 21, true);   // in place
      }
    }
  }
};

Bytes record_of(const Texture2D& t) { return Bytes(t.record, t.record + 96); }
Bytes record_of(const Texture3D& t) { return Bytes(t.record, t.record + 104); }

TEST_F(FilmRows, PerPixelKernelsGiveWhatTheThreadsGive) {
  Texture2D uniform_mask(1, 1, cudaCreateChannelDesc<float4>(), false, 16);
  fill_mask(uniform_mask, 5);
  Texture2D sampled_mask(9, 7, cudaCreateChannelDesc<float4>(), false, 16);
  fill_mask(sampled_mask, 6);

  auto expand = [](float blacks, float whites, float impact, int mode) {
    return [=] { return Args{bytes_of(blacks), bytes_of(whites), bytes_of(impact), bytes_of(mode)}; };
  };
  auto saturation = [](float offset, float k) { return [=] { return Args{bytes_of(offset), bytes_of(k)}; }; };
  // The filters (yellow, magenta, cyan) and the tones scaled by `filters` and `tone`; opacity
  // and preserve density as given.
  auto head = [](const Texture2D& mask, float filters, float tone, float opacity, int density) {
    const Bytes m = record_of(mask);
    return [=](const Bytes& s, const Bytes& d) {
      return Args{s, d, m, bytes_of(0.6f * filters), bytes_of(-0.4f * filters), bytes_of(0.2f * filters),
                  bytes_of(1.0f), bytes_of(0.7f),
                  bytes_of(tone), bytes_of(-0.5f * tone), bytes_of(0.3f * tone), bytes_of(opacity),
                  bytes_of(density)};
    };
  };
  const std::vector<Case> cases = {
      {"kernel_film_expand", expand(0.03f, 0.97f, 0.8f, 0)},
      {"kernel_film_expand", expand(-0.02f, 1.3f, 1.0f, 1)},
      {"kernel_film_expand", expand(0.0f, 1.0f, 1.0f, 0)},  // neutral: a copy
      {"kernel_film_saturation", saturation(0.0f, 0.4f)},
      {"kernel_film_saturation", saturation(0.5f, 1.2f)},
      {"kernel_film_saturation", saturation(0.0f, 1.0f)},  // neutral: a copy
      {"kernel_color_head", nullptr, head(uniform_mask, 1.0f, 0.7f, 0.9f, 0)},
      {"kernel_color_head", nullptr, head(uniform_mask, 0.0f, 0.7f, 1.0f, 2)},   // toning only, density kept
      {"kernel_color_head", nullptr, head(uniform_mask, -1.3f, 0.0f, 1.3f, 2)},  // filters only
      {"kernel_color_head", nullptr, head(sampled_mask, 1.0f, 0.7f, 0.9f, 2)},   // the mask texel by texel
      {"kernel_color_head", nullptr, head(uniform_mask, 0.0f, 0.0f, 1.0f, 0)},   // neutral: a copy
      {"kernel_morvanta_clut_normalize", [] { return Args{bytes_of(true)}; }},
      {"kernel_morvanta_clut_normalize", [] { return Args{bytes_of(false)}; }},
  };
  run_all(cases);
}

// The colour head takes a shortcut for chunks of texels whose codes stay in the log segment:
// rows of such codes, with a few texels below the break or brought below it by the filters,
// against the threads' trip through light.
TEST_F(FilmRows, ColourHeadInTheLogSegmentGivesWhatTheThreadsGive) {
  Texture2D mask(1, 1, cudaCreateChannelDesc<float4>(), false, 16);
  mask.upload(std::vector<float4>{float4{1.0f, 1.0f, 1.0f, 1.0f}});
  const std::vector<float4> texels = morvanta::kernels::test::log_segment_rows();
  // yellow, magenta, cyan, tones, preserve density.
  struct Setting {
    float yellow, magenta, cyan, tone;
    int density;
  };
  const Setting settings[] = {{0.6f, -0.4f, 0.2f, 0.7f, 0}, {-1.0f, 0.8f, 1.0f, 0.0f, 2}, {0.0f, 0.0f, 0.0f, -0.8f, 2}};
  for (const Setting& st : settings) {
    SCOPED_TRACE("yellow " + std::to_string(st.yellow) + " tone " + std::to_string(st.tone));
    const Case c{"kernel_color_head", nullptr, [&](const Bytes& s, const Bytes& d) {
                   return Args{s, d, record_of(mask), bytes_of(st.yellow), bytes_of(st.magenta), bytes_of(st.cyan),
                               bytes_of(1.0f), bytes_of(0.7f), bytes_of(st.tone), bytes_of(-0.5f * st.tone),
                               bytes_of(0.3f * st.tone), bytes_of(0.9f), bytes_of(st.density)};
                 }};
    for (const Format& f : {formats()[0], formats()[1]})
      compare_texels(c, f, texels, morvanta::kernels::test::log_rows_width, morvanta::kernels::test::log_rows_height);
  }
}

TEST_F(FilmRows, TableKernelsGiveWhatTheThreadsGive) {
  Texture3D lut0(17, 17, 17), lut1(17, 17, 17), lut2(17, 17, 17);
  fill_table(lut0, 17, 3);
  fill_table(lut1, 17, 4);
  fill_table(lut2, 17, 8);
  auto print = [&](float strength) {
    const Bytes t = record_of(lut1);
    return [=] { return Args{t, bytes_of(strength)}; };
  };
  // impact, iso index, iso weight, compression, its impact, paper compensation.
  auto profile = [&](float impact, float iso, bool compression, bool compensate) {
    const Bytes t0 = record_of(lut0), t1 = record_of(lut1), t2 = record_of(lut2);
    return [=] {
      return Args{t0, t1, t2, bytes_of(impact), bytes_of(iso), bytes_of(std::exp(-2.0f * iso * iso)),
                  bytes_of(compression), bytes_of(0.6f), bytes_of(compensate)};
    };
  };
  const std::vector<Case> cases = {
      {"kernel_film_print", print(0.7f)},
      {"kernel_film_print", print(1.5f)},
      {"kernel_film_print", print(0.0f)},  // off: a copy
      {"kernel_morvanta_film_profile", profile(1.0f, 0.0f, false, false)},
      {"kernel_morvanta_film_profile", profile(0.6f, 1.5f, true, true)},   // the printer-light correction
      {"kernel_morvanta_film_profile", profile(2.0f, -0.7f, true, false)},
      {"kernel_morvanta_film_profile", profile(0.0f, 1.0f, true, true)},  // off: a copy
  };
  run_all(cases);
}

// The film profile's rows find their cells and blend with other instructions than the threads:
// bit for bit the same on the edges of the clamp into the cube (NaN, infinities, +-65504,
// denormals, -0, values outside 0..1, grid values and their neighbours), through tables whose
// entries hold such values too (their results reach the second table, and -0 entries show a
// weight's sign). NaN against NaN is not compared by payload: the threads' blends may pass on
// either of two NaNs.
TEST_F(FilmRows, FilmProfileRowsKeepEveryBitOnHardValues) {
  const unsigned n = 9;
  std::vector<float> hard = {NAN, INFINITY, -INFINITY, 65504.0f, -65504.0f, 1.0e-40f, -1.0e-40f,
                             0.0f, -0.0f, 1.0f, -0.25f, 1.75f, 3.0e38f, -3.0e38f, 0.7f, std::nextafter(1.0f, 2.0f),
                             std::nextafter(0.0f, 1.0f), std::nextafter(0.7f, 1.0f)};
  for (unsigned i = 0; i < n; ++i) {
    const float g = float(i) / float(n - 1);
    hard.insert(hard.end(), {g, std::nextafter(g, 2.0f), std::nextafter(g, -1.0f)});
  }
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> code(-0.1f, 1.1f);
  auto pick = [&] { return rng() % 3 ? hard[rng() % hard.size()] : code(rng); };
  auto texels = [&](std::size_t count) {
    std::vector<float4> t(count);
    for (auto& v : t) v = float4{pick(), pick(), pick(), pick()};
    return t;
  };
  Texture3D lut0(n, n, n), lut1(n, n, n), lut2(n, n, n);
  for (Texture3D* t : {&lut0, &lut1, &lut2}) {
    std::vector<float4> cells = texels(std::size_t(n) * n * n);
    for (std::size_t i = 0; i < cells.size(); i += 5) cells[i] = float4{code(rng), -0.0f, code(rng), 1.0f};
    cudaMemcpy3DParms p{};
    p.srcPtr = make_cudaPitchedPtr(cells.data(), n * 16, n, n);
    p.dstArray = t->array;
    p.extent = make_cudaExtent(n, n, n);
    p.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaSuccess, cudaMemcpy3D(&p));
  }
  const std::size_t w = 301, h = 5;  // rows of three chunks, the last of an odd count
  const std::vector<float4> source_texels = texels(w * h);
  struct Setting {
    float impact, iso;
    bool compression;
    float compression_impact;
    bool compensate;
  };
  const Setting settings[] = {{1.0f, 0.0f, true, 1.0f, false}, {0.6f, 1.5f, true, 0.6f, true},
                              {1.0f, 0.0f, false, 0.0f, true}, {2.0f, -0.7f, true, 0.3f, false}};
  for (const Setting& st : settings) {
    SCOPED_TRACE("impact " + std::to_string(st.impact) + " iso " + std::to_string(st.iso));
    const Case c{"kernel_morvanta_film_profile", [&] {
                   return Args{record_of(lut0), record_of(lut1), record_of(lut2), bytes_of(st.impact),
                               bytes_of(st.iso), bytes_of(std::exp(-2.0f * st.iso * st.iso)),
                               bytes_of(st.compression), bytes_of(st.compression_impact), bytes_of(st.compensate)};
                 }};
    const Format& f = formats()[0];
    std::vector<float4> results[2];
    for (int rows = 0; rows < 2; ++rows) {
      Texture2D source(w, h, f.desc, f.half, f.texel_size), destination(w, h, f.desc, f.half, f.texel_size);
      source.upload(source_texels);
      launch(c, source, destination, rows == 1);
      results[rows] = destination.download<float4>();
    }
    int reported = 0;
    for (std::size_t i = 0; i < w * h && reported < 5; ++i) {
      const float* a = &results[0][i].x;
      const float* b = &results[1][i].x;
      for (int k = 0; k < 4; ++k) {
        if (std::isnan(a[k]) && std::isnan(b[k])) continue;
        if (std::memcmp(a + k, b + k, 4) != 0 && reported++ < 5)
          ADD_FAILURE() << "texel " << i << " channel " << k << ": threads " << a[k] << ", rows " << b[k];
      }
    }
  }
}

TEST_F(FilmRows, GrainKernelsGiveWhatTheThreadsGive) {
  Texture2D uniform_mask(1, 1, cudaCreateChannelDesc<float4>(), false, 16);
  fill_mask(uniform_mask, 5);
  Texture2D sampled_mask(9, 7, cudaCreateChannelDesc<float4>(), false, 16);
  fill_mask(sampled_mask, 6);
  // Grain textures as the chain makes them (half) and as the 8-bit chain does.
  const Format& half_format = formats()[1];
  const Format& unorm8_format = formats()[3];
  Texture2D half_grain(53, 29, half_format.desc, true, 16);
  morvanta::kernels::test::fill(half_grain, half_format, 9);
  Texture2D byte_grain(53, 29, unorm8_format.desc, false, 4);
  morvanta::kernels::test::fill(byte_grain, unorm8_format, 10);

  // clustered, cluster size, scale, distribution, colour, rotation, seed.
  auto generator = [](int clustered, float scale, int distribution, float color) {
    return [=](const Bytes& s, const Bytes& d) {
      return Args{s, d, bytes_of(clustered), bytes_of(2.5f), bytes_of(scale), bytes_of(distribution),
                  bytes_of(color), bytes_of(0.35f), bytes_of(0.618f)};
    };
  };
  // In place on the destination: scale, amount, shadows, midtones, highlights, mask.
  auto resampler = [](const Texture2D& grain, const Texture2D& mask, float scale) {
    const Bytes g = record_of(grain), m = record_of(mask);
    return [=](const Bytes&, const Bytes& d) {
      return Args{d, d, g, bytes_of(scale), bytes_of(0.8f), bytes_of(0.4f), bytes_of(1.0f), bytes_of(0.6f), m};
    };
  };
  auto scan = [](int distribution, float color) {
    return [=](const Bytes&, const Bytes& d) {
      return Args{d,           d,         bytes_of(1.7f),         bytes_of(0.9f),  bytes_of(0.5f), bytes_of(1.0f),
                  bytes_of(0.3f), bytes_of(2.0f), bytes_of(distribution), bytes_of(color), bytes_of(0.2f),
                  bytes_of(0.25f)};
    };
  };
  const std::vector<Case> cases = {
      {"kernel_film_grain_generator", nullptr, generator(1, 1.2f, 1, 0.4f)},
      {"kernel_film_grain_generator", nullptr, generator(0, 0.6f, 0, 1.0f)},  // colour off: one stream
      {"kernel_film_grain_generator_8bit", nullptr, generator(1, 0.9f, 1, 0.0f)},
      {"kernel_film_grain_resampler", nullptr, resampler(half_grain, uniform_mask, 1.0f)},   // taps inside
      {"kernel_film_grain_resampler", nullptr, resampler(half_grain, sampled_mask, 0.3f)},   // taps wrap
      {"kernel_film_grain_resampler", nullptr, resampler(half_grain, uniform_mask, 3.0f)},   // a tap left of 0
      {"kernel_film_grain_resampler_8bit", nullptr, resampler(byte_grain, uniform_mask, 0.8f)},
      {"kernel_scan_grain", nullptr, scan(1, 0.5f)},
      {"kernel_scan_grain", nullptr, scan(0, 1.0f)},
  };
  run_all(cases);
}

}  // namespace
