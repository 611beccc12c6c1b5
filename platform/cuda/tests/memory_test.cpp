/*
 * Exercises the allocation and copy calls of the CUDA runtime and driver interfaces on linear
 * device memory, arrays and host memory. The copy tests send computed data to the device, bring it
 * back by a later call and compare, so a byte lost or misplaced on either leg shows up. Runtime
 * pointers and CUdeviceptr values name the same allocations, which ties the two interfaces
 * together. Tests that provoke errors call cudaGetLastError before they end, because that read
 * clears the error the runtime keeps for the host thread.
 */
#include <cstdint>
#include <numeric>

#include "helpers.h"
#include "morvanta/cuda_cpu/testing.h"

namespace {

using morvanta::cuda_cpu::test::PrimaryContext;

// Since 31 is odd, the bytes repeat only after 256 positions, so a copy shifted by a few bytes
// cannot compare equal. The seed moves the whole sequence: seeds 1 and 5 differ by 28, modulo 256,
// at every index, so stale data from one cannot pass for the other.
std::vector<unsigned char> pattern(std::size_t n, unsigned seed = 1) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 31 + seed * 7) & 0xff);
  return v;
}

TEST(Memory, AddressRangeAnswersInteriorPointers) {
  PrimaryContext ctx;
  void* p = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMalloc(&p, 1000));
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 256) << "allocations are aligned";
  const auto base = CUdeviceptr(reinterpret_cast<std::uintptr_t>(p));
  // The first, second and last byte of the block must give the same answer: its base and the 1000
  // bytes asked for, not the 1024 that rounding up to 256-byte units would give.
  for (CUdeviceptr offset : {CUdeviceptr(0), CUdeviceptr(1), CUdeviceptr(999)}) {
    CUdeviceptr got_base = 0;
    size_t got_size = 0;
    ASSERT_EQ(CUDA_SUCCESS, cuMemGetAddressRange(&got_base, &got_size, base + offset)) << offset;
    EXPECT_EQ(base, got_base);
    EXPECT_EQ(1000u, got_size);
  }
  CUdeviceptr b = 0;
  size_t s = 0;
  EXPECT_EQ(CUDA_ERROR_NOT_FOUND, cuMemGetAddressRange(&b, &s, base + 1000)) << "one past the end";
  int host = 0;
  EXPECT_EQ(CUDA_ERROR_NOT_FOUND, cuMemGetAddressRange(&b, &s, CUdeviceptr(reinterpret_cast<std::uintptr_t>(&host))));
  ASSERT_EQ(cudaSuccess, cudaFree(p));
  // base is an integer copy of the address, so it can still be looked up after the free. The range
  // must be forgotten by then.
  EXPECT_EQ(CUDA_ERROR_NOT_FOUND, cuMemGetAddressRange(&b, &s, base));
  EXPECT_EQ(cudaErrorInvalidValue, cudaFree(p)) << "double free";
  cudaGetLastError();
}

TEST(Memory, AllocationEdgesAndCounters) {
  PrimaryContext ctx;
  // Counting starts here, so the totals checked at the end cover just the calls below.
  morvanta::cuda_cpu::testing::reset_counters();
  // A non-null start value shows that the zero-byte allocation itself writes null to p.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(cudaSuccess, cudaMalloc(&p, 0));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(cudaSuccess, cudaFree(nullptr));
  ASSERT_EQ(cudaSuccess, cudaMalloc(&p, 10));
  const auto used = morvanta::cuda_cpu::testing::device_memory_used(0);
  EXPECT_GE(used, 256u) << "the budget is charged in aligned units";
  size_t free_bytes = 0, total = 0;
  ASSERT_EQ(cudaSuccess, cudaMemGetInfo(&free_bytes, &total));
  // Free memory drops by the charged amount, not by the 10 bytes requested.
  EXPECT_EQ(total - used, free_bytes);
  ASSERT_EQ(cudaSuccess, cudaFree(p));
  CUdeviceptr d = 0;
  ASSERT_EQ(CUDA_SUCCESS, cuMemAlloc(&d, 64));
  EXPECT_EQ(CUDA_SUCCESS, cuMemFree(d));
  const auto c = morvanta::cuda_cpu::testing::counters();
  // The 10-byte runtime allocation and the 64-byte driver allocation make two. The zero-byte
  // request and the free of null succeed without being counted.
  EXPECT_EQ(2u, c.allocations);
  EXPECT_EQ(2u, c.frees);
  EXPECT_EQ(0u, morvanta::cuda_cpu::testing::device_memory_used(0));
}

TEST(Memory, EveryCopyKindMovesTheBytes) {
  PrimaryContext ctx;
  // 4099 is odd, so a copy or fill done in larger units has a tail of single bytes to handle.
  const std::size_t n = 4096 + 3;
  const auto src = pattern(n);
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMalloc(&a, n));
  ASSERT_EQ(cudaSuccess, cudaMalloc(&b, n));
  cudaStream_t stream = nullptr;
  ASSERT_EQ(cudaSuccess, cudaStreamCreate(&stream));

  std::vector<unsigned char> host(n), back(n, 0);
  ASSERT_EQ(cudaSuccess, cudaMemcpy(host.data(), src.data(), n, cudaMemcpyHostToHost));
  EXPECT_EQ(src, host);
  ASSERT_EQ(cudaSuccess, cudaMemcpy(a, src.data(), n, cudaMemcpyHostToDevice));
  // Both copies go to one stream, which keeps their order: b is filled before it is read into
  // back. No synchronisation follows, so the comparison relies on the calls having finished their
  // work.
  ASSERT_EQ(cudaSuccess, cudaMemcpyAsync(b, a, n, cudaMemcpyDeviceToDevice, stream));
  ASSERT_EQ(cudaSuccess, cudaMemcpyAsync(back.data(), b, n, cudaMemcpyDeviceToHost, stream));
  EXPECT_EQ(src, back) << "async copies have finished when they return";

  const auto other = pattern(n, 5);
  // New data is needed here, as back already holds src. With cudaMemcpyDefault the direction has
  // to be worked out from the two pointers.
  ASSERT_EQ(cudaSuccess, cudaMemcpy(a, other.data(), n, cudaMemcpyDefault));
  ASSERT_EQ(cudaSuccess, cudaMemcpy(back.data(), a, n, cudaMemcpyDefault));
  EXPECT_EQ(other, back);

  // a and back both hold the other pattern at this point, so src reaches back only if the
  // device-to-device and device-to-host driver copies both moved the bytes.
  ASSERT_EQ(CUDA_SUCCESS, cuMemcpyHtoD(CUdeviceptr(std::uintptr_t(b)), src.data(), n));
  ASSERT_EQ(CUDA_SUCCESS, cuMemcpyDtoD(CUdeviceptr(std::uintptr_t(a)), CUdeviceptr(std::uintptr_t(b)), n));
  ASSERT_EQ(CUDA_SUCCESS, cuMemcpyDtoH(back.data(), CUdeviceptr(std::uintptr_t(a)), n));
  EXPECT_EQ(src, back);

  ASSERT_EQ(cudaSuccess, cudaMemset(a, 0xab, n));
  ASSERT_EQ(cudaSuccess, cudaMemcpy(back.data(), a, n, cudaMemcpyDeviceToHost));
  EXPECT_EQ(std::vector<unsigned char>(n, 0xab), back);

  // The device side of a copy must be device memory, and the copy must fit in it.
  EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy(host.data(), src.data(), n, cudaMemcpyHostToDevice));
  // One byte more than a holds. back has room for n bytes as well, so the call must be refused
  // before it writes anything.
  EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy(back.data(), a, n + 1, cudaMemcpyDeviceToHost));
  // The size fits the allocation but the start is one byte in, so the last byte would land one
  // past the end.
  EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy(static_cast<char*>(a) + 1, src.data(), n, cudaMemcpyHostToDevice));
  // 7 lies outside the cudaMemcpyKind values, which run from 0 to 4. The pointers and the size are
  // valid, so the kind is what gets refused.
  EXPECT_EQ(cudaErrorInvalidMemcpyDirection, cudaMemcpy(a, b, 16, cudaMemcpyKind(7)));
  ASSERT_EQ(cudaSuccess, cudaStreamDestroy(stream));
  // The variable still holds the old handle value, which must be recognised as destroyed and not
  // be taken for the default stream.
  EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaMemcpyAsync(a, b, 16, cudaMemcpyDeviceToDevice, stream));
  cudaGetLastError();
  cudaFree(a);
  cudaFree(b);
}

TEST(Memory, PitchedCopiesKeepRowsApart) {
  PrimaryContext ctx;
  // Rows of 24 bytes lie 32 apart in the source and 40 apart on the device. Row 1 goes from
  // src[32] to device byte 40 and ends at byte 63, and bytes 64 to 79 are padding.
  const std::size_t width = 24, height = 5, spitch = 32, dpitch = 40;
  const auto src = pattern(spitch * height);
  void* dev = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMalloc(&dev, dpitch * height));
  // The padding needs a known value, or the loop below could not tell whether the pitched copy
  // wrote into it.
  ASSERT_EQ(cudaSuccess, cudaMemset(dev, 0, dpitch * height));
  ASSERT_EQ(cudaSuccess, cudaMemcpy2D(dev, dpitch, src.data(), spitch, width, height, cudaMemcpyHostToDevice));
  std::vector<unsigned char> back(dpitch * height);
  // A linear copy brings back the full 200 bytes, the gaps between rows included.
  ASSERT_EQ(cudaSuccess, cudaMemcpy(back.data(), dev, back.size(), cudaMemcpyDeviceToHost));
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < dpitch; ++x)
      ASSERT_EQ(x < width ? src[y * spitch + x] : 0, back[y * dpitch + x]) << x << "," << y;
  // A pitch of 16 is shorter than the 24-byte row, so successive rows would overlap.
  EXPECT_EQ(cudaErrorInvalidPitchValue, cudaMemcpy2D(dev, 16, src.data(), spitch, width, height, cudaMemcpyHostToDevice));
  cudaGetLastError();
  cudaFree(dev);
}

TEST(Arrays, TwoDimensionalCopiesHonourOffsetsAndBounds) {
  PrimaryContext ctx;
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<uchar4>();
  cudaArray_t arr = nullptr;
  // The array is sized in texels, 6 by 4. The 2D copies below give widths and x offsets in bytes,
  // so with 4-byte texels a row is 24 bytes.
  ASSERT_EQ(cudaSuccess, cudaMallocArray(&arr, &desc, 6, 4, cudaArraySurfaceLoadStore));
  cudaChannelFormatDesc got{};
  cudaExtent extent{};
  unsigned flags = 0;
  ASSERT_EQ(cudaSuccess, cudaArrayGetInfo(&got, &extent, &flags, arr));
  EXPECT_EQ(8, got.x);
  EXPECT_EQ(cudaChannelFormatKindUnsigned, got.f);
  EXPECT_EQ(6u, extent.width);
  EXPECT_EQ(4u, extent.height);
  // A two-dimensional array reports depth 0, not 1.
  EXPECT_EQ(0u, extent.depth);
  EXPECT_EQ(unsigned(cudaArraySurfaceLoadStore), flags);

  const auto full = pattern(6 * 4 * 4);
  ASSERT_EQ(cudaSuccess, cudaMemcpy2DToArray(arr, 0, 0, full.data(), 24, 24, 4, cudaMemcpyHostToDevice));
  // A 2x2-texel window at texel (3, 1), with a wider host pitch.
  const auto window = pattern(2 * 12, 9);
  // Byte offset 12 is texel 3, and 8 bytes are two texels. Host rows are 12 bytes apart, so the
  // last 4 bytes of each host row must be skipped.
  ASSERT_EQ(cudaSuccess, cudaMemcpy2DToArrayAsync(arr, 12, 1, window.data(), 12, 8, 2, cudaMemcpyHostToDevice, nullptr));
  std::vector<unsigned char> back(24 * 4);
  ASSERT_EQ(cudaSuccess, cudaMemcpy2DFromArray(back.data(), 24, arr, 0, 0, 24, 4, cudaMemcpyDeviceToHost));
  for (std::size_t y = 0; y < 4; ++y)
    for (std::size_t x = 0; x < 24; ++x) {
      // Array rows 1 and 2, bytes 12 to 19, come from the window. For example, row 2, byte 19 is
      // window[12 + 7], and bytes outside the window must keep their value from full.
      const bool inside = y >= 1 && y < 3 && x >= 12 && x < 20;
      ASSERT_EQ(inside ? window[(y - 1) * 12 + (x - 12)] : full[y * 24 + x], back[y * 24 + x]) << x << "," << y;
    }
  // Out of the array, or a device side outside device memory.
  EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy2DToArray(arr, 4, 0, full.data(), 24, 24, 1, cudaMemcpyHostToDevice));
  // Two rows starting at row 3 would need row 4, and the array ends at row 3.
  EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy2DToArray(arr, 0, 3, full.data(), 24, 24, 2, cudaMemcpyHostToDevice));
  // The kind promises a device destination, but back is host memory.
  EXPECT_EQ(cudaErrorInvalidValue,
            cudaMemcpy2DFromArray(back.data(), 24, arr, 0, 0, 24, 4, cudaMemcpyDeviceToDevice));
  void* dev = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMalloc(&dev, 96));
  // The null stream is the default stream. The 96-byte buffer fits the four tightly packed rows
  // exactly.
  ASSERT_EQ(cudaSuccess, cudaMemcpy2DFromArrayAsync(dev, 24, arr, 0, 0, 24, 4, cudaMemcpyDeviceToDevice, nullptr));
  std::vector<unsigned char> via_device(96);
  ASSERT_EQ(cudaSuccess, cudaMemcpy(via_device.data(), dev, 96, cudaMemcpyDeviceToHost));
  EXPECT_EQ(back, via_device);
  cudaGetLastError();
  cudaFree(dev);
  EXPECT_EQ(cudaSuccess, cudaFreeArray(arr));
  EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaFreeArray(arr));
  cudaGetLastError();
}

TEST(Arrays, VolumesCopyThroughCopy3D) {
  PrimaryContext ctx;
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
  cudaArray_t arr = nullptr;
  // A float4 texel is 16 bytes, so a row is 48 bytes and a layer is 96 bytes, or 24 floats.
  const cudaExtent extent = make_cudaExtent(3, 2, 4);
  ASSERT_EQ(cudaSuccess, cudaMalloc3DArray(&arr, &desc, extent, cudaArraySurfaceLoadStore));
  std::vector<float> src(3 * 2 * 4 * 4);
  // Each float holds its own index, so a mismatch tells which element was copied instead.
  std::iota(src.begin(), src.end(), 0.0f);
  cudaMemcpy3DParms up{};
  // The pitch is in bytes. The height of 2 gives the distance between host layers: 2 rows of 48
  // bytes. The copy extent counts texels because an array takes part.
  up.srcPtr = make_cudaPitchedPtr(src.data(), 3 * 16, 3, 2);
  up.dstArray = arr;
  up.extent = extent;
  up.kind = cudaMemcpyHostToDevice;
  ASSERT_EQ(cudaSuccess, cudaMemcpy3D(&up));
  // Layer 2 only, back into host memory.
  std::vector<float> layer(3 * 2 * 4, -1.0f);
  cudaMemcpy3DParms down{};
  down.srcArray = arr;
  down.srcPos = make_cudaPos(0, 0, 2);
  down.dstPtr = make_cudaPitchedPtr(layer.data(), 3 * 16, 3, 2);
  down.extent = make_cudaExtent(3, 2, 1);
  down.kind = cudaMemcpyDeviceToHost;
  ASSERT_EQ(cudaSuccess, cudaMemcpy3DAsync(&down, nullptr));
  // Layer 2 starts at float 48, so layer[0] must be 48. The fill value -1 does not occur in src,
  // so an element left unwritten is noticed.
  for (std::size_t i = 0; i < layer.size(); ++i) ASSERT_EQ(src[2 * 24 + i], layer[i]) << i;
  // layer has room for a single layer, so this request must be refused before any data moves.
  down.extent = make_cudaExtent(3, 2, 3);  // layers 2..4: one past the end
  EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy3D(&down));
  cudaGetLastError();
  EXPECT_EQ(cudaSuccess, cudaFreeArray(arr));
}

TEST(Arrays, DescriptorsAndSizesAreChecked) {
  PrimaryContext ctx;
  cudaArray_t arr = nullptr;
  // The first three descriptors are each wrong in one way: three channels where a texel has one,
  // two or four, channels of unequal width, and an 8-bit float. They are tried with a valid 4 by 4
  // size, and the bad sizes with a valid descriptor, so each refusal has one cause.
  const cudaChannelFormatDesc three = cudaCreateChannelDesc(32, 32, 32, 0, cudaChannelFormatKindFloat);
  const cudaChannelFormatDesc mixed = cudaCreateChannelDesc(8, 16, 0, 0, cudaChannelFormatKindUnsigned);
  const cudaChannelFormatDesc float8 = cudaCreateChannelDesc(8, 0, 0, 0, cudaChannelFormatKindFloat);
  const cudaChannelFormatDesc ok = cudaCreateChannelDesc<ushort4>();
  EXPECT_EQ(cudaErrorInvalidChannelDescriptor, cudaMallocArray(&arr, &three, 4, 4));
  EXPECT_EQ(cudaErrorInvalidChannelDescriptor, cudaMallocArray(&arr, &mixed, 4, 4));
  EXPECT_EQ(cudaErrorInvalidChannelDescriptor, cudaMallocArray(&arr, &float8, 4, 4));
  EXPECT_EQ(cudaErrorInvalidValue, cudaMallocArray(&arr, &ok, 0, 4));
  EXPECT_EQ(cudaErrorInvalidValue, cudaMallocArray(&arr, &ok, 200000, 4));
  EXPECT_EQ(cudaErrorInvalidValue, cudaMalloc3DArray(&arr, &ok, make_cudaExtent(4, 0, 4)));
  cudaGetLastError();
}

TEST(Memory, PointerAttributesTellDeviceFromHost) {
  PrimaryContext ctx;
  void* dev = nullptr;
  void* pinned = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMalloc(&dev, 64));
  ASSERT_EQ(cudaSuccess, cudaMallocHost(&pinned, 64));
  cudaPointerAttributes a{};
  // An address inside the block must be recognised, not just its base.
  ASSERT_EQ(cudaSuccess, cudaPointerGetAttributes(&a, static_cast<char*>(dev) + 10));
  EXPECT_EQ(cudaMemoryTypeDevice, a.type);
  EXPECT_EQ(0, a.device);
  ASSERT_EQ(cudaSuccess, cudaPointerGetAttributes(&a, pinned));
  EXPECT_EQ(cudaMemoryTypeHost, a.type);
  int local = 0;
  // Plain stack memory is no error for this query. It succeeds and reports the type as
  // unregistered.
  ASSERT_EQ(cudaSuccess, cudaPointerGetAttributes(&a, &local));
  EXPECT_EQ(cudaMemoryTypeUnregistered, a.type);
  // The refused call must leave the pinned block allocated, since cudaFreeHost has to succeed on
  // it below.
  EXPECT_EQ(cudaErrorInvalidValue, cudaFree(pinned)) << "pinned host memory is not device memory";
  cudaGetLastError();
  EXPECT_EQ(cudaSuccess, cudaFreeHost(pinned));
  EXPECT_EQ(cudaSuccess, cudaFree(dev));
}

}  // namespace
