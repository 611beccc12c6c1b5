#pragma once
// The platform texture record: a CUDA array with a surface object (kernels write through
// it) and a texture object (kernels sample through it). A kernel receives the record by
// value, so the byte layout of the concrete records is shared with the device code.

#include "morvanta/gpu/TextureHolder.h"

#include <cuda_runtime.h>

#include <cstddef>
#include <string>

namespace morvanta::nvcc {

class texture {
public:
    virtual cudaArray_t get_contents() const = 0;
    virtual cudaArray_t get_contents() = 0;
    virtual const std::string& get_label() const = 0;
    virtual void set_label(const std::string& label) = 0;
    virtual TextureDesc::Type get_type() = 0;
    virtual TextureDesc::PixelFormat get_pixel_format() = 0;
    virtual std::size_t get_width() const = 0;
    virtual std::size_t get_height() const = 0;
    virtual std::size_t get_depth() const = 0;
    virtual bool is_half() const { return false; }
    virtual ~texture() = default;
};

// What each element type of a record stores and how it is sampled.
template <typename E>
struct texel_traits;

template <>
struct texel_traits<float4> {
    static constexpr int bits = 32;
    static constexpr cudaChannelFormatKind kind = cudaChannelFormatKindFloat;
    static constexpr TextureDesc::PixelFormat pixel_format = TextureDesc::rgba32f;
    static constexpr bool is_integer = false;
};
template <>
struct texel_traits<uint4> {
    static constexpr int bits = 32;
    static constexpr cudaChannelFormatKind kind = cudaChannelFormatKindUnsigned;
    static constexpr TextureDesc::PixelFormat pixel_format = TextureDesc::rgba32u;
    static constexpr bool is_integer = true;
};
template <>
struct texel_traits<ushort4> {
    static constexpr int bits = 16;
    static constexpr cudaChannelFormatKind kind = cudaChannelFormatKindUnsigned;
    static constexpr TextureDesc::PixelFormat pixel_format = TextureDesc::rgba16u;
    static constexpr bool is_integer = true;
};
template <>
struct texel_traits<uchar4> {
    static constexpr int bits = 8;
    static constexpr cudaChannelFormatKind kind = cudaChannelFormatKindUnsigned;
    static constexpr TextureDesc::PixelFormat pixel_format = TextureDesc::rgba8u;
    static constexpr bool is_integer = true;
};

}  // namespace morvanta::nvcc
