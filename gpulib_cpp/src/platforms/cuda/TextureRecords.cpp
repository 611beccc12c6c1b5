// The texture records shared with the kernels. Their layout is fixed: the device code reads
// the fields at these offsets.

#include "morvanta/gpu/kernels/cuda/texture1d.h"
#include "morvanta/gpu/kernels/cuda/texture2d.h"
#include "morvanta/gpu/kernels/cuda/texture3d.h"

#include "morvanta/Error.h"
#include "platforms/cuda/Check.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace {
using morvanta::nvcc::texture1d;
using morvanta::nvcc::texture2d;
using morvanta::nvcc::texture3d;

// The size follows from the offsets: the label starts at 48 and takes 32 bytes, so the record ends
// at 80. The one-byte normalized_coords at 32 is padded up to the pointer at 40, so another bool
// could slip in there without any check noticing. A field moved, widened or added elsewhere stops
// the build instead of making kernels read the wrong bytes.
template <typename R>
constexpr bool layout_1d() {
    return offsetof(R, texture_) == 8 && offsetof(R, surface_) == 16 && offsetof(R, width_) == 24 &&
           offsetof(R, normalized_coords) == 32 && offsetof(R, mem_) == 40 &&
           offsetof(R, label) == 48 && sizeof(R) == 80;
}
// Compared with the 1D record, height_ pushes the flag to 40, is_half_ sits directly behind it at
// 41, and texel_size starts at the next multiple of eight, 48. The label at 64 plus its 32 bytes
// gives 96.
template <typename R>
constexpr bool layout_2d() {
    return offsetof(R, texture_normalized_) == 8 && offsetof(R, surface_) == 16 &&
           offsetof(R, width_) == 24 && offsetof(R, height_) == 32 &&
           offsetof(R, normalized_coords) == 40 && offsetof(R, is_half_) == 41 &&
           offsetof(R, texel_size) == 48 && offsetof(R, mem_) == 56 && offsetof(R, label) == 64 &&
           sizeof(R) == 96;
}
// This is the 2D layout with depth_ inserted at 40, so each later field lies eight bytes further
// on and the size grows from 96 to 104.
template <typename R>
constexpr bool layout_3d() {
    return offsetof(R, texture_) == 8 && offsetof(R, surface_) == 16 && offsetof(R, width_) == 24 &&
           offsetof(R, height_) == 32 && offsetof(R, depth_) == 40 &&
           offsetof(R, normalized_coords) == 48 && offsetof(R, is_half_) == 49 &&
           offsetof(R, texel_size) == 56 && offsetof(R, mem_) == 64 && offsetof(R, label) == 72 &&
           sizeof(R) == 104;
}

// Standard libraries differ in the size of std::string, and the record sizes below count on 32.
// Checking it separately names the cause when a build uses another one.
static_assert(sizeof(std::string) == 32, "the label occupies 32 bytes of the record");
static_assert(layout_1d<texture1d<float4>>() && layout_1d<texture1d<uint4>>() &&
              layout_1d<texture1d<ushort4>>() && layout_1d<texture1d<uchar4>>());
// Half and full float records are checked separately because they are distinct types, yet kernels
// expect the same offsets in both.
static_assert(layout_2d<texture2d<float4, false>>() && layout_2d<texture2d<float4, true>>() &&
              layout_2d<texture2d<uint4>>() && layout_2d<texture2d<ushort4>>() &&
              layout_2d<texture2d<uchar4>>());
static_assert(layout_3d<texture3d<float4, false>>() && layout_3d<texture3d<float4, true>>() &&
              layout_3d<texture3d<uint4>>() && layout_3d<texture3d<ushort4>>() &&
              layout_3d<texture3d<uchar4>>());
}  // namespace
#pragma GCC diagnostic pop

namespace morvanta::nvcc {

namespace {

// These go into the error messages as the source, and the literal numbers passed beside them go in
// as the line. Moving code in this file therefore leaves the messages unchanged.
constexpr const char* source_1d = "include/morvanta/gpu/kernels/cuda/texture1d";
constexpr const char* source_2d = "include/morvanta/gpu/kernels/cuda/texture2d";
constexpr const char* source_3d = "include/morvanta/gpu/kernels/cuda/texture3d";

// A texel has four channels in every record. A half texel thus takes 4 x 16 bits = 8 bytes,
// against 16 bytes for a float4 texel.
template <typename E, bool Half>
cudaChannelFormatDesc channel_format() {
    // Half texels are kept as raw 16-bit patterns that kernels convert themselves.
    if constexpr (Half)
        return cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindUnsigned);
    else
        return cudaCreateChannelDesc(texel_traits<E>::bits, texel_traits<E>::bits,
                                     texel_traits<E>::bits, texel_traits<E>::bits,
                                     texel_traits<E>::kind);
}

// Integers (and half patterns) cannot be filtered linearly.
template <typename E, bool Half>
cudaTextureFilterMode filter_mode(bool linear_for_floats) {
    // Half has to be tested on its own: half records are instantiated with E = float4, whose
    // traits describe a float texel and would let linear filtering through.
    if (Half || texel_traits<E>::is_integer || !linear_for_floats) return cudaFilterModePoint;
    return cudaFilterModeLinear;
}

// The surface and the texture object of a record are both built from this one description, so what
// a kernel writes through the surface lands in the texels that the texture reads.
cudaResourceDesc array_resource(cudaArray_t array) {
    cudaResourceDesc resDesc{};
    resDesc.resType = cudaResourceTypeArray;
    resDesc.res.array.array = array;
    return resDesc;
}

// Every record samples with mirror addressing in the dimensions it uses (wrap in the others)
// and returns texels as stored.
cudaTextureDesc texture_description(int used_dimensions, cudaTextureFilterMode filter,
                                    bool normalized) {
    cudaTextureDesc texDesc{};
    // A 2D record gets mirror, mirror, wrap. CUDA honours mirror and wrap only with normalized
    // coordinates and clamps otherwise.
    for (int d = 0; d < 3; ++d)
        texDesc.addressMode[d] = d < used_dimensions ? cudaAddressModeMirror : cudaAddressModeWrap;
    texDesc.filterMode = filter;
    // Element type returns integers as integers instead of scaling them to the 0 to 1 range. Half
    // patterns depend on this, since scaling would destroy their bits.
    texDesc.readMode = cudaReadModeElementType;
    texDesc.normalizedCoords = normalized ? 1 : 0;
    return texDesc;
}

// Destroys what a record made, each object only when it exists, and forgets it.
void release_objects(cudaTextureObject_t& texture, cudaSurfaceObject_t& surface,
                     cudaArray_t& array) noexcept {
    // The objects refer to the array, so they go first and the array last. Return codes are
    // dropped because this runs in destructors and while another error is already being thrown.
    if (texture) cudaDestroyTextureObject(texture);
    if (surface) cudaDestroySurfaceObject(surface);
    if (array) cudaFreeArray(array);
    // The arguments are references to the record's own fields, so clearing them makes a second
    // release do nothing.
    texture = 0;
    surface = 0;
    array = nullptr;
}

// CUDA reads a zero height or depth as a request for an array of fewer dimensions, so a zero must
// not reach the allocation. Callers pass 1 for dimensions they lack: a 1D width of 0 reports
// "texture: 0x1x1 has an empty dimension".
void refuse_empty(std::size_t width, std::size_t height, std::size_t depth) {
    if (width == 0 || height == 0 || depth == 0)
        throw std::runtime_error("texture: " + std::to_string(width) + "x" +
                                 std::to_string(height) + "x" + std::to_string(depth) +
                                 " has an empty dimension");
}

}  // namespace

// ---- 1D ----

template <typename E>
texture1d<E>::texture1d(std::size_t width, bool normalized)
    : width_(width), normalized_coords(normalized) {
    refuse_empty(width, 1, 1);
    const cudaChannelFormatDesc channelDesc = channel_format<E, false>();
    // The load/store flag is required for creating a surface object on the array. The call stands
    // outside the try block because a failure here leaves nothing to release.
    cuda::check(cudaMallocArray(&mem_, &channelDesc, width_, 1, cudaArraySurfaceLoadStore),
                source_1d, 63,
                "cudaMallocArray(&mem_, &channelDesc, width_, 1, cudaArraySurfaceLoadStore)");
    // A constructor that throws never gets its destructor run, so the array, and the surface if it
    // was made, must be released here by hand.
    try {
        const cudaResourceDesc resDesc = array_resource(mem_);
        cuda::check(cudaCreateSurfaceObject(&surface_, &resDesc), source_1d, 71,
                    "cudaCreateSurfaceObject(&surface_, &resDesc)");
        // 1D records use point sampling even for floats, unlike the 2D and 3D ones.
        const cudaTextureDesc texDesc =
            texture_description(1, cudaFilterModePoint, normalized_coords);
        cuda::check(cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr), source_1d, 83,
                    "cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr)");
    } catch (...) {
        release();
        throw;
    }
}

template <typename E>
void texture1d<E>::release() noexcept {
    release_objects(texture_, surface_, mem_);
}

template <typename E>
texture1d<E>::~texture1d() {
    release();
}

// ---- 2D ----

template <typename E, bool Half>
texture2d<E, Half>::texture2d(std::size_t width, std::size_t height, bool normalized)
    : width_(width), height_(height), normalized_coords(normalized) {
    refuse_empty(width, height, 1);
    const cudaChannelFormatDesc channelDesc = channel_format<E, Half>();
    try {
        // Only this allocation failure is reworded to include the size and the half flag. A 64x32
        // half texture gives "texture: 64x32 type: 1 " followed by the message from check.
        cuda::check(
            cudaMallocArray(&mem_, &channelDesc, width_, height_, cudaArraySurfaceLoadStore),
            source_2d, 69,
            "cudaMallocArray(&mem_, &channelDesc, width_, height_, cudaArraySurfaceLoadStore)");
    } catch (const std::runtime_error& e) {
        mem_ = nullptr;
        throw std::runtime_error(error_string("texture: %ix%i type: %i %s\n",
                                              static_cast<int>(width_), static_cast<int>(height_),
                                              Half ? 1 : 0, e.what()));
    }
    try {
        const cudaResourceDesc resDesc = array_resource(mem_);
        cuda::check(cudaCreateSurfaceObject(&surface_, &resDesc), source_2d, 82,
                    "cudaCreateSurfaceObject(&surface_, &resDesc)");
        // Passing true asks for linear filtering, which only the full float record gets; half and
        // integer records fall back to point.
        const cudaTextureDesc texDesc =
            texture_description(2, filter_mode<E, Half>(true), normalized_coords);
        cuda::check(cudaCreateTextureObject(&texture_normalized_, &resDesc, &texDesc, nullptr),
                    source_2d, 99,
                    "cudaCreateTextureObject(&texture_normalized_, &resDesc, &texDesc, nullptr)");
    } catch (...) {
        release();
        throw;
    }
}

template <typename E, bool Half>
void texture2d<E, Half>::release() noexcept {
    release_objects(texture_normalized_, surface_, mem_);
}

template <typename E, bool Half>
texture2d<E, Half>::~texture2d() {
    release();
}

// ---- 3D ----

template <typename E, bool Half>
texture3d<E, Half>::texture3d(std::size_t width, std::size_t height, std::size_t depth,
                              bool normalized)
    : width_(width), height_(height), depth_(depth), normalized_coords(normalized) {
    refuse_empty(width, height, depth);
    const cudaChannelFormatDesc channelDesc = channel_format<E, Half>();
    // For an array the extent counts texels, not bytes. As refuse_empty has ruled out zeros, a
    // depth of 1 still gives a 3D array with a single layer.
    cudaExtent extent{};
    extent.width = width_;
    extent.height = height_;
    extent.depth = depth_;
    cuda::check(cudaMalloc3DArray(&mem_, &channelDesc, extent, cudaArraySurfaceLoadStore),
                source_3d, 60,
                "cudaMalloc3DArray(&mem_, &channelDesc, {width_,height_,depth_}, "
                "cudaArraySurfaceLoadStore)");
    try {
        const cudaResourceDesc resDesc = array_resource(mem_);
        cuda::check(cudaCreateSurfaceObject(&surface_, &resDesc), source_3d, 68,
                    "cudaCreateSurfaceObject(&surface_, &resDesc)");
        const cudaTextureDesc texDesc =
            texture_description(3, filter_mode<E, Half>(true), normalized_coords);
        cuda::check(cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr), source_3d, 90,
                    "cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr)");
    } catch (...) {
        release();
        throw;
    }
}

template <typename E, bool Half>
void texture3d<E, Half>::release() noexcept {
    release_objects(texture_, surface_, mem_);
}

template <typename E, bool Half>
texture3d<E, Half>::~texture3d() {
    release();
}

// The member templates are defined in this file only, so other files can link just the types
// instantiated here. A new texel type needs a line here and an entry in the layout checks above.
template class texture1d<float4>;
template class texture1d<uint4>;
template class texture1d<ushort4>;
template class texture1d<uchar4>;
template class texture2d<float4, false>;
// Half storage exists only for float4, and only in 2D and 3D.
template class texture2d<float4, true>;
template class texture2d<uint4, false>;
template class texture2d<ushort4, false>;
template class texture2d<uchar4, false>;
template class texture3d<float4, false>;
template class texture3d<float4, true>;
template class texture3d<uint4, false>;
template class texture3d<ushort4, false>;
template class texture3d<uchar4, false>;

}  // namespace morvanta::nvcc
