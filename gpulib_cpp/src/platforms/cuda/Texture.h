#pragma once

#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/gpu/kernels/cuda/texture.h"
#include "platforms/cuda/Context.h"

namespace morvanta::cuda {

// A CUDA array with its surface and texture objects, held in a platform record that kernels
// receive by value. Half textures are exchanged with host memory as four 32-bit floats per
// texel and converted on the way.
class TextureHolder : public morvanta::TextureHolder, public Context {
public:
    TextureHolder(void* command_queue, const TextureDesc& desc, const float* from_memory,
                  bool is_device_buffer);
    // Wraps a record made elsewhere; it is not destroyed with the holder.
    TextureHolder(void* command_queue, nvcc::texture* record);
    ~TextureHolder() override;

    void* get_command_queue() const override { return get_cu_command_queue(); }
    const nvcc::texture* get_memory() const override { return mem_; }
    nvcc::texture* get_memory() override { return mem_; }
    Error get_contents(std::vector<float>& buffer) const override;
    Error get_contents(void* buffer, std::size_t length) const override;
    Error copy_to_device(void* buffer) const override;
    std::size_t get_width() const override { return desc_.width; }
    std::size_t get_height() const override { return desc_.height; }
    std::size_t get_depth() const override { return desc_.depth; }
    std::size_t get_channels() const override { return desc_.channels; }
    std::size_t get_length() const override;
    TextureDesc::PixelFormat get_pixel_format() const override { return desc_.pixel_format; }
    TextureDesc::Type get_type() const override { return desc_.type; }
    TextureDesc get_desc() const override { return desc_; }

    // True when the texels are stored as half floats.
    bool stores_half() const { return stores_half_; }
    // Bytes a host copy of the whole texture takes (four floats per texel for half textures).
    std::size_t get_host_length() const;

    template <typename E, bool Half>
    nvcc::texture* make_texture();

private:
    void download(void* buffer, cudaMemcpyKind kind) const;
    void upload(const float* from_memory, bool is_device_buffer);
    std::size_t texel_count() const { return desc_.width * desc_.height * desc_.depth; }
    // Bytes of one texel as the array stores it.
    std::size_t stored_texel_bytes() const;

    TextureDesc desc_;
    nvcc::texture* mem_ = nullptr;
    bool owns_record = false;
    bool stores_half_ = false;
};

}  // namespace morvanta::cuda
