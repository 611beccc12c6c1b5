// Kernels of the layer's own tests, built into a test module (never into the bundle).
#include "morvanta/cuda_cpu/device.h"

// Every thread writes its global linear index and its block's linear index.
extern "C" __global__ void test_indices(uint2* out, int width, int height) {
  const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
  const unsigned z = blockIdx.z * blockDim.z + threadIdx.z;
  if (x >= unsigned(width) || y >= unsigned(height)) return;
  const unsigned i = (z * unsigned(height) + y) * unsigned(width) + x;
  out[i] = make_uint2(i, (blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x);
}
MORVANTA_KERNEL(test_indices)

// Samples a texture at the given coordinates.
extern "C" __global__ void test_sample_float(cudaTextureObject_t tex, int dims, const float4* coords, float4* out,
                                             int n) {
  const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  const float4 c = coords[i];
  out[i] = dims == 1 ? tex1D<float4>(tex, c.x) : dims == 2 ? tex2D<float4>(tex, c.x, c.y) : tex3D<float4>(tex, c.x, c.y, c.z);
}
MORVANTA_KERNEL(test_sample_float)

extern "C" __global__ void test_sample_uint(cudaTextureObject_t tex, int dims, const float4* coords, uint4* out, int n) {
  const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  const float4 c = coords[i];
  out[i] = dims == 1 ? tex1D<uint4>(tex, c.x) : dims == 2 ? tex2D<uint4>(tex, c.x, c.y) : tex3D<uint4>(tex, c.x, c.y, c.z);
}
MORVANTA_KERNEL(test_sample_uint)

// One thread writes a value at a byte offset, then reads it back through the same surface.
extern "C" __global__ void test_surface(cudaSurfaceObject_t surf, int x_bytes, int y, float4 value, float4* read_back) {
  surf2Dwrite(value, surf, x_bytes, y);
  *read_back = surf2Dread<float4>(surf, x_bytes, y);
}
MORVANTA_KERNEL(test_surface)

extern "C" __global__ void test_surface_3d(cudaSurfaceObject_t surf, int x_bytes, int y, int z, ushort4 value) {
  surf3Dwrite(value, surf, x_bytes, y, z);
}
MORVANTA_KERNEL(test_surface_3d)

// Parameters of mixed sizes and alignments, echoed back so a test sees what arrived.
struct Record {
  unsigned char bytes[40];
};
extern "C" __global__ void test_params(char a, double b, float3 c, int2 d, Record r, bool e, unsigned char* echo) {
  echo[0] = static_cast<unsigned char>(a);
  memcpy(echo + 8, &b, 8);
  memcpy(echo + 16, &c, 12);
  memcpy(echo + 28, &d, 8);
  memcpy(echo + 36, r.bytes, 40);
  echo[76] = e ? 1 : 0;
}
MORVANTA_KERNEL(test_params)

extern "C" __global__ void test_no_params() {}
MORVANTA_KERNEL(test_no_params)

// Device-code spellings that kernels use beside the indices: unqualified classification
// functions, min/max, half conversions, __saturatef, __ldg and atomics across blocks.
struct __align__(16) Pair {
  float a, b;
};
extern "C" __global__ void test_device_functions(const float* in, float* out, unsigned* counter, int n) {
  const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  const float v = __ldg(in + i);
  float r = isnan(v) ? -1.0f : (isinf(v) ? -2.0f : __saturatef(v));
  r = max(r, -5.0f) + float(min(i, 0));
  out[i] = __half2float(__float2half_rn(r));
  atomicAdd(counter, 1u);
  static_assert(alignof(Pair) == 16, "__align__");
}
MORVANTA_KERNEL(test_device_functions)

// Counts its threads. The test module's register table gives it 71 registers per thread,
// as many as a heavy kernel of the real module takes on a GPU.
extern "C" __global__ void test_heavy(unsigned* count) { atomicAdd(count, 1u); }
MORVANTA_KERNEL(test_heavy)

// Every thread adds to one counter without an atomic: a data race on purpose, which the race
// detector's canary must see reported. Many additions each, so that every launch lasts long
// enough for several workers to take part.
extern "C" __global__ void test_unsynchronised_count(unsigned* counter) {
  volatile unsigned* shared = counter;
  for (int i = 0; i < 64; ++i) *shared = *shared + 1;
}
MORVANTA_KERNEL(test_unsynchronised_count)
