/*
 * Creates, fills and reads back CUDA array textures in one, two or three dimensions. Callers
 * exchange half textures as 32-bit floats while the array stores 16-bit patterns, so an upload
 * converts before its copy and a download after it, on the CPU and through a buffer reused by each
 * thread. Copies are queued on the holder's stream, and one that uses that buffer is waited for
 * before the buffer can be overwritten. Creation failures are logged and reach users of the Make
 * functions as texture::memory_exception, while read backs report theirs as an Error.
 */
#include "platforms/cuda/Texture.h"

#include "morvanta/Log.h"
#include "morvanta/gpu/kernels/cuda/texture1d.h"
#include "morvanta/gpu/kernels/cuda/texture2d.h"
#include "morvanta/gpu/kernels/cuda/texture3d.h"
#include "platforms/cuda/Check.h"
#include "platforms/cuda/Half.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Half <-> float conversion of a frame on the worker pool, in runs long enough to stream.
constexpr std::size_t kConvertGrain = std::size_t(1) << 16;

// Eight values per instruction where the processor converts halves itself (F16C, rounding to
// nearest even as the scalar forms do); the scalar forms elsewhere.
// Read from CPUID (every compiler of the build has it; not all name F16C to their builtins):
// F16C and AVX, with the system saving the vector registers.
bool has_f16c() {
    // The processor is asked once, on first use. OSXSAVE has to be tested before xgetbv, which
    // faults when the system has not enabled it.
    static const bool yes = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        const bool osxsave = (c >> 27) & 1u, avx = (c >> 28) & 1u, f16c = (c >> 29) & 1u;
        if (!osxsave || !avx || !f16c) return false;
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        // Bits 1 and 2 must both be set: a value of 7 passes, while 3 lacks the AVX state and
        // fails.
        return (lo & 0x6u) == 0x6u;  // SSE and AVX state
    }();
    return yes;
}

// Call only when has_f16c() is true. The target attribute allows these instructions in this
// function alone, and a processor without them would fault on them.
__attribute__((target("avx,f16c"))) void halves_from_floats_f16c(std::uint16_t* to, const float* from,
                                                                 std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    // Loads and stores are unaligned because a range can start at any index. For 0 to 20, two
    // steps cover 0 to 15 and the scalar loop below finishes 16 to 19, so nothing past the end is
    // touched.
    for (; i + 8 <= end; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(from + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < end; ++i) to[i] = morvanta::cuda::float_to_half(from[i]);
}

// Has the same precondition as its counterpart above. It needs no rounding mode, since every half
// is exactly representable as a float.
__attribute__((target("avx,f16c"))) void floats_from_halves_f16c(float* to, const std::uint16_t* from,
                                                                 std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    for (; i + 8 <= end; i += 8)
        _mm256_storeu_ps(to + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i))));
    for (; i < end; ++i) to[i] = morvanta::cuda::half_to_float(from[i]);
}

// Returns when the whole count is converted. Each range writes only its own part of the target, so
// the workers need no lock. A 1920 x 1080 frame of four channels has 8294400 values, about 127
// times the grain.
void halves_from_floats(std::uint16_t* to, const float* from, std::size_t count) {
    const bool f16c = has_f16c();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kConvertGrain), [&](const auto& r) {
        if (f16c) {
            halves_from_floats_f16c(to, from, r.begin(), r.end());
            return;
        }
        for (std::size_t i = r.begin(); i < r.end(); ++i) to[i] = morvanta::cuda::float_to_half(from[i]);
    });
}

void floats_from_halves(float* to, const std::uint16_t* from, std::size_t count) {
    // Read once outside the loop, so all ranges of a frame take the same path.
    const bool f16c = has_f16c();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kConvertGrain), [&](const auto& r) {
        if (f16c) {
            floats_from_halves_f16c(to, from, r.begin(), r.end());
            return;
        }
        for (std::size_t i = r.begin(); i < r.end(); ++i) to[i] = morvanta::cuda::half_to_float(from[i]);
    });
}

// The half patterns of a frame on their way between host floats and the texture. Kept per
// thread and reused: a new buffer per frame would page in a frame's worth of memory each time.

std::uint16_t* half_staging(std::size_t count) {
    // The contents are left over from the last use, and a larger request on the same thread
    // invalidates the pointer. A caller therefore has to be done with the buffer, including copies
    // still queued on a stream, before the thread asks again.
    thread_local std::vector<std::uint16_t> buffer;
    // Emptying the vector before growing it avoids copying old values and lets the old block go
    // before the larger one is allocated. A smaller request keeps the present size.
    if (buffer.size() < count) {
        buffer.clear();
        buffer.shrink_to_fit();
        buffer.resize(count);
    }
    return buffer.data();
}

}  // namespace

namespace morvanta::cuda {

namespace {

constexpr const char* source_name = "src/platforms/cuda/Texture";

std::string empty_size_message(const TextureDesc& desc) {
    return message_string("GPU runtime error: texture size %llux%llux%llu has an empty dimension",
                          static_cast<unsigned long long>(desc.width),
                          static_cast<unsigned long long>(desc.height),
                          static_cast<unsigned long long>(desc.depth));
}

bool is_3d(nvcc::texture* record) { return record->get_type() == TextureDesc::type_3d; }

// Value initialisation leaves all offsets zero and both ends unset; the caller fills in one source
// and one destination. With an array on one side, the extent's width counts texels, not bytes.
cudaMemcpy3DParms volume_copy(std::size_t width, std::size_t height, std::size_t depth,
                              cudaMemcpyKind kind) {
    cudaMemcpy3DParms params{};
    params.extent.width = width;
    params.extent.height = height;
    params.extent.depth = depth;
    params.kind = kind;
    return params;
}

}  // namespace

// The record belongs to this holder and is created with the stream's context current, then filled
// if there is a source. A std::runtime_error on the way is reported as texture::memory_exception
// with the device's name and memory figures; other exceptions pass through unchanged.
TextureHolder::TextureHolder(void* command_queue, const TextureDesc& desc,
                             const float* from_memory, bool is_device_buffer)
    : Context(command_queue), desc_(desc), owns_record(true) {
    // Refused before any CUDA call: a record needs a texel in every dimension.
    if (desc_.width == 0 || desc_.height == 0 || desc_.depth == 0) {
        const std::string text = empty_size_message(desc_);
        log::error(true, "CUDA make_texture error: %s", text.c_str());
        throw texture::memory_exception(text);
    }
    ScopedPush pushed(*this);
    try {
        switch (desc_.pixel_format) {
        case TextureDesc::rgba16f:
            // Half storage needs device support; a 1D half texture is a float one.
            stores_half_ = is_half_texture_allowed() && (desc_.type == TextureDesc::type_2d ||
                                                         desc_.type == TextureDesc::type_3d);
            // stores_half_ records what was really chosen. Sizes and copies go by it, because an
            // rgba16f description may end up stored as floats.
            mem_ = stores_half_ ? make_texture<float4, true>() : make_texture<float4, false>();
            break;
        case TextureDesc::rgba32f: mem_ = make_texture<float4, false>(); break;
        case TextureDesc::rgba8u: mem_ = make_texture<uchar4, false>(); break;
        case TextureDesc::rgba16u: mem_ = make_texture<ushort4, false>(); break;
        case TextureDesc::rgba32u: mem_ = make_texture<uint4, false>(); break;
        default:
            throw std::runtime_error("unsupported pixel format " +
                                     std::to_string(static_cast<int>(desc_.pixel_format)));
        }
        // Inside the try, so a failed upload also deletes the record just made.
        if (from_memory) upload(from_memory, is_device_buffer);
        pushed.pop();
    } catch (const std::runtime_error& e) {
        log::error(true, "CUDA make_texture error: %s", e.what());
        std::size_t total = 0;
        std::size_t free = 0;
        get_mem_info(total, free);
        cudaDeviceProp properties;
        // Leaves the name an empty string should the query below fill in nothing.
        std::memset(&properties, 0, sizeof(properties));
        get_device_info(properties);
        // The shift by 20 turns bytes into megabytes: 8589934592 becomes 8192, which fits an int
        // where the byte count would not.
        const std::string text = message_string(
            "GPU runtime error: %s. \r\n%s has total dedicated memory %i MB and %i MB is free. "
            "\r\nPlease lower Project resolution, turn on Proxy Mode or upgrade your hardware",
            e.what(), properties.name, static_cast<int>(total >> 20),
            static_cast<int>(free >> 20));
        log::error(true, "CUDA make_texture error desc: %s", text.c_str());
        // The destructor does not run after a throwing constructor, so the record is deleted here.
        // mem_ is still null if making it was what failed, and deleting null does nothing.
        // ScopedPush was declared outside the try, so it is still in scope at this point.
        delete mem_;
        mem_ = nullptr;
        throw texture::memory_exception(text);
    } catch (...) {
        delete mem_;
        mem_ = nullptr;
        throw;
    }
}

// Borrows a record that has to outlive this holder, and rebuilds the description from it. Nothing
// is allocated or copied, and a null record is refused.
TextureHolder::TextureHolder(void* command_queue, nvcc::texture* record)
    : Context(command_queue), owns_record(false) {
    if (!record) throw std::runtime_error("Texture record is null");
    mem_ = record;
    desc_.width = record->get_width();
    desc_.height = record->get_height();
    desc_.depth = record->get_depth();
    desc_.channels = 4;
    desc_.pixel_format = record->get_pixel_format();
    desc_.type = record->get_type();
    desc_.mem_flags = 1;
    desc_.label = record->get_label();
    // The record already exists, so its pixel format alone decides; neither device support nor the
    // texture type is asked about.
    stores_half_ = desc_.pixel_format == TextureDesc::rgba16f;
}

// A borrowed record is only forgotten. An owned one is deleted with its context pushed; if the
// push throws, the second delete still frees it, without that context having been pushed here.
TextureHolder::~TextureHolder() {
    if (owns_record && mem_) {
        try {
            ScopedPush pushed(*this);
            delete mem_;
            // Cleared before the pop, so an exception from the pop cannot lead to a second delete
            // of the same record.
            mem_ = nullptr;
            pushed.pop();
        } catch (...) {
        }
        delete mem_;
    }
    mem_ = nullptr;
}

// E is the texel type the array is declared with, and Half selects 16-bit storage, which the 1D
// form does not offer. The caller receives ownership of the new record.
template <typename E, bool Half>
nvcc::texture* TextureHolder::make_texture() {
    const std::size_t w = desc_.width;
    const std::size_t h = desc_.height;
    const std::size_t d = desc_.depth;
    switch (desc_.type) {
    case TextureDesc::type_1d: return new nvcc::texture1d<E>(w, true);
    case TextureDesc::type_2d: return new nvcc::texture2d<E, Half>(w, h, true);
    case TextureDesc::type_3d: return new nvcc::texture3d<E, Half>(w, h, d, true);
    }
    // Reached only for a type value outside the three cases; it gets a 2D texture without half
    // storage.
    return new nvcc::texture2d<E, false>(w, h, true);
}

// Four channels of 1, 2 or 4 bytes. The default covers both 32-bit formats as well as an rgba16f
// texture that is kept as floats.
std::size_t TextureHolder::stored_texel_bytes() const {
    if (stores_half_) return 8;
    switch (desc_.pixel_format) {
    case TextureDesc::rgba8u: return 4;
    case TextureDesc::rgba16u: return 8;
    default: return 16;
    }
}

// The size in bytes as stored on the device. A half texture of 2073600 texels and four channels
// takes 2073600 * 4 * 2 = 16588800 bytes.
std::size_t TextureHolder::get_length() const {
    std::size_t channel_bytes = 4;
    if (stores_half_)
        channel_bytes = 2;
    else if (desc_.pixel_format == TextureDesc::rgba8u)
        channel_bytes = 1;
    else if (desc_.pixel_format == TextureDesc::rgba16u)
        channel_bytes = 2;
    return texel_count() * desc_.channels * channel_bytes;
}

// The size in bytes as callers see it. It differs from get_length() only for half storage, where
// the floats take twice the room: 33177600 bytes for the same 2073600 texels.
std::size_t TextureHolder::get_host_length() const {
    return stores_half_ ? texel_count() * desc_.channels * sizeof(float) : get_length();
}

// Expects the stream's context to be current already, as it is in the constructor. Unless halves
// are stored, from_memory is taken as raw texels of the pixel format, whatever its float type
// says, and the copy is only queued. A device or pinned host source must then stay valid until the
// stream has passed it.
void TextureHolder::upload(const float* from_memory, bool is_device_buffer) {
    const std::size_t w = mem_->get_width();
    const std::size_t h = mem_->get_height();
    const std::size_t d = mem_->get_depth();
    const CUstream stream = get_cu_command_queue();
    cudaMemcpyKind kind = is_device_buffer ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice;
    const void* source = from_memory;
    std::size_t pitch = stored_texel_bytes();
    const std::size_t dpitch = stored_texel_bytes();

    std::vector<float> floats;
    std::uint16_t* halves = nullptr;
    if (stores_half_) {
        // Four floats per texel in, four half patterns per texel stored.
        const std::size_t count = w * h * d * 4;
        const float* host = from_memory;
        // The conversion runs on the CPU, so floats on the device are fetched first.
        if (is_device_buffer) {
            floats.resize(count);
            check(cudaMemcpyAsync(floats.data(), from_memory, count * sizeof(float),
                                  cudaMemcpyDeviceToHost, stream),
                  source_name, 88,
                  "cudaMemcpyAsync(floats.data(), from_memory, count * sizeof(float), "
                  "cudaMemcpyDeviceToHost, Context::get_cu_command_queue())");
            // The fetch has to be complete before the floats are converted.
            check(cudaStreamSynchronize(stream), source_name, 89,
                  "cudaStreamSynchronize(Context::get_cu_command_queue())");
            host = floats.data();
        }
        halves = half_staging(count);
        halves_from_floats(halves, host, count);
        source = halves;
        pitch = 8;
        // The source is now the staging buffer, so the copy starts from the host even when the
        // caller passed device memory.
        kind = cudaMemcpyHostToDevice;
    }

    // 1D textures take this path too. The first size is the distance between source rows and the
    // second the bytes copied per row; they are equal because rows are packed without padding. A
    // half row of 1920 texels has 1920 * 8 = 15360 bytes.
    if (!is_3d(mem_)) {
        check(cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, source, mem_->get_width() * pitch,
                                       mem_->get_width() * dpitch, mem_->get_height(), kind, stream),
              source_name, 93,
              "cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, "
              "mem_->get_width() * pitch, mem_->get_width() * dpitch, mem_->get_height(), "
              "is_device_buffer ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice, "
              "Context::get_cu_command_queue())");
    } else {
        // Slices are packed as well: the row pitch times ysize is the distance from one slice to
        // the next.
        cudaMemcpy3DParms params = volume_copy(w, h, d, kind);
        params.srcPtr.ptr = const_cast<void*>(source);
        params.srcPtr.pitch = w * pitch;
        params.srcPtr.xsize = w;
        params.srcPtr.ysize = h;
        params.dstArray = mem_->get_contents();
        check(cudaMemcpy3DAsync(&params, stream), source_name, 95,
              "cudaMemcpy3DAsync(&params, Context::get_cu_command_queue())");
    }
    // The next conversion on this thread may overwrite the staging buffer, so the copy must have
    // read it before this returns.
    if (stores_half_)
        check(cudaStreamSynchronize(stream), source_name, 97,
              "cudaStreamSynchronize(Context::get_cu_command_queue())");
}

// kind says where buffer lives, on the host or on the device. Half textures travel from the array
// to staging, are widened there, and then reach the buffer. For other textures the array is copied
// straight into it; with a device target that copy is only queued, so later work on the same
// stream sees the result but other streams need their own synchronisation.
void TextureHolder::download(void* buffer, cudaMemcpyKind kind) const {
    ScopedPush pushed(*this);
    const std::size_t w = mem_->get_width();
    const std::size_t h = mem_->get_height();
    const std::size_t d = mem_->get_depth();
    const CUstream stream = get_cu_command_queue();
    const bool to_device = kind == cudaMemcpyDeviceToDevice;

    std::uint16_t* halves = nullptr;
    const std::size_t half_count = w * h * d * 4;
    void* target = buffer;
    std::size_t hpitch = stored_texel_bytes();
    const std::size_t dpitch = stored_texel_bytes();
    cudaMemcpyKind copy_kind = kind;
    // The first leg ends on the host even for a device target, because the widening is done by the
    // CPU. The original kind survives in to_device, which picks the second leg below.
    if (stores_half_) {
        halves = half_staging(half_count);
        target = halves;
        hpitch = 8;
        copy_kind = cudaMemcpyDeviceToHost;
    }

    // The two calls inside each shape differ in direction and in what an error reports. copy_kind
    // is used rather than kind, so a half texture goes the host way here.
    if (!is_3d(mem_)) {
        if (copy_kind == cudaMemcpyDeviceToDevice)
            check(cudaMemcpy2DFromArrayAsync(target, mem_->get_width() * hpitch,
                                             mem_->get_contents(), 0, 0,
                                             mem_->get_width() * dpitch, mem_->get_height(),
                                             cudaMemcpyDeviceToDevice, stream),
                  source_name, 300,
                  "cudaMemcpy2DFromArrayAsync(buffer, mem_->get_width() * hpitch, "
                  "mem_->get_contents(), 0, 0, mem_->get_width() * dpitch, mem_->get_height(), "
                  "cudaMemcpyDeviceToDevice, Context::get_cu_command_queue())");
        else
            check(cudaMemcpy2DFromArrayAsync(target, mem_->get_width() * hpitch,
                                             mem_->get_contents(), 0, 0,
                                             mem_->get_width() * dpitch, mem_->get_height(),
                                             cudaMemcpyDeviceToHost, stream),
                  source_name, 198,
                  "cudaMemcpy2DFromArrayAsync (buffer, mem_->get_width() * hpitch, "
                  "mem_->get_contents(), 0, 0, mem_->get_width() * dpitch, mem_->get_height(), "
                  "cudaMemcpyDeviceToHost, Context::get_cu_command_queue())");
    } else {
        // Mirrors the upload: the array is now the source, and the packed linear memory is
        // described by its row pitch and rows per slice.
        cudaMemcpy3DParms params = volume_copy(w, h, d, copy_kind);
        params.srcArray = const_cast<nvcc::texture*>(mem_)->get_contents();
        params.dstPtr.ptr = target;
        params.dstPtr.pitch = w * hpitch;
        params.dstPtr.xsize = w;
        params.dstPtr.ysize = h;
        if (copy_kind == cudaMemcpyDeviceToDevice)
            check(cudaMemcpy3DAsync(&params, stream), source_name, 302,
                  "cudaMemcpy3DAsync(&params, Context::get_cu_command_queue())");
        else
            check(cudaMemcpy3DAsync(&params, stream), source_name, 200,
                  "cudaMemcpy3DAsync(&params, Context::get_cu_command_queue())");
    }

    // A host buffer holds the data when the call returns.
    if (copy_kind == cudaMemcpyDeviceToHost)
        check(cudaStreamSynchronize(stream), source_name, 202,
              "cudaStreamSynchronize(Context::get_cu_command_queue())");

    // Comes after the wait above, without which the staging buffer could still be incomplete.
    if (stores_half_ && !to_device) {
        // Converted straight into the caller's buffer.
        floats_from_halves(static_cast<float*>(buffer), halves, half_count);
    } else if (stores_half_) {
        // A second host buffer is needed because the CPU cannot write the floats into device
        // memory directly.
        std::vector<float> floats(half_count);
        floats_from_halves(floats.data(), halves, half_count);
        {
            check(cudaMemcpyAsync(buffer, floats.data(), floats.size() * sizeof(float),
                                  cudaMemcpyHostToDevice, stream),
                  source_name, 304,
                  "cudaMemcpyAsync(buffer, floats.data(), floats.size() * sizeof(float), "
                  "cudaMemcpyHostToDevice, Context::get_cu_command_queue())");
            // floats is destroyed at the end of this branch, so the copy has to finish before
            // that.
            check(cudaStreamSynchronize(stream), source_name, 305,
                  "cudaStreamSynchronize(Context::get_cu_command_queue())");
        }
    }
    pushed.pop();
}

// length is in bytes and is compared with the host size, so a half texture needs room for full
// floats. The test comes before any CUDA call, and a buffer that is too short is left unwritten.
Error TextureHolder::get_contents(void* buffer, std::size_t length) const {
    if (length < get_host_length())
        return Error(CommonError::memory_error, "Texture length greater then buffer length");
    try {
        download(buffer, cudaMemcpyDeviceToHost);
    } catch (const std::runtime_error& e) {
        return Error(CommonError::exception, e.what());
    }
    return Error(CommonError::ok);
}

// The vector serves as raw storage for formats that are not float: with rgba8u and four channels,
// each element holds the four bytes of one texel rather than a number.
Error TextureHolder::get_contents(std::vector<float>& buffer) const {
    buffer.resize(get_host_length() / sizeof(float));
    return get_contents(buffer.data(), get_host_length());
}

// No length is passed, so the caller has to provide get_host_length() bytes of device memory; half
// textures arrive there as 32-bit floats. Success means the copy is complete for half textures and
// queued for the others.
Error TextureHolder::copy_to_device(void* buffer) const {
    if (!buffer) return Error(CommonError::memory_error, "Target buffer undefined");
    try {
        download(buffer, cudaMemcpyDeviceToDevice);
    } catch (const std::runtime_error& e) {
        return Error(CommonError::exception, e.what());
    }
    return Error(CommonError::ok);
}

}  // namespace morvanta::cuda

namespace morvanta {

namespace {

// Logs the failure and rethrows it as texture::memory_exception whatever its type was, so callers
// of Make have a single exception to catch. The text is kept where the exception carries one.
template <typename F>
std::shared_ptr<TextureHolder> make_guarded(F&& make) {
    try {
        return make();
    } catch (const texture::memory_exception& e) {
        log::error(true, "TextureHolder::Make: memory error: %s", e.what());
        throw texture::memory_exception(e.what());
    } catch (const std::runtime_error& e) {
        log::error(true, "TextureHolder::Make: %s", e.what());
        throw texture::memory_exception(e.what());
    } catch (...) {
        log::error(true, "TextureHolder::Make: unknown error");
        throw texture::memory_exception("Texture GPU memory allocation error");
    }
}

}  // namespace

// The lambda may capture by reference because make_guarded calls it before returning.
std::shared_ptr<TextureHolder> TextureHolder::Make(void* command_queue, const TextureDesc& desc,
                                                   const float* from_memory,
                                                   bool is_device_buffer) {
    return make_guarded([&]() -> std::shared_ptr<TextureHolder> {
        return std::make_shared<cuda::TextureHolder>(command_queue, desc, from_memory,
                                                     is_device_buffer);
    });
}

// The shared pointer owns the holder only; the record stays with its owner.
std::shared_ptr<TextureHolder> TextureHolder::Make(void* command_queue, nvcc::texture* record) {
    return make_guarded([&]() -> std::shared_ptr<TextureHolder> {
        return std::make_shared<cuda::TextureHolder>(command_queue, record);
    });
}

// data is read as host memory; with null, the texture is created but not filled.
std::shared_ptr<TextureHolder> TextureDesc::make(void* command_queue, const float* data) const {
    return TextureHolder::Make(command_queue, *this, data, false);
}

}  // namespace morvanta
