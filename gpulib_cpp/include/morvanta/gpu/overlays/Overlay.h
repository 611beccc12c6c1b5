#pragma once
// Compiled-in overlay images (the false-colour gradient and scale legends), their textures
// cached per command queue, resolution and stream space, and the kernel that draws a
// texture over a destination ("kernel_overlay_image").

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/ContextDrop.h"
#include "morvanta/gpu/StreamSpace.h"
#include "morvanta/gpu/TextureInput.h"
#include "morvanta/gpu/kernels/ResampleKernel.h"
#include "morvanta/math/Types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace morvanta {

class PassKernel;

namespace overlay {

enum Resolution : std::int32_t {
    res_1k = 0,
    res_4k = 1,
    res_8k = 2,
};

struct ItemInfo {
    Resolution resolution;
    std::string name;
    const std::uint8_t* data;
    std::size_t size;
};

// The resolution of overlay image suited to a texture, by its width alone.
Resolution resolution_from(const std::shared_ptr<TextureHolder>& texture);

// The compiled-in image lists.
const std::vector<ItemInfo>& false_color_gradient_list();
const std::vector<ItemInfo>& false_color_scale_list();

class image_cache {
public:
    explicit image_cache(std::size_t id);

    virtual const std::vector<ItemInfo>& available() const = 0;
    virtual std::shared_ptr<TextureHolder> get(void* command_queue, Resolution resolution,
                                               const _MRVT_StreamSpace_& space) const = 0;
    virtual std::shared_ptr<TextureHolder> get(void* command_queue, Resolution resolution) const;
    virtual std::shared_ptr<TextureHolder> get(void* command_queue) const;

    // The texture decoded from the bytes, cached under (queue, resolution, cache id, space
    // type). Bytes that are empty, or fail to load, give an empty texture.
    std::shared_ptr<TextureHolder> get(void* command_queue, Resolution resolution,
                                       const std::vector<std::uint8_t>& bytes,
                                       const _MRVT_StreamSpace_& space) const;
    std::shared_ptr<TextureHolder> get(void* command_queue, Resolution resolution,
                                       const std::uint8_t* bytes, std::size_t length,
                                       const _MRVT_StreamSpace_& space) const;
    std::shared_ptr<TextureHolder> get(void* command_queue, Resolution resolution,
                                       const std::string& path,
                                       const _MRVT_StreamSpace_& space) const;

    std::size_t get_id() const { return id_; }

    // An image fitted to a size: the whole resampled image, and the part of it that is not
    // transparent (with a transparent margin of two texels, so filtering at its edge reads what
    // the whole image holds there), whose top-left texel is (x, y) of the whole. For an image
    // placed by its top or bottom edge, the same columns with every row up to that edge.
    struct FittedImage {
        std::shared_ptr<TextureHolder> whole;
        std::shared_ptr<TextureHolder> visible;
        std::shared_ptr<TextureHolder> to_top;     // rows 0 to the visible part's end
        std::shared_ptr<TextureHolder> to_bottom;  // rows y to the last
        std::size_t x = 0, y = 0;
    };

    // The image resampled with the filter to width x height, made once per device context,
    // image, size and filter and kept (the last few sizes), so that a render at an unchanged
    // size fits nothing, whatever queue it runs on. The fitted textures are only read.
    FittedImage fitted(void* command_queue, const std::shared_ptr<TextureHolder>& image,
                       std::size_t width, std::size_t height, ResampleKernel::Mode interpolation,
                       bool wait_until_completed) const;

protected:
    // Destroyed only as the process-wide instances they are.
    ~image_cache() = default;

private:
    using Key = std::tuple<std::uintptr_t, std::int32_t, std::size_t, std::int32_t>;
    Key key_of(void* command_queue, Resolution resolution, const _MRVT_StreamSpace_& space) const;
    // The plain sum of the fields, as it appears in the log.
    static std::uint64_t log_key(const Key& key);
    // Both forms of the bytes: the bytes are copied only when the texture is not cached yet.
    std::shared_ptr<TextureHolder> from_bytes(void* command_queue, Resolution resolution,
                                              const std::uint8_t* bytes, std::size_t length,
                                              const _MRVT_StreamSpace_& space) const;

    struct Fitted {
        const void* context;
        std::shared_ptr<TextureHolder> image;
        std::size_t width, height;
        ResampleKernel::Mode interpolation;
        FittedImage image_fitted;
    };

    // Lets go of what is kept for a context the device cache drops.
    void drop(const device::DroppedContext& dropped);

    mutable std::map<Key, std::shared_ptr<TextureInput>> cache_;
    // Most recently used last.
    mutable std::vector<Fitted> fitted_;
    mutable std::mutex mutex_;
    std::size_t id_;
    device::DropWatch drop_watch_;
};

class false_color_gradient_image : public image_cache {
public:
    false_color_gradient_image() : image_cache(3) {}
    const std::vector<ItemInfo>& available() const override;
    std::shared_ptr<TextureHolder> get(void* command_queue, Resolution resolution,
                                       const _MRVT_StreamSpace_& space) const override;
    using image_cache::get;
};

class false_color_scale_image : public image_cache {
public:
    false_color_scale_image() : image_cache(2) {}
    const std::vector<ItemInfo>& available() const override;
    std::shared_ptr<TextureHolder> get(void* command_queue, Resolution resolution,
                                       const _MRVT_StreamSpace_& space) const override;
    using image_cache::get;
};

// The process-wide cache of a class, made on first use. It is never destroyed: its textures
// would be released after the thread's CUDA state has gone at exit; the process takes them.
template <typename T>
class SimpleImageCache {
public:
    static T& Instance() {
        static T* const instance = new T();
        return *instance;
    }
};

}  // namespace overlay

// Draws an overlay texture, fitted inside the destination with its aspect ratio kept and
// centred, over the source. Without an overlay it copies the source into the destination.
class OverlayKernel : public Kernel {
public:
    struct Options {
        float level = 1.0f;
        bool first_placement = false;
        bool second_placement = false;
    };

    OverlayKernel(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  const std::shared_ptr<TextureHolder>& overlay, const Options& options,
                  ResampleKernel::Mode interpolation, bool wait_until_completed,
                  const std::string& library_path);
    OverlayKernel(void* command_queue, const std::shared_ptr<TextureHolder>& overlay,
                  const Options& options, ResampleKernel::Mode interpolation,
                  bool wait_until_completed, const std::string& library_path);
    OverlayKernel(void* command_queue, const Options& options, ResampleKernel::Mode interpolation,
                  bool wait_until_completed, const std::string& library_path);
    ~OverlayKernel() override;

    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
    // An overlay from a cache, fitted through the cache's kept images.
    void set_overlay(const std::shared_ptr<TextureHolder>& overlay, const overlay::image_cache* fits);
    void set_options(const Options& options) { options_ = options; }
    void set_interpolation(ResampleKernel::Mode interpolation) { interpolation_ = interpolation; }
    void resize_overlay();

    const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }
    const std::shared_ptr<TextureHolder>& get_resized_overlay() const { return resized_; }
    const Options& get_options() const { return options_; }
    // Where the fitted overlay sits in the destination, in destination pixels (its top-left
    // corner, from the top-left of the picture).
    const math::float2& get_offset() const { return offset_; }

private:
    std::shared_ptr<TextureHolder> overlay_;
    std::shared_ptr<TextureHolder> resized_;
    const overlay::image_cache* fits_ = nullptr;
    // From the cache: the visible part of the fitted overlay and where it lies in it. Drawn in
    // its place when the overlay stays where it was fitted (and, moved to an edge, the part
    // that keeps that edge), so that a composite touches only the texels it covers.
    std::shared_ptr<TextureHolder> visible_;
    std::shared_ptr<TextureHolder> to_top_, to_bottom_;
    math::float2 visible_at_{0.0f, 0.0f};
    ResampleKernel::Mode resized_with_ = ResampleKernel::bilinear;
    ResampleKernel::Mode interpolation_;
    Options options_;
    math::float2 offset_;
    std::shared_ptr<PassKernel> copy_;
};

}  // namespace morvanta
