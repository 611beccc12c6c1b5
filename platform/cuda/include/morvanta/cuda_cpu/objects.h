// Binary contract between the CPU CUDA layer and the CPU build of a kernel module:
// the memory behind texture and surface objects, and the kernel table a module exports.
// Both sides are built from this one header in the same tree; kAbiVersion guards mismatches.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "morvanta/cuda_cpu/vector_types.h"

namespace morvanta::cuda_cpu {

inline constexpr std::uint32_t kModuleMagic = 0x4d435055u;  // "MCPU"
inline constexpr std::uint32_t kAbiVersion = 4;

enum class ChannelKind : std::uint8_t { signed_int = 0, unsigned_int = 1, floating = 2 };

// Texel memory as kernels address it. Sizes are in elements; pitches in bytes.
struct Storage {
  unsigned char* data = nullptr;
  std::size_t pitch = 0;
  std::size_t slice_pitch = 0;
  std::size_t width = 0;
  std::size_t height = 1;
  std::size_t depth = 1;
  std::size_t row_bytes = 0;  // width * elem_size
  std::uint32_t elem_size = 0;
  std::uint8_t channels = 0;
  std::uint8_t channel_bytes = 0;
  ChannelKind kind = ChannelKind::floating;
};

struct TextureObject {
  Storage storage;
  std::uint8_t address[3] = {0, 0, 0};  // cudaTextureAddressMode per dimension
  std::uint8_t filter = 0;              // cudaTextureFilterMode
  std::uint8_t read_mode = 0;           // cudaTextureReadMode
  bool normalized = false;
  bool linear = false;   // linear filtering that applies (float results only)
  bool rgba32f = false;  // four 32-bit float channels, read as they are
  float border[4] = {0, 0, 0, 0};
  float fwidth = 0, fheight = 0, fdepth = 0;
};

struct SurfaceObject {
  Storage storage;
};

struct LaunchShape {
  dim3 grid;
  dim3 block;
  // Set to a CUDA error number by device code that faults (an out-of-range surface write).
  std::atomic<int>* fault = nullptr;
};

// Runs the blocks [first_block, last_block) of one launch, reading the parameters from
// `params` at the offsets of the entry.
using KernelRun = void (*)(const LaunchShape* shape, const unsigned char* params, std::uint64_t first_block,
                           std::uint64_t last_block);

struct KernelEntry {
  const char* name;
  KernelRun run;
  std::uint32_t param_count;
  const std::uint32_t* param_sizes;
  const std::uint32_t* param_offsets;
  std::uint32_t params_bytes;  // size of the packed parameter buffer
  // The same blocks run a row of threads at a time through the kernel's row routine, where it
  // has one (null otherwise); the results are those of `run`.
  KernelRun run_rows;
};

struct ModuleTable {
  std::uint32_t magic;
  std::uint32_t abi;
  std::uint32_t count;
  const KernelEntry* const* entries;
};

// Every CPU module exports this C symbol.
inline constexpr const char* kModuleSymbol = "morvanta_cuda_cpu_module";
using ModuleQuery = const ModuleTable* (*)();

// Registers per thread of each kernel in the GPU build of the same sources, when the build
// recorded them. The layer limits a kernel's blocks as a GPU with 64K registers per block
// would; a module without this table (or a kernel missing from it) gets 1024 threads.
struct KernelResources {
  const char* name;
  std::uint32_t registers;
};

struct ResourceTable {
  std::uint32_t magic;
  std::uint32_t count;
  const KernelResources* entries;
};

inline constexpr const char* kResourcesSymbol = "morvanta_cuda_cpu_resources";
using ResourcesQuery = const ResourceTable* (*)();

}  // namespace morvanta::cuda_cpu
