// Every kernel of the module launched with source, destination and table textures of
// different sizes (and tables that are not cubes or squares), and with frames one texel high
// or wide: no launch may fail. On a GPU a read outside a texture traps, and the fault ends the
// process's use of CUDA.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "morvanta/cuda_cpu/objects.h"
#include "records.h"

namespace {

using morvanta::kernels::test::Texture2D;
using morvanta::kernels::test::Texture3D;

// A kernel's arguments as bytes, one value per parameter.
class Args {
 public:
  // Keeps a copy of the value's bytes, so a literal may die at once. T is taken from the argument,
  // so its type fixes the parameter size: 0.5f stores 4 bytes where 0.5 would store 8, and true
  // stores 1 where 1 would store 4. A device pointer is stored as the pointer itself, not as what
  // it points to. T must be trivially copyable for the memcpy.
  template <class T>
  Args& operator()(const T& value) {
    values_.emplace_back(sizeof(T));
    std::memcpy(values_.back().data(), &value, sizeof(T));
    return *this;
  }
  // Stands in for a struct parameter whose fields do not matter here; only n has to match the size
  // the kernel reports for it.
  Args& bytes(std::size_t n) {  // a zero record of n bytes
    values_.emplace_back(n, 0);
    return *this;
  }
  // The texture's whole record becomes a single parameter, copied byte for byte.
  Args& record(const Texture2D& t) {
    values_.emplace_back(t.record, t.record + sizeof(t.record));
    return *this;
  }
  Args& record(const Texture3D& t) {
    values_.emplace_back(t.record, t.record + sizeof(t.record));
    return *this;
  }
  // One pointer per parameter, in the order the values were added, as cuLaunchKernel takes them.
  // They point into values_, so this object must outlive the launch call.
  std::vector<void*> pointers() {
    std::vector<void*> out;
    for (auto& v : values_) out.push_back(v.data());
    return out;
  }
  // The stored sizes in the same order as pointers(), for comparison with what the driver reports
  // for each parameter.
  std::vector<std::size_t> sizes() const {
    std::vector<std::size_t> out;
    for (const auto& v : values_) out.push_back(v.size());
    return out;
  }

 private:
  // One entry per parameter, in the kernel's parameter order.
  std::vector<std::vector<unsigned char>> values_;
};

// Two floats passed by value, 8 bytes. The launch check compares only sizes, so the field order
// has to be right by itself.
struct float2v {
  float x, y;
};
struct int2v {
  int x, y;
};
struct float4v {
  float x, y, z, w;
};

// Sizes of the source and destination frames.
struct Frames {
  // Filled by position, source first: Frames{37, 21, 29, 33} is a 37x21 source and a 29x33
  // destination.
  std::size_t sw, sh, dw, dh;
};

// The fixture owns every device buffer handed out by buffer(); the module handle and its path come
// from the base class.
class MixedSizes : public morvanta::kernels::test::KernelModule {
 protected:
  // The buffers go first, while what the base class set up still stands.
  void TearDown() override {
    for (void* p : buffers_) cudaFree(p);
    KernelModule::TearDown();
  }
  // Device memory for count elements, cleared to zero, so a buffer that is not filled afterwards
  // has defined contents. It is freed only in TearDown: the buffers of all four frame sizes add up
  // over the test.
  template <class T>
  T* buffer(std::size_t count) {
    void* p = nullptr;
    EXPECT_EQ(cudaSuccess, cudaMalloc(&p, count * sizeof(T)));
    EXPECT_EQ(cudaSuccess, cudaMemset(p, 0, count * sizeof(T)));
    buffers_.push_back(p);
    return static_cast<T*>(p);
  }
  // The names of the module's kernels, from its own table.
  std::set<std::string> module_kernels() const {
    std::set<std::string> out;
    // RTLD_NOLOAD returns a handle only if the library is already loaded, so the names come from
    // the copy in use; the second call loads it when there is none.
    void* handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto query = handle ? reinterpret_cast<morvanta::cuda_cpu::ModuleQuery>(
                              dlsym(handle, morvanta::cuda_cpu::kModuleSymbol))
                        : nullptr;
    // Without a handle or the symbol the result is empty, which then differs from the list of
    // launches and fails the test instead of passing unnoticed.
    if (!query) return out;
    const auto* table = query();
    for (std::uint32_t i = 0; i < table->count; ++i) out.insert(table->entries[i]->name);
    return out;
  }

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, so
  // the test goes on with the next frame size.
  void launch_every_kernel(const Frames& f);

  std::vector<void*> buffers_;
};

// The first pair is narrower but taller at the destination (37 to 29 wide, 21 to 33 high). A
// kernel that used destination coordinates on the source unchanged would leave it at rows 21 to
// 32. In the one-texel frames every neighbour along that axis is already outside.
TEST_F(MixedSizes, NoKernelReadsOutsideItsTextures) {
  // Sizes that differ both ways, and frames one texel high and one texel wide.
  for (const Frames f : {Frames{37, 21, 29, 33}, Frames{37, 1, 29, 1}, Frames{1, 21, 1, 33}, Frames{1, 1, 1, 1}}) {
    SCOPED_TRACE(std::to_string(f.sw) + "x" + std::to_string(f.sh) + " into " + std::to_string(f.dw) + "x" +
                 std::to_string(f.dh));
    launch_every_kernel(f);
  }
}

// Builds one set of textures and buffers, describes each kernel's work size and arguments in a
// table, checks the table against the module, then launches the entries one by one. The textures
// are shared, so a kernel may read what an earlier one wrote; the values are not checked, only
// that the launches succeed.
void MixedSizes::launch_every_kernel(const Frames& f) {
  // Four float channels, hence the texel size of 16 bytes given with it below; the false beside it
  // says the texels are not half floats.
  const cudaChannelFormatDesc rgba = cudaCreateChannelDesc<float4>();
  Texture2D source(f.sw, f.sh, rgba, false, 16), destination(f.dw, f.dh, rgba, false, 16),
      other(23, 40, rgba, false, 16), mask(11, 7, rgba, false, 16);
  // A 3D table that is no cube, a 3D destination, a 2D table (level 4, side 64) cut short
  // and a 2D destination table of level 3.
  Texture3D table(5, 4, 3), cube(6, 6, 6);
  // The side is the cube of the level: 4 * 4 * 4 = 64 and 3 * 3 * 3 = 27. With 50 rows instead of
  // 64 the input table lacks its last 14 rows, so a lookup that trusts the width alone would run
  // past the end.
  Texture2D lut2d(64, 50, rgba, false, 16), lut2d_out(27, 27, rgba, false, 16);
  const int pw = 13, ph = 9;  // a plane of floats, smaller than every texture
  float* plane = buffer<float>(pw * ph);
  float* plane_out = buffer<float>(pw * ph);
  float* weights = buffer<float>(5);
  // Three floats for each of the 16 colours that kernel_falseColor is told of.
  float* colors = buffer<float>(48);
  // Sized for the destination, since the upload kernels read one element of it for each
  // destination texel.
  float4* into = buffer<float4>(f.dw * f.dh);
  // Sized for the source: the download kernels run over the source frame and write here.
  float4* from = buffer<float4>(f.sw * f.sh);
  unsigned* status = buffer<unsigned>(1);
  // Left all zero, so kernel_warp gets a degenerate matrix.
  float* matrix = buffer<float>(9);

  struct Launch {
    std::size_t width, height, depth;  // work size: one thread per element
    // Called only when the kernel's turn comes. The lambdas hold references to the locals here, so
    // the table must not outlive this call.
    std::function<Args()> args;
  };
  // The usual first two parameters, source then destination. The chained calls return references
  // to a temporary, but a lambda with no stated return type returns by value, so the Args is
  // copied out before the temporary dies.
  const auto picture = [&] { return Args().record(source).record(destination); };
  // One patch record (76 bytes): centred, unit scale, identity warp, opaque.
  unsigned char* patch = buffer<unsigned char>(76);
  {
    // 17 floats fill 68 of the record's 76 bytes; the last 8 keep the zeros from buffer().
    float fields[17] = {0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 0.3f, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1.0f, 1.0f};
    EXPECT_EQ(cudaSuccess, cudaMemcpy(patch, fields, sizeof fields, cudaMemcpyHostToDevice));
  }
  float* gate_options = buffer<float>(17);
  {
    float fields[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 1.0f, 1.0f, 1.0f, 0, 1.0f};  // both strips on
    EXPECT_EQ(cudaSuccess, cudaMemcpy(gate_options, fields, sizeof fields, cudaMemcpyHostToDevice));
  }
  // Source and destination, then n pairs of a texture and a pointer to the one patch record, then
  // a closing mask. The textures alternate, starting with mask: patches(3) gives mask, other,
  // mask, and 2 + 3 * 2 + 1 = 9 parameters.
  const auto patches = [&](int n) {
    Args args = picture();
    for (int i = 0; i < n; ++i) args.record(i % 2 ? other : mask)(patch);
    return args.record(mask);
  };
  const std::size_t dw = f.dw, dh = f.dh;
  // The work size follows the texture or buffer a kernel fills: mostly the destination, but the
  // source's size for the downloads, 6x6x6 for cube, and 23x40 where the grain generators work on
  // other. Being a map, it is launched in order of name, not in the order written.
  const std::map<std::string, Launch> launches = {
      {"image_to_one_channel",
       {pw, ph, 1, [&] { return Args().record(source)(plane)(pw)(ph)(1)(2.0f)(1.0f)(1u)(0)(0); }}},
      {"one_channel_to_image",
       {dw, dh, 1,
        [&] { return Args().record(other).record(destination)(plane)(pw)(ph)(1)(2.0f)(1.0f)(1u)(0)(1); }}},
      {"kernel_make1DLut", {6, 6, 6, [&] { return Args().record(cube)(float2v{1, 0}); }}},
      {"kernel_make3DLut", {6, 6, 6, [&] { return Args().record(cube)(float2v{1, 0}); }}},
      {"kernel_make2DLut", {64, 50, 1, [&] { return Args().record(lut2d)(float2v{1, 0})(4u); }}},
      {"kernel_resample3DLut_to_3DLut", {6, 6, 6, [&] { return Args().record(cube).record(cube).record(table); }}},
      {"kernel_convert1DLut_to_3DLut", {6, 6, 6, [&] { return Args().record(cube).record(cube).record(table); }}},
      {"kernel_convert3DLut_to_1DLut", {6, 6, 6, [&] { return Args().record(cube).record(cube).record(table); }}},
      {"kernel_convert2DLut_to_3DLut", {6, 6, 6, [&] { return Args().record(cube).record(cube).record(lut2d); }}},
      {"kernel_convert2DLut_to_1DLut", {6, 6, 6, [&] { return Args().record(cube).record(cube).record(lut2d); }}},
      {"kernel_resample2DLut_to_2DLut",
       {27, 27, 1, [&] { return Args().record(lut2d_out).record(lut2d_out).record(lut2d); }}},
      {"kernel_convert3DLut_to_2DLut",
       {27, 27, 1, [&] { return Args().record(lut2d_out).record(lut2d_out).record(table); }}},
      {"kernel_convert1DLut_to_2DLut",
       {27, 27, 1, [&] { return Args().record(lut2d_out).record(lut2d_out).record(table); }}},
      {"kernel_convolve_horizontal", {pw, ph, 1, [&] { return Args()(plane)(plane_out)(pw)(ph)(weights)(5)(0)(0); }}},
      {"kernel_convolve_vertical", {pw, ph, 1, [&] { return Args()(plane)(plane_out)(pw)(ph)(weights)(5)(0)(0); }}},
      {"kernel_falseColor", {dw, dh, 1, [&] { return picture()(colors)(16); }}},
      {"kernel_clipping_colors", {dw, dh, 1, [&] { return picture()(0.1f)(0.9f); }}},
      {"kernel_crop", {dw, dh, 1, [&] { return picture()(3)(2); }}},
      {"kernel_flip", {dw, dh, 1, [&] { return picture()(true)(true); }}},
      {"kernel_rotate90", {dw, dh, 1, [&] { return picture()(1); }}},
      {"kernel_buffer_to_texture", {dw, dh, 1, [&] { return Args()(into).record(destination); }}},
      {"kernel_texture_to_buffer", {f.sw, f.sh, 1, [&] { return Args().record(source)(from)(status); }}},
      {"kernel_buffer_to_texture_ap0_acescct", {dw, dh, 1, [&] { return Args()(into).record(destination); }}},
      {"kernel_texture_to_buffer_acescct_ap0", {f.sw, f.sh, 1, [&] { return Args().record(source)(from)(status); }}},
      {"kernel_morvanta_source_boost",
       {dw, dh, 1, [&] { return picture()(1.0f)(0.2f)(0.1f)(0.8f)(0.3f)(true); }}},
      {"kernel_morvanta_camera_profile", {dw, dh, 1, [&] { return picture().record(table); }}},
      {"kernel_white_balance", {dw, dh, 1, [&] { return picture()(0.2f)(0.1f); }}},
      {"kernel_morvanta_film_compression", {dw, dh, 1, [&] { return picture()(1.0f)(0.5f)(1.0f)(0.5f); }}},
      {"kernel_dilate", {dw, dh, 1, [&] { return picture()(2)(int2v{1, 0}); }}},
      {"kernel_erode", {dw, dh, 1, [&] { return picture()(2)(int2v{0, 1}); }}},
      {"kernel_morvanta_output_blend", {dw, dh, 1, [&] { return picture().record(other)(0.5f); }}},
      {"kernel_gate_weave", {dw, dh, 1, [&] { return picture()(0.9f)(0.1f)(-0.1f)(0.05f); }}},
      {"kernel_overlay_image",
       {dw, dh, 1, [&] { return picture().record(other)(1.0f)(false)(false)(float2v{2, 3}); }}},
      {"kernel_morvanta_pass", {dw, dh, 1, [&] { return picture(); }}},
      {"kernel_bilinear", {dw, dh, 1, [&] { return picture(); }}},
      {"kernel_bicubic", {dw, dh, 1, [&] { return picture(); }}},
      {"kernel_smooth_bicubic", {dw, dh, 1, [&] { return picture(); }}},
      {"kernel_box_average", {dw, dh, 1, [&] { return picture(); }}},
      {"kernel_blend", {dw, dh, 1, [&] { return picture().record(other)(true)(0.5f)(0)(1).record(mask); }}},
      {"kernel_warp", {dw, dh, 1, [&] { return picture()(matrix); }}},
      {"kernel_morvanta_film_profile",
       {dw, dh, 1,
        [&] { return picture().record(table).record(table).record(table)(1.0f)(0.5f)(0.6f)(true)(0.5f)(true); }}},
      {"kernel_morvanta_clut_normalize", {dw, dh, 1, [&] { return picture()(true); }}},
      {"kernel_film_print_lut",
       {6, 6, 6, [&] { return Args().record(table).record(cube)(1.0f)(true)(0.1f)(4.0f)(0.2f)(200); }}},
      {"kernel_film_print", {dw, dh, 1, [&] { return picture().record(table)(1.0f); }}},
      {"kernel_color_head",
       {dw, dh, 1,
        [&] { return picture().record(mask)(0.2f)(0.1f)(-0.1f)(1.0f)(1.0f)(0.3f)(0.2f)(0.1f)(1.0f)(2); }}},
      {"kernel_film_expand", {dw, dh, 1, [&] { return picture()(0.05f)(0.95f)(1.0f)(1); }}},
      {"kernel_film_saturation", {dw, dh, 1, [&] { return picture()(0.0f)(0.5f); }}},
      {"kernel_film_grain_generator",
       {23, 40, 1, [&] { return Args().record(source).record(other)(1)(1.6f)(1.0f)(1)(0.5f)(1.0f)(0.3f); }}},
      {"kernel_film_grain_generator_8bit",
       {23, 40, 1, [&] { return Args().record(source).record(other)(1)(1.6f)(1.0f)(0)(0.5f)(1.0f)(0.3f); }}},
      {"kernel_film_grain_resampler",
       {dw, dh, 1,
        [&] { return Args().record(destination).record(destination).record(other)(1.5f)(0.3f)(0.5f)(0.6f)(0.5f).record(mask); }}},
      {"kernel_film_grain_resampler_8bit",
       {dw, dh, 1,
        [&] { return Args().record(destination).record(destination).record(other)(1.5f)(0.3f)(0.5f)(0.6f)(0.5f).record(mask); }}},
      {"kernel_scan_grain",
       {dw, dh, 1,
        [&] {
          // The first two records are the same texture, as for the resamplers above, so these two
          // never differ in size here.
          return Args().record(destination).record(destination)(2.4f)(0.2f)(0.5f)(0.6f)(0.5f)(1.6f)(1)(0.5f)(1.0f)(0.3f);
        }}},
      {"kernel_morvanta_patch01_overlay", {dw, dh, 1, [&] { return patches(1); }}},
      {"kernel_morvanta_patch02_overlay", {dw, dh, 1, [&] { return patches(2); }}},
      {"kernel_morvanta_patch03_overlay", {dw, dh, 1, [&] { return patches(3); }}},
      {"kernel_morvanta_patch04_overlay", {dw, dh, 1, [&] { return patches(4); }}},
      {"kernel_morvanta_patch05_overlay", {dw, dh, 1, [&] { return patches(5); }}},
      {"kernel_morvanta_patch06_overlay", {dw, dh, 1, [&] { return patches(6); }}},
      {"kernel_transformation", {dw, dh, 1, [&] { return picture()(0.9f)(1.1f)(0.1f)(-0.1f)(0.2f); }}},
      {"kernel_morvanta_overscan",
       {dw, dh, 1,
        [&] {
          // Nine texture records in all before the options pointer. The table textures serve here
          // only as images of further sizes, 64x50 and 27x27.
          return picture().record(other).record(mask).record(lut2d).record(lut2d_out).record(source).record(other)
              .record(mask)(gate_options);
        }}},
      {"kernel_morvanta_overscan_overlay",
       {dw, dh, 1, [&] { return picture().record(other)(1.0f)(false)(false)(float2v{-2, 3}); }}},
      {"kernel_morvanta_viewport_overlay", {dw, dh, 1, [&] { return picture().record(other)(float2v{2, 3}); }}},
      {"kernel_morvanta_fill", {dw, dh, 1, [&] { return Args().record(destination)(float4v{1, 1, 1, 1}); }}},
      {"kernel_stream_transform_ext",
       {dw, dh, 1,
        [&] { return picture().record(table).bytes(28).bytes(44).bytes(64).bytes(64)(0)(true)(false)(1.0f); }}},
      {"kernel_convolve2_line", {dw, dh, 1, [&] { return picture()(weights)(weights)(2)(float2v{1, 0}); }}},
      {"kernel_derivative_edges", {dw, dh, 1, [&] { return picture()(3.0f)(4.0f); }}},
      {"kernel_ca_reduction_overlay", {dw, dh, 1, [&] { return picture().record(other).record(mask)(0.5f)(0.2f); }}},
      {"kernel_saturation_average", {dw, dh, 1, [&] { return picture()(2)(int2v{0, 1}); }}},
      {"kernel_ca_reduction", {dw, dh, 1, [&] { return picture().record(other).record(mask); }}},
      {"kernel_halation_mask", {dw, dh, 1, [&] { return picture()(0.0f)(0.8f); }}},
      {"kernel_halation_contrast", {dw, dh, 1, [&] { return picture()(0.0f)(0.8f); }}},
      {"kernel_halation_layer",
       {dw, dh, 1,
        [&] {
          // The last mask comes after the scalars because arguments are matched to parameters by
          // position.
          return picture().record(other).record(mask).record(other)(false)(0.8f)(0.8f)(0.0f)(0.8f)(0.2f)(1.0f)(0.0f)(
              0.5f).record(mask);
        }}},
      {"kernel_glowUpperThreshold", {dw, dh, 1, [&] { return picture()(0.6f)(0.3f); }}},
      {"kernel_glowReveresedEdges", {dw, dh, 1, [&] { return picture()(true); }}},
      {"kernel_glowBrightness", {dw, dh, 1, [&] { return picture()(1.3f); }}},
      {"kernel_glowBlendInverseMask", {dw, dh, 1, [&] { return picture().record(mask); }}},
      {"kernel_glowMaskBlender", {dw, dh, 1, [&] { return picture().record(other); }}},
      {"kernel_glowBlender",
       {dw, dh, 1, [&] { return picture().record(other).record(mask)(false)(1.0f)(0.6f)(1.0f).record(mask); }}},
      {"kernel_halation_bloom_mixer",
       {dw, dh, 1, [&] { return picture().record(other).record(mask)(true)(true)(false)(false); }}},
      {"kernel_vignette",
       {dw, dh, 1,
        [&] {
          // dw is a std::size_t; without the cast it would be stored as 8 bytes instead of the 4
          // of an int, and the size check would report it.
          return picture()(float2v{0.5f, 0.5f})(0.4f)(0.6f)(-1.0f)(0.0f)(1.0f)(0)(0)(0)(0)(int(dw))(float2v{0, 0})(
              float2v{1, 1});
        }}},
  };

  // The table covers exactly the module's kernels, so a new kernel must be added here.
  std::set<std::string> listed;
  for (const auto& [name, launch] : launches) listed.insert(name);
  // Fails both for a kernel missing from the table and for an entry the module lacks. As an EXPECT
  // it lets the launches below still run.
  EXPECT_EQ(module_kernels(), listed);

  for (const auto& [name, launch] : launches) {
    // From here on f is the kernel, hiding the frame sizes; the argument lambdas were made earlier
    // and still refer to the frames.
    CUfunction f = nullptr;
    ASSERT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, module_, name.c_str())) << name;
    Args args = launch.args();
    // The arguments are the kernel's own: the same count and sizes.
    const auto sizes = args.sizes();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::size_t offset = 0, size = 0;
      // Fails when the table gives more arguments than the kernel has, since index i then does not
      // exist.
      ASSERT_EQ(CUDA_SUCCESS, cuFuncGetParamInfo(f, i, &offset, &size)) << name << " parameter " << i;
      // Catches a double given for a float, or an int for a bool, but not an int given for an
      // unsigned, which has the same size.
      EXPECT_EQ(size, sizes[i]) << name << " parameter " << i;
    }
    std::size_t offset = 0, size = 0;
    // Asks for the first index that was not given: the driver must refuse it, or the kernel has a
    // parameter the table leaves out.
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuFuncGetParamInfo(f, sizes.size(), &offset, &size)) << name;
    auto params = args.pointers();
    // Rounded up to whole blocks of 16x16: 29 columns take 2 blocks, so 32 threads, and 33 rows
    // take 3, so 48. The threads past the edge run too, and a kernel must cope with them. Blocks
    // are one thread deep, so the depth needs no rounding.
    const unsigned gx = unsigned(launch.width + 15) / 16, gy = unsigned(launch.height + 15) / 16;
    EXPECT_EQ(CUDA_SUCCESS, cuLaunchKernel(f, gx, gy, unsigned(launch.depth), 16, 16, 1, 0, nullptr, params.data(),
                                           nullptr))
        << name;
    // Launches are asynchronous, so a fault inside a kernel shows up here. Waiting after each
    // launch ties it to the right name, and the ASSERT stops because later launches in a faulted
    // context would fail as well.
    ASSERT_EQ(CUDA_SUCCESS, cuCtxSynchronize()) << name << " faulted: the context's use ended";
  }
}

}  // namespace
