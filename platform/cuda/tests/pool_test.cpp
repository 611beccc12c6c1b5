// Freed memory is kept for the next request of its size; the budget never sees it.
#include <cstdint>

#include "helpers.h"
#include "morvanta/cuda_cpu/objects.h"
#include "morvanta/cuda_cpu/testing.h"

namespace {

using morvanta::cuda_cpu::test::PrimaryContext;
namespace testing_api = morvanta::cuda_cpu::testing;

// The texel memory behind an array, as the device code sees it.
unsigned char* array_memory(cudaArray_t a) {
  cudaResourceDesc res{};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = a;
  cudaSurfaceObject_t s = 0;
  EXPECT_EQ(cudaSuccess, cudaCreateSurfaceObject(&s, &res));
  unsigned char* data = reinterpret_cast<const morvanta::cuda_cpu::SurfaceObject*>(s)->storage.data;
  EXPECT_EQ(cudaSuccess, cudaDestroySurfaceObject(s));
  return data;
}

TEST(Pool, AFreedFrameArrayIsTheNextOneOfItsSize) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer builds keep no blocks";
#endif
  PrimaryContext ctx;
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  const auto used_before = testing_api::device_memory_used(0);
  cudaArray_t a = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMallocArray(&a, &desc, 1920, 1080, cudaArraySurfaceLoadStore));
  unsigned char* first = array_memory(a);
  const auto used_with = testing_api::device_memory_used(0);
  EXPECT_EQ(used_with - used_before, 1920u * 1080u * 16u);
  ASSERT_EQ(cudaSuccess, cudaFreeArray(a));
  // Kept, yet no longer charged to the device.
  EXPECT_EQ(testing_api::device_memory_used(0), used_before);
  size_t free_bytes = 0, total = 0;
  ASSERT_EQ(cudaSuccess, cudaMemGetInfo(&free_bytes, &total));
  EXPECT_EQ(total - used_before, free_bytes);

  ASSERT_EQ(cudaSuccess, cudaMallocArray(&a, &desc, 1920, 1080, cudaArraySurfaceLoadStore));
  EXPECT_EQ(array_memory(a), first);
  EXPECT_EQ(testing_api::device_memory_used(0), used_with);
  // A linear allocation of the same bytes may take the array's block, and the other way round.
  ASSERT_EQ(cudaSuccess, cudaFreeArray(a));
  void* p = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMalloc(&p, 1920u * 1080u * 16u));
  EXPECT_EQ(static_cast<unsigned char*>(p), first);
  // Pooled memory is as writable as new memory.
  ASSERT_EQ(cudaSuccess, cudaMemset(p, 0x5a, 1920u * 1080u * 16u));
  ASSERT_EQ(cudaSuccess, cudaFree(p));
  EXPECT_EQ(testing_api::device_memory_used(0), used_before);
}

TEST(Pool, SmallAndOddSizesStillWork) {
  PrimaryContext ctx;
  // Sizes below and around the pooled range, each freed and asked for again.
  for (size_t n : {size_t(1), size_t(300), size_t(65535), size_t(65536), size_t(1) << 20, (size_t(1) << 20) + 1}) {
    for (int round = 0; round < 2; ++round) {
      void* p = nullptr;
      ASSERT_EQ(cudaSuccess, cudaMalloc(&p, n)) << n;
      EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 256) << n;
      ASSERT_EQ(cudaSuccess, cudaMemset(p, 1, n)) << n;
      ASSERT_EQ(cudaSuccess, cudaFree(p)) << n;
    }
  }
}

}  // namespace
