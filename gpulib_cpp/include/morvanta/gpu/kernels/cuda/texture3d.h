/*
 * Declares the three-dimensional texture record, the volume counterpart of the flat ones, with
 * depth as a real stored dimension. Host code reads its extent and format through the base
 * interface, and kernels read the same fields by offset, so both sides depend on the declaration
 * order below.
 */
#pragma once

#include "morvanta/gpu/kernels/cuda/texture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvanta::nvcc {

// A 3D record. Layout: 0 dispatch slot, 8 texture object, 16 surface object, 24 width,
// 32 height, 40 depth, 48 normalised-coordinates flag, 49 half flag, 56 texel size,
// 64 array, 72 label; 104 bytes. A half record answers is_half() with the base's false
// although its half byte holds 1.
template <typename E, bool Half = false>
class texture3d : public texture {
public:
    texture3d(std::size_t width, std::size_t height, std::size_t depth, bool normalized_coords);
    texture3d(const texture3d&) = delete;
    texture3d& operator=(const texture3d&) = delete;
    ~texture3d() override;

    // Both overloads return the same handle, so a const record still gives out an array whose
    // contents can be changed.
    cudaArray_t get_contents() const override { return mem_; }
    cudaArray_t get_contents() override { return mem_; }
    const std::string& get_label() const override { return label; }
    void set_label(const std::string& text) override { label = text; }
    TextureDesc::Type get_type() override { return TextureDesc::type_3d; }
    TextureDesc::PixelFormat get_pixel_format() override {
        // Through the base interface, this is how a half volume shows itself: it answers rgba16f.
        return Half ? TextureDesc::rgba16f : texel_traits<E>::pixel_format;
    }
    std::size_t get_width() const override { return width_; }
    std::size_t get_height() const override { return height_; }
    std::size_t get_depth() const override { return depth_; }

    cudaTextureObject_t get_texture_object() const { return texture_; }
    cudaSurfaceObject_t get_surface_object() const { return surface_; }

    cudaTextureObject_t texture_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    // Depth pushes the flags to 48 and everything after them 8 bytes beyond the 2D record, so
    // device code cannot read one layout as the other.
    std::uint64_t depth_ = 0;
    bool normalized_coords = true;
    bool is_half_ = Half;
    std::uint64_t texel_size = sizeof(E);
    cudaArray_t mem_ = nullptr;
    std::string label;

private:
    void release() noexcept;
};

// These declarations stop including files from instantiating the members themselves. A further
// combination needs a matching explicit instantiation, and a new element type needs its
// texel_traits first.
extern template class texture3d<float4, false>;
extern template class texture3d<float4, true>;
extern template class texture3d<uint4, false>;
extern template class texture3d<ushort4, false>;
extern template class texture3d<uchar4, false>;

}  // namespace morvanta::nvcc
