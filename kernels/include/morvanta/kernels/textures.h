// The texture records as kernels receive them: plain views of the host records' bytes
// (the host classes live in the GPU library). The first 8 bytes are the host's dispatch slot,
// the array handle and the label are host-only and never read here.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace morvanta::kernels {

struct texture1d {
  uint64_t host_slot_;
  cudaTextureObject_t texture_;
  cudaSurfaceObject_t surface_;
  uint64_t width_;
  bool normalized_coords;
  unsigned char pad0_[7];
  uint64_t mem_;
  unsigned char label_[32];
};

struct texture2d {
  uint64_t host_slot_;
  cudaTextureObject_t texture_normalized_;
  cudaSurfaceObject_t surface_;
  uint64_t width_;
  uint64_t height_;
  bool normalized_coords;
  bool is_half;
  unsigned char pad0_[6];
  uint64_t texel_size;
  uint64_t mem_;
  unsigned char label_[32];
};

struct texture3d {
  uint64_t host_slot_;
  cudaTextureObject_t texture_;
  cudaSurfaceObject_t surface_;
  uint64_t width_;
  uint64_t height_;
  uint64_t depth_;
  bool normalized_coords;
  bool is_half;
  unsigned char pad0_[6];
  uint64_t texel_size;
  uint64_t mem_;
  unsigned char label_[32];
};

static_assert(sizeof(texture1d) == 80, "texture1d layout");
static_assert(offsetof(texture1d, texture_) == 8 && offsetof(texture1d, surface_) == 16 &&
                  offsetof(texture1d, width_) == 24 && offsetof(texture1d, normalized_coords) == 32 &&
                  offsetof(texture1d, mem_) == 40 && offsetof(texture1d, label_) == 48,
              "texture1d layout");
static_assert(sizeof(texture2d) == 96, "texture2d layout");
static_assert(offsetof(texture2d, texture_normalized_) == 8 && offsetof(texture2d, surface_) == 16 &&
                  offsetof(texture2d, width_) == 24 && offsetof(texture2d, height_) == 32 &&
                  offsetof(texture2d, normalized_coords) == 40 && offsetof(texture2d, is_half) == 41 &&
                  offsetof(texture2d, texel_size) == 48 && offsetof(texture2d, mem_) == 56 &&
                  offsetof(texture2d, label_) == 64,
              "texture2d layout");
static_assert(sizeof(texture3d) == 104, "texture3d layout");
static_assert(offsetof(texture3d, texture_) == 8 && offsetof(texture3d, surface_) == 16 &&
                  offsetof(texture3d, width_) == 24 && offsetof(texture3d, height_) == 32 &&
                  offsetof(texture3d, depth_) == 40 && offsetof(texture3d, normalized_coords) == 48 &&
                  offsetof(texture3d, is_half) == 49 && offsetof(texture3d, texel_size) == 56 &&
                  offsetof(texture3d, mem_) == 64 && offsetof(texture3d, label_) == 72,
              "texture3d layout");

// Integer records read as 0..1 floats and are written back rounded and clamped; records are
// told apart by texel_size: 16 float (or half), 8 ushort4, 4 uchar4.

// Bytes one texel takes in the surface: half records keep four 16-bit halves although their
// texel_size names the float element.
__device__ __forceinline__ int surface_texel_bytes(const texture2d& t) { return t.is_half ? 8 : int(t.texel_size); }
__device__ __forceinline__ int surface_texel_bytes(const texture3d& t) { return t.is_half ? 8 : int(t.texel_size); }

__device__ __forceinline__ float4 unpack_half4(ushort4 v) {
  return make_float4(__half2float(__ushort_as_half(v.x)), __half2float(__ushort_as_half(v.y)),
                     __half2float(__ushort_as_half(v.z)), __half2float(__ushort_as_half(v.w)));
}

__device__ __forceinline__ ushort4 pack_half4(float4 v) {
  return make_ushort4(__half_as_ushort(__float2half_rn(v.x)), __half_as_ushort(__float2half_rn(v.y)),
                      __half_as_ushort(__float2half_rn(v.z)), __half_as_ushort(__float2half_rn(v.w)));
}

// Reads texel (x, y) exactly as stored, converted to float.
__device__ __forceinline__ float4 read_texel(const texture2d& t, int x, int y) {
  if (t.is_half) return unpack_half4(surf2Dread<ushort4>(t.surface_, x * 8, y));
  switch (t.texel_size) {
    case 4: {
      const uchar4 v = surf2Dread<uchar4>(t.surface_, x * 4, y);
      return make_float4(v.x / 255.0f, v.y / 255.0f, v.z / 255.0f, v.w / 255.0f);
    }
    case 8: {
      const ushort4 v = surf2Dread<ushort4>(t.surface_, x * 8, y);
      return make_float4(v.x / 65535.0f, v.y / 65535.0f, v.z / 65535.0f, v.w / 65535.0f);
    }
    default:
      return surf2Dread<float4>(t.surface_, x * 16, y);
  }
}

__device__ __forceinline__ unsigned char to_unorm8(float v) {
  return (unsigned char)(__saturatef(v) * 255.0f + 0.5f);
}
__device__ __forceinline__ unsigned short to_unorm16(float v) {
  return (unsigned short)(__saturatef(v) * 65535.0f + 0.5f);
}

// Writes texel (x, y) in the record's own format.
__device__ __forceinline__ void write_texel(const texture2d& t, int x, int y, float4 v) {
  if (t.is_half) {
    surf2Dwrite(pack_half4(v), t.surface_, x * 8, y);
    return;
  }
  switch (t.texel_size) {
    case 4:
      surf2Dwrite(make_uchar4(to_unorm8(v.x), to_unorm8(v.y), to_unorm8(v.z), to_unorm8(v.w)), t.surface_, x * 4, y);
      break;
    case 8:
      surf2Dwrite(make_ushort4(to_unorm16(v.x), to_unorm16(v.y), to_unorm16(v.z), to_unorm16(v.w)), t.surface_,
                  x * 8, y);
      break;
    default:
      surf2Dwrite(v, t.surface_, x * 16, y);
      break;
  }
}

// Samples at normalised coordinates (0..1 over the image) through the record's texture.
// Half and integer records are point-sampled (their texture returns raw elements).
__device__ __forceinline__ float4 sample(const texture2d& t, float u, float v) {
  if (t.is_half) return unpack_half4(tex2D<ushort4>(t.texture_normalized_, u, v));
  switch (t.texel_size) {
    case 4: {
      const uchar4 c = tex2D<uchar4>(t.texture_normalized_, u, v);
      return make_float4(c.x / 255.0f, c.y / 255.0f, c.z / 255.0f, c.w / 255.0f);
    }
    case 8: {
      const ushort4 c = tex2D<ushort4>(t.texture_normalized_, u, v);
      return make_float4(c.x / 65535.0f, c.y / 65535.0f, c.z / 65535.0f, c.w / 65535.0f);
    }
    default:
      return tex2D<float4>(t.texture_normalized_, u, v);
  }
}

__device__ __forceinline__ float4 read_texel(const texture3d& t, int x, int y, int z) {
  if (t.is_half) return unpack_half4(surf3Dread<ushort4>(t.surface_, x * 8, y, z));
  switch (t.texel_size) {
    case 4: {
      const uchar4 v = surf3Dread<uchar4>(t.surface_, x * 4, y, z);
      return make_float4(v.x / 255.0f, v.y / 255.0f, v.z / 255.0f, v.w / 255.0f);
    }
    case 8: {
      const ushort4 v = surf3Dread<ushort4>(t.surface_, x * 8, y, z);
      return make_float4(v.x / 65535.0f, v.y / 65535.0f, v.z / 65535.0f, v.w / 65535.0f);
    }
    default:
      return surf3Dread<float4>(t.surface_, x * 16, y, z);
  }
}

__device__ __forceinline__ void write_texel(const texture3d& t, int x, int y, int z, float4 v) {
  if (t.is_half) {
    surf3Dwrite(pack_half4(v), t.surface_, x * 8, y, z);
    return;
  }
  switch (t.texel_size) {
    case 4:
      surf3Dwrite(make_uchar4(to_unorm8(v.x), to_unorm8(v.y), to_unorm8(v.z), to_unorm8(v.w)), t.surface_, x * 4, y,
                  z);
      break;
    case 8:
      surf3Dwrite(make_ushort4(to_unorm16(v.x), to_unorm16(v.y), to_unorm16(v.z), to_unorm16(v.w)), t.surface_,
                  x * 8, y, z);
      break;
    default:
      surf3Dwrite(v, t.surface_, x * 16, y, z);
      break;
  }
}

__device__ __forceinline__ float4 sample(const texture3d& t, float u, float v, float w) {
  if (t.is_half) return unpack_half4(tex3D<ushort4>(t.texture_, u, v, w));
  switch (t.texel_size) {
    case 4: {
      const uchar4 c = tex3D<uchar4>(t.texture_, u, v, w);
      return make_float4(c.x / 255.0f, c.y / 255.0f, c.z / 255.0f, c.w / 255.0f);
    }
    case 8: {
      const ushort4 c = tex3D<ushort4>(t.texture_, u, v, w);
      return make_float4(c.x / 65535.0f, c.y / 65535.0f, c.z / 65535.0f, c.w / 65535.0f);
    }
    default:
      return tex3D<float4>(t.texture_, u, v, w);
  }
}

// 1D records carry no texel size: they are float RGBA, point-sampled.
__device__ __forceinline__ float4 sample(const texture1d& t, float u) { return tex1D<float4>(t.texture_, u); }
__device__ __forceinline__ float4 read_texel(const texture1d& t, int x) {
  return surf1Dread<float4>(t.surface_, x * 16);
}
__device__ __forceinline__ void write_texel(const texture1d& t, int x, float4 v) { surf1Dwrite(v, t.surface_, x * 16); }

// Texel (x, y) of t with the coordinates clamped into t: the read for coordinates that come
// from another texture's size. A GPU's surface reads trap outside the texture, and the fault
// ends the process's use of CUDA.
__device__ __forceinline__ float4 read_texel_clamped(const texture2d& t, int x, int y) {
  const int w = int(t.width_), h = int(t.height_);
  return read_texel(t, x < 0 ? 0 : (x >= w ? w - 1 : x), y < 0 ? 0 : (y >= h ? h - 1 : y));
}
__device__ __forceinline__ float4 read_texel_clamped(const texture3d& t, int x, int y, int z) {
  const int w = int(t.width_), h = int(t.height_), d = int(t.depth_);
  return read_texel(t, x < 0 ? 0 : (x >= w ? w - 1 : x), y < 0 ? 0 : (y >= h ? h - 1 : y),
                    z < 0 ? 0 : (z >= d ? d - 1 : z));
}

// The destination texel of this thread, from its block and thread indices; false when the
// thread lies beyond the destination (the grid rounds the size up to whole blocks).
__device__ __forceinline__ bool texel_of(const texture2d& destination, int& x, int& y) {
  x = int(blockIdx.x * blockDim.x + threadIdx.x);
  y = int(blockIdx.y * blockDim.y + threadIdx.y);
  return x < int(destination.width_) && y < int(destination.height_);
}

}  // namespace morvanta::kernels
