/*
 * Declares the one-dimensional texture record, which host code queries through the base interface
 * while kernels read its fields directly. The element type fixes the reported pixel format at
 * compile time; width and coordinate mode arrive through the constructor.
 */
#pragma once

#include "morvanta/gpu/kernels/cuda/texture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvanta::nvcc {

// A 1D record (no half form). Layout: 0 dispatch slot, 8 texture object, 16 surface object,
// 24 width, 32 normalised-coordinates flag, 40 array, 48 label; 80 bytes.
template <typename E>
class texture1d : public texture {
public:
    texture1d(std::size_t width, bool normalized_coords);
    texture1d(const texture1d&) = delete;
    texture1d& operator=(const texture1d&) = delete;
    ~texture1d() override;

    cudaArray_t get_contents() const override { return mem_; }
    cudaArray_t get_contents() override { return mem_; }
    const std::string& get_label() const override { return label; }
    void set_label(const std::string& text) override { label = text; }
    TextureDesc::Type get_type() override { return TextureDesc::type_1d; }
    TextureDesc::PixelFormat get_pixel_format() override {
        return texel_traits<E>::pixel_format;
    }
    std::size_t get_width() const override { return width_; }
    // One rather than zero, so width times height times depth still gives the texel count.
    std::size_t get_height() const override { return 1; }
    std::size_t get_depth() const override { return 1; }

    cudaTextureObject_t get_texture_object() const { return texture_; }
    cudaSurfaceObject_t get_surface_object() const { return surface_; }

    // Field order and widths are the device layout, so moving or inserting a field shifts what
    // kernels read after it. The one-byte flag at 32 is followed by seven padding bytes that align
    // the array pointer to 40.
    cudaTextureObject_t texture_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    std::uint64_t width_ = 0;
    bool normalized_coords = true;
    cudaArray_t mem_ = nullptr;
    std::string label;

private:
    void release() noexcept;
};

extern template class texture1d<float4>;
extern template class texture1d<uint4>;
extern template class texture1d<ushort4>;
extern template class texture1d<uchar4>;

}  // namespace morvanta::nvcc
