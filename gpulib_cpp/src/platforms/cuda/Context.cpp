/*
 * Finds the CUDA context behind a stream and describes its device, so that other objects can check
 * limits without asking the driver again. The constructor asks the stream for its context, then
 * copies the cached record or, for a new context, makes it current just long enough to learn its
 * device. One process-wide mutex guards the cache. Each object holds its own copy of the record,
 * so forget() affects later constructions only.
 */
#include "platforms/cuda/Context.h"

#include "platforms/cuda/Check.h"

#include <cstring>
#include <map>
#include <mutex>

namespace morvanta::cuda {

namespace {

constexpr const char* source_name = "src/platforms/cuda/Context";

// Process-wide, by context: a stream is asked for its context each time (a destroyed stream's
// address may come back as a stream of another context), and a context's record goes with it.
// Left alive at exit so that objects released late can still be built.
std::map<CUcontext, Context::device_ref>& context_cache() {
    static auto* cache = new std::map<CUcontext, Context::device_ref>();
    return *cache;
}

std::mutex& context_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

}  // namespace

Context::Context(void* command_queue) : stream_(static_cast<CUstream>(command_queue)) {
    CUcontext context = nullptr;
    check(cuStreamGetCtx(get_cu_command_queue(), &context), source_name, 25,
          "cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context)");
    // Held to the end of the constructor, so two threads meeting a new context build one record.
    // An exception before the final emplace leaves nothing cached, and the next object tries
    // again.
    std::lock_guard<std::mutex> lock(context_mutex());
    auto& cache = context_cache();
    if (auto it = cache.find(context); it != cache.end()) {
        device_ref_ = it->second;
        return;
    }

    device_ref_.context = context;
    // cuCtxGetDevice answers for the current context, so this one has to be pushed first.
    push();
    const CUresult device_result = cuCtxGetDevice(&device_ref_.device_id);
    if (device_result != CUDA_SUCCESS) {
        // The context is popped before check() throws; otherwise it would stay on the calling
        // thread's stack.
        CUcontext popped = nullptr;
        cuCtxPopCurrent(&popped);
        check(device_result, source_name, 27, "cuCtxGetDevice(&device_ref_.device_id)");
    }
    pop();

    // A failed query leaves the limits at zero.
    cudaDeviceProp properties;
    std::memset(&properties, 0, sizeof(properties));
    if (cudaGetDeviceProperties(&properties, get_device_id()) != cudaSuccess)
        std::memset(&properties, 0, sizeof(properties));
    // After a failed query the major version is 0, so half textures are off. The zero thread
    // limits count as unknown in CommandEncoder::block_side() and bound nothing.
    device_ref_.half_texture_allowed = properties.major >= 5;
    device_ref_.max_threads = static_cast<std::size_t>(properties.maxThreadsPerBlock);
    device_ref_.max_threads_dim = {properties.maxThreadsDim[0], properties.maxThreadsDim[1],
                                   properties.maxThreadsDim[2]};
    device_ref_.max_texture_1d = {properties.maxTexture1D, 1, 1};
    device_ref_.max_texture_2d = {properties.maxTexture2D[0], properties.maxTexture2D[1], 1};
    device_ref_.max_texture_3d = {properties.maxTexture3D[0], properties.maxTexture3D[1],
                                  properties.maxTexture3D[2]};
    // A record with zero limits is cached too and stays until forget().
    cache.emplace(context, device_ref_);
}

void Context::forget(CUcontext context) {
    std::lock_guard<std::mutex> lock(context_mutex());
    context_cache().erase(context);
}

TextureInfo Context::get_texture_info(TextureDesc::Type type) const {
    const auto info = [](const std::array<int, 3>& limits) {
        return TextureInfo{static_cast<std::uint64_t>(limits[0]),
                           static_cast<std::uint64_t>(limits[1]),
                           static_cast<std::uint64_t>(limits[2])};
    };
    switch (type) {
    case TextureDesc::type_1d: return info(device_ref_.max_texture_1d);
    case TextureDesc::type_2d: return info(device_ref_.max_texture_2d);
    case TextureDesc::type_3d: return info(device_ref_.max_texture_3d);
    }
    // Reached only by a value outside the three named types.
    return TextureInfo{1, 1, 1};
}

void Context::get_device_info(cudaDeviceProp& properties) const {
    if (cudaGetDeviceProperties(&properties, get_device_id()) != cudaSuccess)
        std::memset(&properties, 0, sizeof(properties));
}

void Context::get_mem_info(std::size_t& total, std::size_t& free) const {
    std::size_t free_bytes = 0;
    std::size_t total_bytes = 0;
    // CUDA reports free memory first while this method takes the total first, hence the named
    // locals.
    if (cudaMemGetInfo(&free_bytes, &total_bytes) != cudaSuccess) free_bytes = total_bytes = 0;
    total = total_bytes;
    free = free_bytes;
}

// The context stack belongs to the calling thread, so the matching pop() must run on the same
// thread.
void Context::push() const {
    check(cuCtxPushCurrent(get_command_context()), source_name, 62,
          "cuCtxPushCurrent(get_command_context())");
}

// The popped context is written back into the record. With balanced calls it is the same handle;
// an unmatched pop() would replace it with another context.
void Context::pop() const {
    check(cuCtxPopCurrent(&(device_ref_.context)), source_name, 66,
          "cuCtxPopCurrent(&(device_ref_.context))");
}

}  // namespace morvanta::cuda

namespace morvanta::texture {

// Turns a failed lookup into null instead of an exception. The returned handle is not owned and
// lasts only as long as the context itself.
const void* queue_context(void* command_queue) {
    try {
        return cuda::Context(command_queue).get_command_context();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace morvanta::texture
