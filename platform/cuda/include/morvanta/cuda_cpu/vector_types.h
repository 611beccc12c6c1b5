// Small vector types and dim3, shared by host code and by the CPU build of the kernels.
// Sizes and alignments are those the kernels' parameter layouts rely on.
#pragma once

// Macros stamp out one- to four-component structs and matching make_ functions for ten scalar
// types, with the alignments passed in by hand. The static_asserts then pin a sample of the
// layouts, so a wrong alignment argument there stops the build instead of shifting kernel
// parameters. The helper macros are undefined after use, which keeps them out of including files.
// dim3 comes last because its conversions need the generated uint3.
#define MORVANTA_CUDA_VEC1(T, N, A) \
  struct alignas(A) N##1 { T x; };
#define MORVANTA_CUDA_VEC2(T, N, A) \
  struct alignas(A) N##2 { T x, y; };
// Takes no alignment argument: a three-component struct keeps its scalar's alignment and has no
// tail padding, so float3 is 12 bytes where float4 is 16.
#define MORVANTA_CUDA_VEC3(T, N) \
  struct N##3 { T x, y, z; };
#define MORVANTA_CUDA_VEC4(T, N, A) \
  struct alignas(A) N##4 { T x, y, z, w; };

#define MORVANTA_CUDA_MAKE(T, N)                                                         \
  inline constexpr N##1 make_##N##1(T x) { return N##1{x}; }                              \
  inline constexpr N##2 make_##N##2(T x, T y) { return N##2{x, y}; }                      \
  inline constexpr N##3 make_##N##3(T x, T y, T z) { return N##3{x, y, z}; }             \
  inline constexpr N##4 make_##N##4(T x, T y, T z, T w) { return N##4{x, y, z, w}; }

#define MORVANTA_CUDA_VECS(T, N, A1, A2, A4) \
  MORVANTA_CUDA_VEC1(T, N, A1)               \
  MORVANTA_CUDA_VEC2(T, N, A2)               \
  MORVANTA_CUDA_VEC3(T, N)                   \
  MORVANTA_CUDA_VEC4(T, N, A4)               \
  MORVANTA_CUDA_MAKE(T, N)

MORVANTA_CUDA_VECS(signed char, char, 1, 2, 4)
MORVANTA_CUDA_VECS(unsigned char, uchar, 1, 2, 4)
MORVANTA_CUDA_VECS(short, short, 2, 4, 8)
MORVANTA_CUDA_VECS(unsigned short, ushort, 2, 4, 8)
MORVANTA_CUDA_VECS(int, int, 4, 8, 16)
MORVANTA_CUDA_VECS(unsigned int, uint, 4, 8, 16)
MORVANTA_CUDA_VECS(long long, longlong, 8, 16, 16)
MORVANTA_CUDA_VECS(unsigned long long, ulonglong, 8, 16, 16)
MORVANTA_CUDA_VECS(float, float, 4, 8, 16)
MORVANTA_CUDA_VECS(double, double, 8, 16, 16)

#undef MORVANTA_CUDA_VEC1
#undef MORVANTA_CUDA_VEC2
#undef MORVANTA_CUDA_VEC3
#undef MORVANTA_CUDA_VEC4
#undef MORVANTA_CUDA_MAKE
#undef MORVANTA_CUDA_VECS

static_assert(sizeof(float4) == 16 && alignof(float4) == 16);
static_assert(sizeof(float3) == 12 && alignof(float3) == 4);
static_assert(sizeof(float2) == 8 && alignof(float2) == 8);
static_assert(sizeof(ushort4) == 8 && alignof(ushort4) == 8);
static_assert(sizeof(uchar4) == 4 && alignof(uchar4) == 4);
static_assert(sizeof(int2) == 8 && alignof(int2) == 8);

struct dim3 {
  unsigned int x, y, z;
  // Omitted sizes become 1, not 0, so dim3(5) means 5 x 1 x 1 and the product of the sizes stays
  // usable as a count.
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
  // Neither conversion is explicit, so a dim3 and a uint3 can be passed for one another.
  constexpr operator uint3() const { return uint3{x, y, z}; }
};
