/*
 * Moves RGBA float frames between host images and GPU textures, and copies one image to another
 * when no texture is needed. Kernels work on tightly packed rows, so an image with padded or
 * downward rows takes a detour through a packed buffer, before the kernel on upload and after it
 * on download. Layout checks run before any pixel is touched, and failures are thrown as
 * std::runtime_error. Each direction has a base class that works on raw pointers and a derived one
 * that adds the handling of images. An upload leaves its result in texture_, while a download
 * writes to the caller's memory and records whether the frame was finite.
 */
#include "morvanta/ofx/ImageAdaptors.h"

#include <cuda_runtime.h>

#include <cstring>
#include <stdexcept>

namespace morvanta {

namespace {

constexpr const char* plain_upload = "kernel_buffer_to_texture";
constexpr const char* plain_download = "kernel_texture_to_buffer";
// Four float channels make 16 bytes for a pixel. Buffers always use this size; the half option
// changes only the format of the texture.
constexpr std::size_t pixel_bytes = 4 * sizeof(float);

// The host's layout must be one we can address without leaving its buffer.
void check_layout(const Image& image) {
  // The stride is judged by its absolute value, so downward rows pass. A 1920 pixel row needs 1920
  // * 16 = 30720 bytes: strides of 30720 and -30976 are accepted, 30000 is refused. A shorter
  // stride would make rows overlap and let the last one run past the buffer.
  if (image.empty()) throw std::runtime_error("no host image");
  if (image.get_width() <= 0 || image.get_height() <= 0) throw std::runtime_error("empty host image");
  const long row = image.get_row_bytes() < 0 ? -long(image.get_row_bytes()) : long(image.get_row_bytes());
  if (row < long(image.get_width()) * long(pixel_bytes)) {
    throw std::runtime_error("host image rows are shorter than its width");
  }
}

std::size_t packed_bytes(const Image& image) {
  // Each factor is widened before multiplying. A 16384 x 8192 image needs 2147483648 bytes, one
  // more than a 32-bit int can hold.
  return std::size_t(image.get_width()) * std::size_t(image.get_height()) * pixel_bytes;
}

// Host memory rows, bottom row first; row_bytes may be negative.
void copy_rows(void* destination, long destination_stride, const void* source, long source_stride,
               std::size_t row_length, int rows) {
  // Offsets are signed, so with a stride of -64 row 2 lies 128 bytes before the start pointer.
  // Only row_length bytes are copied for a row, which leaves padding in the destination untouched.
  for (int y = 0; y < rows; ++y) {
    std::memcpy(static_cast<char*>(destination) + y * destination_stride,
                static_cast<const char*>(source) + y * source_stride, row_length);
  }
}

void copy_device_rows(void* destination, std::size_t destination_pitch, const void* source,
                      std::size_t source_pitch, std::size_t row_length, int rows, void* queue) {
  // The call queues the copy and may return before it has run, so success here means that it was
  // accepted. A caller that needs the pixels must wait on the same stream.
  const cudaError_t rc = cudaMemcpy2DAsync(destination, destination_pitch, source, source_pitch, row_length,
                                           std::size_t(rows), cudaMemcpyDeviceToDevice,
                                           static_cast<cudaStream_t>(queue));
  if (rc != cudaSuccess) {
    throw std::runtime_error(std::string("cudaMemcpy2DAsync failed: ") + cudaGetErrorName(rc));
  }
}

}  // namespace

// Returns once the pixels are in place: the host path copies directly, and the device path waits
// for the stream. Equal sizes are required because row length and row count are taken from the
// source alone and would otherwise overrun a smaller destination.
void copy_image(const Image& source, Image& destination, bool device_memory, void* queue) {
  if (source.get_width() != destination.get_width() || source.get_height() != destination.get_height())
    throw std::runtime_error("the output image size differs from the source image size");
  check_layout(source);
  check_layout(destination);
  const std::size_t row_length = std::size_t(source.get_width()) * pixel_bytes;
  if (device_memory) {
    copy_device_rows(destination.get_pixel_data(), std::size_t(destination.get_row_bytes()), source.get_pixel_data(),
                     std::size_t(source.get_row_bytes()), row_length, source.get_height(), queue);
    // Waits for the queued copy and also reports errors that arise only while the stream is
    // running.
    if (const cudaError_t rc = cudaStreamSynchronize(static_cast<cudaStream_t>(queue)); rc != cudaSuccess)
      throw std::runtime_error(std::string("cudaStreamSynchronize failed: ") + cudaGetErrorName(rc));
  } else {
    copy_rows(destination.get_pixel_data(), destination.get_row_bytes(), source.get_pixel_data(),
              source.get_row_bytes(), row_length, source.get_height());
  }
}

// ------------------------------------------------------------------------------------------
// Image

Image::Image(OFX::Image* image) : Image(std::shared_ptr<OFX::Image>(image)) {}

// image_ is read from the argument before owner_ takes it over. Members are initialised in the
// order of their declaration, so image_ must stay declared ahead of owner_; the other way round,
// get() would see an already moved pointer and give null. Passing a raw pointer hands over
// ownership, since the shared pointer deletes it.
Image::Image(std::shared_ptr<OFX::Image> image) : image_(image.get()), owner_(std::move(image)) {
  if (!image_) return;
  bounds_ = image_->getBounds();
  // Bounds may start anywhere, so the size is a difference: x1 = -10 and x2 = 1910 give a width of
  // 1920.
  width_ = bounds_.x2 - bounds_.x1;
  height_ = bounds_.y2 - bounds_.y1;
  row_bytes_ = image_->getRowBytes();
}

void* Image::get_pixel_data() { return image_ ? image_->getPixelData() : nullptr; }
const void* Image::get_pixel_data() const { return image_ ? image_->getPixelData() : nullptr; }

// ------------------------------------------------------------------------------------------
// Upload

Rgba2Texture::Rgba2Texture(void* command_queue, const float* data, std::size_t width, std::size_t height,
                           bool device_buffer, bool half, const std::string& kernel_name, bool wait_until_completed,
                           const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      half_(half),
      conversion_(kernel_name != plain_upload) {
  set(data, width, height, device_buffer);
}

// Leaves the texture unset, for derived classes that must prepare their data before calling set.
Rgba2Texture::Rgba2Texture(void* command_queue, const std::string& kernel_name, bool wait_until_completed,
                           const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      conversion_(kernel_name != plain_upload) {}

// data must hold width * height tightly packed RGBA floats, in device memory if device_buffer is
// true. Null data is allowed and leaves the object without a texture.
void Rgba2Texture::set(const float* data, std::size_t width, std::size_t height, bool device_buffer) {
  width_ = width;
  height_ = height;
  device_buffer_ = device_buffer;
  // The old texture is dropped first and the new one stored only after the kernel call, so an
  // exception in between leaves no texture instead of an outdated one.
  texture_.reset();
  if (!data) return;

  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = 1;
  desc.channels = 4;
  desc.pixel_format = half_ ? TextureDesc::rgba16f : TextureDesc::rgba32f;
  desc.type = TextureDesc::type_2d;
  desc.mem_flags = 1;

  void* queue = get_command_queue();
  // Always through the kernel, even where a copy would do: it settles the frame's edge values.
  auto texture = TextureHolder::Make(queue, desc, nullptr, false);
  const std::shared_ptr<MemoryHolder> buffer =
      device_buffer ? MemoryHolder::Make(queue, static_cast<const void*>(data))
                    : MemoryHolder::Make(queue, data, width * height * pixel_bytes, MemoryDesc::read_write);
  // The slots are a contract with the kernel: buffer at 0, texture at 1. The returned size makes
  // it run once for each texel.
  execute([&](CommandEncoder& encoder) {
    encoder.set(buffer, 0);
    encoder.set(texture, 1);
    return CommandEncoder::Size{texture->get_width(), texture->get_height(), texture->get_depth()};
  });
  texture_ = std::move(texture);
}

Image2Texture::Image2Texture(void* command_queue, const Image& image, bool device_buffer, bool half,
                             const std::string& kernel_name, bool wait_until_completed,
                             const std::string& library_path)
    : Rgba2Texture(command_queue, kernel_name, wait_until_completed, library_path) {
  // Has to come before set, which picks the texture's pixel format from half_; the base
  // constructor used here takes no such argument.
  half_ = half;
  set(image, device_buffer);
}

void Image2Texture::set(const Image& image, bool device_buffer) {
  check_layout(image);
  const auto* pixels = static_cast<const float*>(image.get_pixel_data());
  const std::size_t width = std::size_t(image.get_width());
  const std::size_t height = std::size_t(image.get_height());
  // Missing pixels are passed on as well, because the base set clears the texture and returns.
  if (!pixels || image.is_packed()) {
    Rgba2Texture::set(pixels, width, height, device_buffer);
    return;
  }
  // Rows with padding (or running downwards) are packed first.
  const std::size_t row_length = width * pixel_bytes;
  if (device_buffer) {
    // Pitches of the device copy are unsigned, so a negative stride cannot be expressed.
    if (image.get_row_bytes() < 0) throw std::runtime_error("device image rows run downwards");
    auto staging = MemoryHolder::Make(get_command_queue(), packed_bytes(image));
    // Closes the gaps between rows: at a width of 1920, a source stride of 30976 shrinks to 30720
    // and 256 bytes a row are dropped. The copy goes to the same queue that the upload then uses,
    // which keeps it ahead of the upload.
    copy_device_rows(staging->get_memory(), row_length, pixels, std::size_t(image.get_row_bytes()), row_length,
                     image.get_height(), get_command_queue());
    Rgba2Texture::set(static_cast<const float*>(staging->get_memory()), width, height, true);
  } else {
    std::vector<float> packed(width * height * 4);
    // The negative stride that is refused for device memory works here, since copy_rows steps with
    // signed offsets. The vector stays alive until the upload call has returned.
    copy_rows(packed.data(), long(row_length), pixels, image.get_row_bytes(), row_length, image.get_height());
    Rgba2Texture::set(packed.data(), width, height, false);
  }
}

// ------------------------------------------------------------------------------------------
// Download

RgbaFromTexture::RgbaFromTexture(void* command_queue, float* data, const std::shared_ptr<TextureHolder>& source,
                                 bool device_buffer, bool half, const std::string& kernel_name,
                                 bool wait_until_completed, const std::string& library_path)
    : RgbaFromTexture(command_queue, device_buffer, half, kernel_name, wait_until_completed, library_path) {
  download(data, source);
}

RgbaFromTexture::RgbaFromTexture(void* command_queue, bool device_buffer, bool half, const std::string& kernel_name,
                                 bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      device_buffer_(device_buffer),
      half_(half),
      conversion_(kernel_name != plain_download) {}

// Always through the kernel, even where a copy would do: it tells whether the frame is finite.
void RgbaFromTexture::download(float* data, const std::shared_ptr<TextureHolder>& source) {
  // data must have room for the whole texture as RGBA floats, including all depth slices. Unlike
  // on upload, null is an error here.
  if (!data || !source) throw std::runtime_error("nothing to download");
  void* queue = get_command_queue();
  const std::size_t bytes = source->get_width() * source->get_height() * source->get_depth() * pixel_bytes;
  const unsigned clear = 0;
  // A one-word flag that starts at 0 and is bound to slot 2, where the kernel can raise it. It is
  // made anew for each call, so an earlier frame cannot affect the result.
  const auto status = MemoryHolder::Make(queue, &clear, sizeof clear, MemoryDesc::read_write);
  auto run = [&](const std::shared_ptr<MemoryHolder>& buffer) {
    execute([&](CommandEncoder& encoder) {
      // The order is the reverse of the upload: texture at 0, buffer at 1.
      encoder.set(source, 0);
      encoder.set(buffer, 1);
      encoder.set(status, 2);
      return CommandEncoder::Size{source->get_width(), source->get_height(), source->get_depth()};
    });
  };

  if (device_buffer_) {
    // Device memory is bound directly, so no copy follows; host memory needs the intermediate
    // buffer of the other branch.
    run(MemoryHolder::Make(queue, static_cast<void*>(data)));
  } else {
    auto buffer = MemoryHolder::Make(queue, bytes);
    run(buffer);
    if (Error error = buffer->get_contents(data, bytes)) throw std::runtime_error(error.message());
  }
  unsigned raised = 0;
  if (Error error = status->get_contents(&raised, sizeof raised)) throw std::runtime_error(error.message());
  // Describes the latest download only. Any nonzero flag means that the frame was not finite.
  finite_ = raised == 0;
}

ImageFromTexture::ImageFromTexture(void* command_queue, Image& image, const std::shared_ptr<TextureHolder>& source,
                                   bool device_buffer, bool half, const std::string& kernel_name,
                                   bool wait_until_completed, const std::string& library_path)
    : RgbaFromTexture(command_queue, device_buffer, half, kernel_name, wait_until_completed, library_path) {
  check_layout(image);
  // The kernel runs over the texture's size while the target is sized from the image, so a larger
  // texture or one with more slices would write past the end of the target.
  if (!source || source->get_width() != std::size_t(image.get_width()) ||
      source->get_height() != std::size_t(image.get_height()) || source->get_depth() != 1) {
    throw std::runtime_error("the texture does not match the output image");
  }
  auto* pixels = static_cast<float*>(image.get_pixel_data());
  if (!pixels) throw std::runtime_error("the output image has no pixels");
  if (image.is_packed()) {
    download(pixels, source);
    return;
  }
  const std::size_t row_length = std::size_t(image.get_width()) * pixel_bytes;
  if (device_buffer) {
    if (image.get_row_bytes() < 0) throw std::runtime_error("device image rows run downwards");
    auto staging = MemoryHolder::Make(command_queue, packed_bytes(image));
    download(static_cast<float*>(staging->get_memory()), source);
    // The download filled tight rows; this spreads them out to the host's stride. Going through
    // staging also leaves the host's padding bytes alone.
    copy_device_rows(pixels, std::size_t(image.get_row_bytes()), staging->get_memory(), row_length, row_length,
                     image.get_height(), command_queue);
    // The row copy is queued after the kernel, so a wait for the kernel alone would not cover it.
    if (wait_until_completed) cudaStreamSynchronize(static_cast<cudaStream_t>(command_queue));
  } else {
    std::vector<float> packed(std::size_t(image.get_width()) * std::size_t(image.get_height()) * 4);
    download(packed.data(), source);
    copy_rows(pixels, image.get_row_bytes(), packed.data(), long(row_length), row_length, image.get_height());
  }
}

}  // namespace morvanta
