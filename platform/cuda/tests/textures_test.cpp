/*
 * Uploads small known texel sets, samples or writes them from kernels, and compares the results
 * with values worked out by hand. A texture test fills an array with make_array, binds it with
 * make_texture, then passes coordinates through sample, which launches a kernel and downloads one
 * result per coordinate. Arrays and textures are recorded in the fixture, and TearDown destroys
 * the textures before the arrays they read. Surface tests share that fixture but create and
 * destroy their surface objects themselves. Launches meant to fault run through in_own_context,
 * which leaves the fixture's context usable for the checks that follow.
 */
#include <cmath>
#include <cstring>

#include "helpers.h"

namespace {

using morvanta::cuda_cpu::test::DeviceBuffer;
using morvanta::cuda_cpu::test::in_own_context;
using morvanta::cuda_cpu::test::launch;
using morvanta::cuda_cpu::test::PrimaryContext;
using morvanta::cuda_cpu::test::TestModule;

// The part of cudaTextureDesc that the tests vary. The defaults give clamped, unfiltered reads of
// raw elements at texel coordinates.
struct Sampling {
  cudaTextureAddressMode address = cudaAddressModeClamp;
  cudaTextureFilterMode filter = cudaFilterModePoint;
  cudaTextureReadMode read = cudaReadModeElementType;
  bool normalized = false;
  float border[4] = {0, 0, 0, 0};
};

class Textures : public ::testing::Test {
 protected:
  // An array of the given format and extent (height/depth 0 for lower dimensions), filled
  // with `bytes`.
  cudaArray_t make_array(cudaChannelFormatDesc desc, cudaExtent extent, const void* bytes, std::size_t elem) {
    cudaArray_t a = nullptr;
    // The extent goes in with its zeros, which is how CUDA tells 1D and 2D arrays from 3D ones.
    // The load/store flag is set even for texture tests, so that the surface tests can bind the
    // same arrays.
    EXPECT_EQ(cudaSuccess, cudaMalloc3DArray(&a, &desc, extent, cudaArraySurfaceLoadStore));
    cudaMemcpy3DParms p{};
    // The host data is tightly packed: the pitch is just width * elem, 64 bytes for four float4
    // texels.
    p.srcPtr = make_cudaPitchedPtr(const_cast<void*>(bytes), extent.width * elem, extent.width,
                                   std::max<std::size_t>(extent.height, 1));
    p.dstArray = a;
    // A copy needs at least one row and one slice, so an array of extent (4, 0, 0) is filled by a
    // copy of (4, 1, 1). A zero here would copy nothing.
    p.extent = make_cudaExtent(extent.width, std::max<std::size_t>(extent.height, 1),
                               std::max<std::size_t>(extent.depth, 1));
    p.kind = cudaMemcpyHostToDevice;
    EXPECT_EQ(cudaSuccess, cudaMemcpy3D(&p));
    arrays_.push_back(a);
    return a;
  }

  cudaTextureObject_t make_texture(cudaArray_t a, const Sampling& s) {
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = a;
    cudaTextureDesc td{};
    // One mode serves all three dimensions; a texture of lower dimension ignores the rest.
    td.addressMode[0] = td.addressMode[1] = td.addressMode[2] = s.address;
    td.filterMode = s.filter;
    td.readMode = s.read;
    td.normalizedCoords = s.normalized ? 1 : 0;
    std::memcpy(td.borderColor, s.border, sizeof(s.border));
    cudaTextureObject_t t = 0;
    EXPECT_EQ(cudaSuccess, cudaCreateTextureObject(&t, &res, &td, nullptr));
    textures_.push_back(t);
    return t;
  }

  // Out must be the type the named kernel writes: nothing here checks the pair, so the two
  // wrappers below fix it.
  template <class Out>
  std::vector<Out> sample(const char* kernel, cudaTextureObject_t tex, int dims, const std::vector<float4>& coords) {
    DeviceBuffer<float4> in(coords);
    DeviceBuffer<Out> out(coords.size());
    float4* in_ptr = in.get();
    Out* out_ptr = out.get();
    int n = int(coords.size());
    // Blocks of 64 threads, rounded up: 7 coordinates give (7 + 63) / 64 = 1 block. The surplus
    // threads have no coordinate, which is why n is passed too. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    EXPECT_EQ(CUDA_SUCCESS, launch(module_.get(kernel), dim3(unsigned(n + 63) / 64), dim3(64), tex, dims, in_ptr,
                                   out_ptr, n));
    return out.download();
  }

  std::vector<float4> sample_float(cudaTextureObject_t tex, int dims, const std::vector<float4>& coords) {
    return sample<float4>("test_sample_float", tex, dims, coords);
  }
  // For integer formats read as raw elements; float formats and normalised reads go through
  // sample_float.
  std::vector<uint4> sample_uint(cudaTextureObject_t tex, int dims, const std::vector<float4>& coords) {
    return sample<uint4>("test_sample_uint", tex, dims, coords);
  }

  // Runs before the members are destroyed, so the context still exists. Textures go first because
  // they refer to the arrays.
  void TearDown() override {
    for (auto t : textures_) EXPECT_EQ(cudaSuccess, cudaDestroyTextureObject(t));
    for (auto a : arrays_) EXPECT_EQ(cudaSuccess, cudaFreeArray(a));
  }

  // Declared before the module, so it is constructed first and destroyed last.
  PrimaryContext ctx_;
  TestModule module_;
  std::vector<cudaArray_t> arrays_;
  std::vector<cudaTextureObject_t> textures_;
};

// A row of 4 float texels whose x channel is 1, 2, 3, 4.
std::vector<float4> ramp4() { return {{1, 10, 0, 1}, {2, 20, 0, 1}, {3, 30, 0, 1}, {4, 40, 0, 1}}; }

// Point sampling, so each result is exactly one texel or the border colour. For u = 1.6 the texel
// index is 6: wrap gives 6 mod 4 = 2 (value 3), clamp gives 3 (value 4), mirror gives 7 - 6 = 1
// (value 2).
TEST_F(Textures, AddressModesOnNormalisedCoordinates) {
  const auto texels = ramp4();
  cudaArray_t a = make_array(cudaCreateChannelDesc<float4>(), make_cudaExtent(4, 0, 0), texels.data(), 16);
  struct Case {
    float u;
    float wrap, clamp, mirror;  // expected x channel; border gives the border colour
  };
  // u * 4 floors to texel -3, -1, 0, 3, 4, 6 and 9.
  const Case cases[] = {{-0.6f, 2, 1, 3}, {-0.1f, 4, 1, 1}, {0.1f, 1, 1, 1}, {0.9f, 4, 4, 4},
                        {1.1f, 1, 4, 4},  {1.6f, 3, 4, 2},  {2.3f, 2, 4, 2}};
  Sampling s;
  // Wrap and mirror take effect only with normalised coordinates.
  s.normalized = true;
  // A value no texel holds, so a border result cannot be mistaken for a texel.
  s.border[0] = -7;
  s.address = cudaAddressModeWrap;
  const cudaTextureObject_t wrap = make_texture(a, s);
  s.address = cudaAddressModeClamp;
  const cudaTextureObject_t clamp = make_texture(a, s);
  s.address = cudaAddressModeMirror;
  const cudaTextureObject_t mirror = make_texture(a, s);
  s.address = cudaAddressModeBorder;
  const cudaTextureObject_t border = make_texture(a, s);
  std::vector<float4> coords;
  for (const auto& c : cases) coords.push_back({c.u, 0, 0, 0});
  const auto w = sample_float(wrap, 1, coords);
  const auto c = sample_float(clamp, 1, coords);
  const auto m = sample_float(mirror, 1, coords);
  const auto b = sample_float(border, 1, coords);
  for (std::size_t i = 0; i < coords.size(); ++i) {
    EXPECT_EQ(cases[i].wrap, w[i].x) << "wrap at " << cases[i].u;
    EXPECT_EQ(cases[i].clamp, c[i].x) << "clamp at " << cases[i].u;
    EXPECT_EQ(cases[i].mirror, m[i].x) << "mirror at " << cases[i].u;
    // Inside [0, 1) the border mode returns the texel, which is also what clamp expects there: 0.9
    // gives 4, while 1.1 gives -7.
    const bool inside = cases[i].u >= 0 && cases[i].u < 1;
    EXPECT_EQ(inside ? cases[i].clamp : -7.0f, b[i].x) << "border at " << cases[i].u;
  }
}

TEST_F(Textures, UnnormalisedCoordinatesClampWhereWrapWasAsked) {
  const auto texels = ramp4();
  cudaArray_t a = make_array(cudaCreateChannelDesc<float4>(), make_cudaExtent(4, 0, 0), texels.data(), 16);
  Sampling s;
  s.address = cudaAddressModeWrap;
  // Wrapping would tell the modes apart at both ends: -3 would reach texel 1 (value 2) and 9.5
  // also texel 1, where clamping gives values 1 and 4.
  const auto r = sample_float(make_texture(a, s), 1, {{-3.0f, 0, 0, 0}, {0.99f, 0, 0, 0}, {2.0f, 0, 0, 0}, {9.5f, 0, 0, 0}});
  EXPECT_EQ(1.0f, r[0].x);
  EXPECT_EQ(1.0f, r[1].x);
  EXPECT_EQ(3.0f, r[2].x);
  EXPECT_EQ(4.0f, r[3].x);
  EXPECT_EQ(30.0f, r[2].y) << "all four channels come back";
}

TEST_F(Textures, LinearFilteringUsesTexelCentresAndEightBitWeights) {
  const std::vector<float4> texels = {{0, 0, 0, 0}, {1, 2, 4, 8}};
  cudaArray_t a = make_array(cudaCreateChannelDesc<float4>(), make_cudaExtent(2, 0, 0), texels.data(), 16);
  Sampling s;
  s.filter = cudaFilterModeLinear;
  const cudaTextureObject_t t = make_texture(a, s);
  // Linear filtering blends around x - 0.5. At 0.8 the position is 0.3 between the centres, and
  // 0.3 * 256 = 76.8 rounds to 77. Weights in 256ths are exact in a float, so the results can be
  // compared with EXPECT_EQ.
  const auto r = sample_float(t, 1, {{0.5f, 0, 0, 0}, {1.0f, 0, 0, 0}, {0.8f, 0, 0, 0}, {1.5f, 0, 0, 0}, {0.0f, 0, 0, 0}});
  EXPECT_EQ(0.0f, r[0].x) << "a texel centre returns the texel";
  EXPECT_EQ(0.5f, r[1].x) << "half way between centres";
  EXPECT_EQ(77.0f / 256.0f, r[2].x) << "0.3 is kept as 77/256";
  EXPECT_EQ(77.0f / 256.0f * 8.0f, r[2].w);
  EXPECT_EQ(1.0f, r[3].x);
  EXPECT_EQ(0.0f, r[4].x) << "clamped below the first centre";
}

TEST_F(Textures, BilinearAndTrilinearBlendNeighbours) {
  const std::vector<float4> plane = {{0, 0, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {12, 0, 0, 0}};
  cudaArray_t a2 = make_array(cudaCreateChannelDesc<float4>(), make_cudaExtent(2, 2, 0), plane.data(), 16);
  Sampling s;
  s.filter = cudaFilterModeLinear;
  s.normalized = true;
  // On a 2x2 plane, 0.5 lies midway between centres and 0.25 and 0.75 lie on them. So the points
  // give the mean of all four texels, (0 + 4 + 8 + 12) / 4 = 6, then texel (0, 1) alone, then the
  // mean of the bottom-index row, (0 + 4) / 2 = 2.
  const auto r2 = sample_float(make_texture(a2, s), 2, {{0.5f, 0.5f, 0, 0}, {0.25f, 0.75f, 0, 0}, {0.5f, 0.25f, 0, 0}});
  EXPECT_EQ(6.0f, r2[0].x);
  EXPECT_EQ(8.0f, r2[1].x);
  EXPECT_EQ(2.0f, r2[2].x);

  std::vector<float4> volume(8);
  // Each texel holds its own index x + 2y + 4z, so the centre of the volume averages to 3.5 and
  // texel (0, 0, 1) reads 4.
  for (int i = 0; i < 8; ++i) volume[std::size_t(i)] = {float(i), float(i), float(i), 1};
  cudaArray_t a3 = make_array(cudaCreateChannelDesc<float4>(), make_cudaExtent(2, 2, 2), volume.data(), 16);
  const auto r3 = sample_float(make_texture(a3, s), 3, {{0.5f, 0.5f, 0.5f, 0}, {0.25f, 0.25f, 0.75f, 0}});
  EXPECT_EQ(3.5f, r3[0].x);
  EXPECT_EQ(4.0f, r3[1].x);
  EXPECT_EQ(1.0f, r3[1].w);
}

TEST_F(Textures, ChannelFormatsReturnTheirElements) {
  // Two texels of each format; sampled at texel 1.
  const unsigned short half_bits[8] = {0, 0, 0, 0, 0x3c00, 0xc000, 0x3800, 0x7bff};  // 1, -2, 0.5, 65504
  const unsigned char u8[8] = {0, 0, 0, 0, 255, 128, 1, 0};
  const unsigned short u16[8] = {0, 0, 0, 0, 65535, 1000, 7, 0};
  // 16777217 is 2^24 + 1, which a float cannot hold, so a read that passed through float would
  // show.
  const unsigned int u32[8] = {0, 0, 0, 0, 0xffffffffu, 16777217u, 3, 0};
  const float f32[8] = {0, 0, 0, 0, 0.25f, -1.5f, 1e30f, 0};
  struct Case {
    const char* name;
    cudaChannelFormatDesc desc;
    const void* data;
    std::size_t elem;
    uint4 raw;
  };
  // The first case stores half-float bit patterns under an unsigned format: they must come back as
  // plain integers, unconverted.
  const Case ints[] = {
      {"half bits in 16-bit unsigned", cudaCreateChannelDesc<ushort4>(), half_bits, 8, {0x3c00, 0xc000, 0x3800, 0x7bff}},
      {"8-bit unsigned", cudaCreateChannelDesc<uchar4>(), u8, 4, {255, 128, 1, 0}},
      {"16-bit unsigned", cudaCreateChannelDesc<ushort4>(), u16, 8, {65535, 1000, 7, 0}},
      {"32-bit unsigned", cudaCreateChannelDesc<uint4>(), u32, 16, {0xffffffffu, 16777217u, 3, 0}},
  };
  for (const auto& c : ints) {
    cudaArray_t a = make_array(c.desc, make_cudaExtent(2, 1, 0), c.data, c.elem);
    // Point sampling floors the coordinate: 1.2 picks texel 1, and 0.9 still picks texel 0, whose
    // channels are zero.
    const auto r = sample_uint(make_texture(a, Sampling{}), 2, {{1.2f, 0.5f, 0, 0}, {0.9f, 0.5f, 0, 0}});
    EXPECT_EQ(c.raw.x, r[0].x) << c.name;
    EXPECT_EQ(c.raw.y, r[0].y) << c.name;
    EXPECT_EQ(c.raw.z, r[0].z) << c.name;
    EXPECT_EQ(c.raw.w, r[0].w) << c.name;
    EXPECT_EQ(0u, r[1].x) << c.name << ": the nearest texel, not a blend";
  }
  {
    cudaArray_t a = make_array(cudaCreateChannelDesc<float4>(), make_cudaExtent(2, 1, 0), f32, 16);
    // A coordinate exactly on a texel's lower edge belongs to that texel, so x = 1.0 reads texel 1
    // and y = 0.0 reads row 0.
    const auto r = sample_float(make_texture(a, Sampling{}), 2, {{1.0f, 0.0f, 0, 0}});
    EXPECT_EQ(0.25f, r[0].x);
    EXPECT_EQ(-1.5f, r[0].y);
    EXPECT_EQ(1e30f, r[0].z);
  }
  {
    // Normalised reads of 8-bit data return 0..1 and may be filtered.
    cudaArray_t a = make_array(cudaCreateChannelDesc<uchar4>(), make_cudaExtent(2, 1, 0), u8, 4);
    Sampling s;
    s.read = cudaReadModeNormalizedFloat;
    s.filter = cudaFilterModeLinear;
    // 1.5 is the centre of texel 1, so 255 reads as 1 and 128 as 128/255. 1.0 is midway to the
    // zero texel and halves the red value.
    const auto r = sample_float(make_texture(a, s), 2, {{1.5f, 0.5f, 0, 0}, {1.0f, 0.5f, 0, 0}});
    EXPECT_EQ(1.0f, r[0].x);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, r[0].y);
    EXPECT_FLOAT_EQ(0.5f, r[1].x);
  }
  {
    // A 16-bit float array returns floats.
    cudaArray_t a = make_array(cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindFloat), make_cudaExtent(2, 1, 0),
                               half_bits, 8);
    const auto r = sample_float(make_texture(a, Sampling{}), 2, {{1.5f, 0.5f, 0, 0}});
    EXPECT_EQ(1.0f, r[0].x);
    EXPECT_EQ(-2.0f, r[0].y);
    EXPECT_EQ(0.5f, r[0].z);
    // 0x7bff is the largest finite half float, so the top of the range converts without overflow.
    EXPECT_EQ(65504.0f, r[0].w);
  }
}

TEST_F(Textures, PitchedDeviceMemoryCanBeSampled) {
  // Rows of 64 bytes (a multiple of the device's texturePitchAlignment), two texels used.
  DeviceBuffer<float4> texels(std::vector<float4>{
      {1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  cudaResourceDesc res{};
  res.resType = cudaResourceTypePitch2D;
  res.res.pitch2D.devPtr = texels.get();
  res.res.pitch2D.desc = cudaCreateChannelDesc<float4>();
  res.res.pitch2D.width = 2;
  res.res.pitch2D.height = 2;
  // A row holds four 16-byte texels of which two are used, so row 1 starts at element 4, the texel
  // with x = 3. Ignoring the pitch would read the zero padding instead.
  res.res.pitch2D.pitchInBytes = 64;
  // All zero means wrap addressing, point filtering, element reads and unnormalised coordinates.
  cudaTextureDesc td{};
  cudaTextureObject_t t = 0;
  ASSERT_EQ(cudaSuccess, cudaCreateTextureObject(&t, &res, &td, nullptr));
  textures_.push_back(t);
  const auto r = sample_float(t, 2, {{1.5f, 1.5f, 0, 0}, {0.5f, 1.5f, 0, 0}});
  EXPECT_EQ(4.0f, r[0].x);
  EXPECT_EQ(3.0f, r[1].x);
  // The buffer holds 8 * 16 = 128 bytes, two rows; a third would start right at its end.
  res.res.pitch2D.height = 3;  // beyond the allocation
  cudaTextureObject_t bad = 0;
  EXPECT_EQ(cudaErrorInvalidValue, cudaCreateTextureObject(&bad, &res, &td, nullptr));
  // Clears the error the expected failure recorded, so that it is not picked up by a later call.
  cudaGetLastError();
}

// Adds nothing to the fixture; it gives the surface tests a suite name of their own.
class Surfaces : public Textures {};

TEST_F(Surfaces, ReadsAndWritesAreAddressedInBytes) {
  std::vector<float4> zero(4 * 3, float4{0, 0, 0, 0});
  cudaArray_t a = make_array(cudaCreateChannelDesc<float4>(), make_cudaExtent(4, 3, 0), zero.data(), 16);
  cudaResourceDesc res{};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = a;
  cudaSurfaceObject_t surf = 0;
  ASSERT_EQ(cudaSuccess, cudaCreateSurfaceObject(&surf, &res));
  DeviceBuffer<float4> back(1);
  float4* back_ptr = back.get();
  CUfunction f = module_.get("test_surface");

  // x counts bytes and y counts rows: 2 * 16 is texel 2 of row 1, found in the host copy at index
  // 1 * 4 + 2.
  int x = 2 * 16, y = 1;
  float4 v{1, 2, 3, 4};
  ASSERT_EQ(CUDA_SUCCESS, launch(f, dim3(1), dim3(1), surf, x, y, v, back_ptr));
  EXPECT_EQ(3.0f, back.download()[0].z);
  std::vector<float4> host(12);
  // Pitch and width are both in bytes: 64 is a full row of four texels, for three rows.
  ASSERT_EQ(cudaSuccess, cudaMemcpy2DFromArray(host.data(), 64, a, 0, 0, 64, 3, cudaMemcpyDeviceToHost));
  EXPECT_EQ(1.0f, host[1 * 4 + 2].x);
  EXPECT_EQ(4.0f, host[1 * 4 + 2].w);

  // A write that leaves the row (even partly) or the array fails the launch with 700, which
  // ends the use of its context.
  for (auto [bx, by] : {std::pair{4 * 16, 0}, std::pair{3 * 16 + 8, 0}, std::pair{-16, 0}, std::pair{0, 3}}) {
    // In turn: just past the 64-byte row, a 16-byte write at 56 that straddles its end, a write
    // before its start, and a row beyond the last of three.
    x = bx;
    y = by;
    // A value not stored anywhere before, so any trace of a faulting write is recognisable in the
    // copy below.
    v = float4{9, 9, 9, 9};
    in_own_context("test_surface", [&](CUfunction own) {
      // Allocated inside the callback, so the buffer belongs to the context that the launch uses
      // and loses.
      DeviceBuffer<float4> own_back(1);
      float4* own_back_ptr = own_back.get();
      EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(own, dim3(1), dim3(1), surf, x, y, v, own_back_ptr))
          << bx << "," << by;
    });
  }
  ASSERT_EQ(cudaSuccess, cudaMemcpy2DFromArray(host.data(), 64, a, 0, 0, 64, 3, cudaMemcpyDeviceToHost));
  for (const auto& t : host) EXPECT_NE(9.0f, t.x) << "a faulting write stores nothing";
  // The fixture does not track surfaces, so this one is destroyed here, before TearDown frees its
  // array.
  EXPECT_EQ(cudaSuccess, cudaDestroySurfaceObject(surf));
}

TEST_F(Surfaces, VolumeWritesCheckEveryDimension) {
  std::vector<ushort4> zero(2 * 2 * 2, ushort4{0, 0, 0, 0});
  cudaArray_t a = make_array(cudaCreateChannelDesc<ushort4>(), make_cudaExtent(2, 2, 2), zero.data(), 8);
  cudaResourceDesc res{};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = a;
  cudaSurfaceObject_t surf = 0;
  ASSERT_EQ(cudaSuccess, cudaCreateSurfaceObject(&surf, &res));
  CUfunction f = module_.get("test_surface_3d");
  ushort4 v{1, 2, 3, 4};
  // Byte 8 is texel 1 of an 8-byte ushort4, so this addresses the last texel of the volume.
  int x = 8, y = 1, z = 1;
  ASSERT_EQ(CUDA_SUCCESS, launch(f, dim3(1), dim3(1), surf, x, y, z, v));
  // Only z leaves the volume; x and y stay valid, so the fault can come from the depth check
  // alone.
  z = 2;
  in_own_context("test_surface_3d",
                 [&](CUfunction own) { EXPECT_EQ(CUDA_ERROR_ILLEGAL_ADDRESS, launch(own, dim3(1), dim3(1), surf, x, y, z, v)); });
  std::vector<ushort4> host(8);
  cudaMemcpy3DParms p{};
  p.srcArray = a;
  p.dstPtr = make_cudaPitchedPtr(host.data(), 16, 2, 2);
  p.extent = make_cudaExtent(2, 2, 2);
  p.kind = cudaMemcpyDeviceToHost;
  ASSERT_EQ(cudaSuccess, cudaMemcpy3D(&p));
  // Texel (1, 1, 1) lies at 1 + 1 * 2 + 1 * 4 = 7. Its neighbour at 6 must still be zero, which
  // shows that the write touched one texel.
  EXPECT_EQ(3, host[7].z);
  EXPECT_EQ(0, host[6].z);
  EXPECT_EQ(cudaSuccess, cudaDestroySurfaceObject(surf));
}

TEST_F(Surfaces, NeedArraysMadeForLoadAndStore) {
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
  cudaArray_t a = nullptr;
  // Allocated directly because make_array would set the load/store flag, and its absence is what
  // is tested.
  ASSERT_EQ(cudaSuccess, cudaMallocArray(&a, &desc, 4, 4));
  // Recorded by hand so that TearDown frees it.
  arrays_.push_back(a);
  cudaResourceDesc res{};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = a;
  cudaSurfaceObject_t surf = 0;
  EXPECT_EQ(cudaErrorInvalidValue, cudaCreateSurfaceObject(&surf, &res));
  cudaGetLastError();
}

}  // namespace
