/*
 * Declares the two-dimensional texture record, a host object whose public fields double as the
 * byte layout kernels read. Two template parameters shape it: the element type seen by kernels and
 * whether the array stores half floats. Host code asks for size, format and half storage through
 * the base interface.
 */
#pragma once

#include "morvanta/gpu/kernels/cuda/texture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvanta::nvcc {

// A 2D record. Layout: 0 dispatch slot, 8 texture object, 16 surface object, 24 width,
// 32 height, 40 normalised-coordinates flag, 41 half flag, 48 texel size, 56 array,
// 64 label; 96 bytes. A half record stores four 16-bit half floats per texel.
template <typename E, bool Half = false>
class texture2d : public texture {
public:
    texture2d(std::size_t width, std::size_t height, bool normalized_coords);
    // A copy would carry the same raw handles, leaving two records over one array. Deleting the
    // copy also suppresses the implicit move, so host code has to share a record by pointer or
    // reference.
    texture2d(const texture2d&) = delete;
    texture2d& operator=(const texture2d&) = delete;
    ~texture2d() override;

    cudaArray_t get_contents() const override { return mem_; }
    cudaArray_t get_contents() override { return mem_; }
    const std::string& get_label() const override { return label; }
    void set_label(const std::string& text) override { label = text; }
    TextureDesc::Type get_type() override { return TextureDesc::type_2d; }
    TextureDesc::PixelFormat get_pixel_format() override {
        // Half takes precedence over the element type: float4 with Half reports rgba16f, although
        // its traits say rgba32f.
        return Half ? TextureDesc::rgba16f : texel_traits<E>::pixel_format;
    }
    std::size_t get_width() const override { return width_; }
    std::size_t get_height() const override { return height_; }
    std::size_t get_depth() const override { return 1; }
    bool is_half() const override { return is_half_; }

    cudaTextureObject_t get_texture_object() const { return texture_normalized_; }
    cudaSurfaceObject_t get_surface_object() const { return surface_; }

    cudaTextureObject_t texture_normalized_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    bool normalized_coords = true;
    bool is_half_ = Half;
    // Counts the element type, not the stored texel: a half record starts with 16 from float4,
    // while its array uses 8 bytes per texel.
    std::uint64_t texel_size = sizeof(E);
    cudaArray_t mem_ = nullptr;
    std::string label;

private:
    void release() noexcept;
};

extern template class texture2d<float4, false>;
extern template class texture2d<float4, true>;
extern template class texture2d<uint4, false>;
extern template class texture2d<ushort4, false>;
extern template class texture2d<uchar4, false>;

}  // namespace morvanta::nvcc
