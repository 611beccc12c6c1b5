#pragma once
// Moving one frame between a host float RGBA image and a GPU texture. The plain buffer
// adaptors take packed rows (width x 16 bytes each); the image adaptors honour the host's row
// bytes by packing through a staging buffer when the rows are not packed.
#include <morvanta/gpu/Command.h>
#include <morvanta/gpu/MemoryHolder.h>
#include <morvanta/gpu/TextureHolder.h>

#include <ofxsImageEffect.h>

#include <memory>
#include <string>
#include <vector>

namespace morvanta {

// A host image, shared: the host image is released with the last copy.
class Image {
 public:
  Image() = default;
  explicit Image(OFX::Image* image);
  explicit Image(std::shared_ptr<OFX::Image> image);
  Image(const Image&) = default;
  Image& operator=(const Image&) = default;

  void* get_pixel_data();
  const void* get_pixel_data() const;
  bool empty() const { return image_ == nullptr; }
  OFX::Image* get() const { return image_; }
  const OfxRectI& get_bounds() const { return bounds_; }
  int get_width() const { return width_; }
  int get_height() const { return height_; }
  int get_row_bytes() const { return row_bytes_; }
  // The rows lie one after the other without a gap.
  bool is_packed() const { return row_bytes_ == width_ * 16; }

 private:
  OFX::Image* image_ = nullptr;
  std::shared_ptr<OFX::Image> owner_;
  OfxRectI bounds_{0, 0, 0, 0};
  int width_ = 0;
  int height_ = 0;
  int row_bytes_ = 0;
};

// Copies the pixels of one host image into another of the same size, in host memory or, with
// device_memory, on the GPU in the order of the queue.
void copy_image(const Image& source, Image& destination, bool device_memory, void* queue);

class Rgba2Texture : public Function {
 public:
  Rgba2Texture(void* command_queue, const float* data, std::size_t width, std::size_t height, bool device_buffer,
               bool half, const std::string& kernel_name, bool wait_until_completed, const std::string& library_path);
  Rgba2Texture(void* command_queue, const std::string& kernel_name, bool wait_until_completed,
               const std::string& library_path);

  // Uploads packed rows into a new texture; a null pointer makes no texture.
  void set(const float* data, std::size_t width, std::size_t height, bool device_buffer);
  const std::shared_ptr<TextureHolder>& get_texture() const { return texture_; }

 protected:
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::shared_ptr<TextureHolder> texture_;
  bool device_buffer_ = false;
  bool half_ = false;
  bool conversion_ = false;
};

class Image2Texture : public Rgba2Texture {
 public:
  Image2Texture(void* command_queue, const Image& image, bool device_buffer, bool half,
                const std::string& kernel_name, bool wait_until_completed, const std::string& library_path);
  void set(const Image& image, bool device_buffer);
};

class RgbaFromTexture : public Function {
 public:
  // Writes the texture into packed rows at `data` (width x height of the texture).
  RgbaFromTexture(void* command_queue, float* data, const std::shared_ptr<TextureHolder>& source,
                  bool device_buffer, bool half, const std::string& kernel_name, bool wait_until_completed,
                  const std::string& library_path);

  // False when the download wrote a value that is not finite (NaN or an infinity).
  bool is_finite() const { return finite_; }

 protected:
  RgbaFromTexture(void* command_queue, bool device_buffer, bool half, const std::string& kernel_name,
                  bool wait_until_completed, const std::string& library_path);
  void download(float* data, const std::shared_ptr<TextureHolder>& source);

  bool device_buffer_ = false;
  bool half_ = false;
  bool conversion_ = false;
  bool finite_ = true;
};

class ImageFromTexture : public RgbaFromTexture {
 public:
  // The texture must have the image's size; anything else is refused with a runtime error.
  ImageFromTexture(void* command_queue, Image& image, const std::shared_ptr<TextureHolder>& source,
                   bool device_buffer, bool half, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path);
};

}  // namespace morvanta
