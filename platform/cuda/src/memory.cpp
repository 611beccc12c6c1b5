// Device memory, arrays and copies. Device memory is aligned host memory taken from each
// device's budget; every copy has finished when its call returns.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "pool.h"
#include "workers.h"

namespace morvanta::cuda_cpu {

namespace {

// The device's textureAlignment, so that any allocation may back a pitch-2D texture.
constexpr std::size_t kAlignment = 512;

// Rounds up to a multiple of 512: 1 and 512 give 512, and 513 gives 1024. Zero stays zero, so
// callers raise the size to at least 1 first.
std::size_t round_up(std::size_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }

// Takes `bytes` from the device budget and returns aligned memory, or null when the budget
// or the machine has no room (caller holds the mutex).
void* take(Driver& d, int device, std::size_t bytes, std::size_t& charged) {
  Device& dev = d.devices[std::size_t(device)];
  // The rounded size goes back to the caller, who must store it: the same number has to be
  // returned to the budget and to the pool on release.
  charged = round_up(std::max<std::size_t>(bytes, 1));
  // A charge below the request means that the rounding wrapped around. The min keeps the unsigned
  // subtraction from wrapping if usage exceeds the budget. With a budget of 1024 and 512 in use, a
  // request for 600 is charged 1024, which is more than the 512 left, and fails.
  if (charged < bytes || charged > dev.config.memory - std::min(dev.used, dev.config.memory)) return nullptr;
  void* p = pool::take(charged, kAlignment);
  if (!p) return nullptr;
  // Usage grows after the pool has delivered, so a failed request leaves the budget as it was.
  dev.used += charged;
  return p;
}

// One side of a copy: an address with row and slice pitches, and the limits that the copy
// must stay inside.
struct Side {
  unsigned char* base = nullptr;
  std::size_t pitch = 0;
  std::size_t slice = 0;
  // The three limits default to the largest value, meaning no limit. Linear sides keep these
  // defaults, while array_side sets what remains of the array beyond the offset.
  std::size_t row_bytes = ~std::size_t(0);  // limit of x + width, in bytes
  std::size_t rows = ~std::size_t(0);
  std::size_t layers = ~std::size_t(0);
  bool device = false;  // linear device memory: checked against the allocation table
};

// The context a copy runs in: its stream's, else the runtime's current one. A synchronous copy
// synchronises that context first (a deferred launch fault arrives there).
cudaError_t copy_context(Driver& d, cudaStream_t stream, bool sync, CUctx_st** out) {
  if (!stream_ok(d, stream)) return cudaErrorInvalidResourceHandle;
  // The legacy and per-thread handles are special constants, not pointers to a stream object, so
  // they must be sorted out before stream is dereferenced.
  if (stream && stream != cudaStreamLegacy && stream != cudaStreamPerThread) {
    *out = stream->ctx;
    // An asynchronous copy reports a fault that is already sticky but leaves a pending one for a
    // later synchronising call.
    return cudaError_t(sync ? synchronise(stream->ctx) : stream->ctx->sticky.load(std::memory_order_relaxed));
  }
  // The returned fault is dropped here; the result of this path is whatever runtime_context
  // reports. Synchronising comes first so that a pending fault has turned sticky by then.
  if (sync) synchronise_current();
  return runtime_context(out);
}

// Device memory named by a copy of an explicit direction must be an allocation of the context
// the copy runs in: CUDA resolves it there, and another context's memory is not device memory
// of that context (invalid value). Copies of kind cudaMemcpyDefault resolve each pointer
// through unified addressing wherever it lives, so they take any context's memory.
bool check_linear(Driver& d, CUctx_st* ctx, const Side& s, std::size_t width, std::size_t height, std::size_t depth) {
  if (!s.device) return true;
  // Counts from the first byte to the last one touched, so the final row needs no padding behind
  // it. Four rows of 100 bytes at pitch 256 in one layer span 3 * 256 + 100 = 868 bytes, not 1024.
  // The extents must be non-zero, or the subtractions wrap; copy_checked returns early for those.
  const std::size_t span = (depth - 1) * s.slice + (height - 1) * s.pitch + width;
  const Allocation* a = find_allocation(d, std::uintptr_t(s.base), span);
  return a && a->ctx == ctx;
}

// Large copies are split over the worker pool, as a GPU's copy engines would keep up with them.
constexpr std::size_t kParallelCopyBytes = std::size_t(4) << 20;
// A packed copy is handed out in pieces of 1 MiB, so one at the 4 MiB threshold makes four pieces.
constexpr std::size_t kCopyChunk = std::size_t(1) << 20;

// Picks one of four ways to copy: whole or row by row, on the calling thread or over the workers.
// It checks no bounds itself, so copy_checked must have accepted both sides.
void copy_box(const Side& dst, const Side& src, std::size_t width, std::size_t height, std::size_t depth) {
  const std::size_t total = width * height * depth;
  // Packed means that rows follow one another without gaps on both sides, so the box is one run of
  // bytes. The slice pitch is ignored at depth 1, because the 2D copies pass 0 for it.
  const bool packed =
      dst.pitch == width && src.pitch == width && (depth == 1 || (dst.slice == width * height && src.slice == width * height));
  const bool overlap = dst.base < src.base + total && src.base < dst.base + total;
  // Workers use memcpy and finish in no fixed order, which is undefined for overlapping bytes.
  // Ranges found to overlap therefore stay on this thread with memmove, whatever their size, as do
  // copies too small to be worth splitting.
  if (total < kParallelCopyBytes || overlap) {
    if (packed) {
      std::memmove(dst.base, src.base, total);
      return;
    }
    for (std::size_t z = 0; z < depth; ++z)
      for (std::size_t y = 0; y < height; ++y)
        std::memmove(dst.base + z * dst.slice + y * dst.pitch, src.base + z * src.slice + y * src.pitch, width);
    return;
  }
  if (packed) {
    // Rounds up so that a remainder gets its own piece: 4 MiB plus 1 byte makes five pieces, and
    // the min below trims the last one to a single byte.
    const std::size_t chunks = (total + kCopyChunk - 1) / kCopyChunk;
    parallel_for(chunks, 1, [&](std::uint64_t first, std::uint64_t last) {
      const std::size_t begin = first * kCopyChunk;
      const std::size_t end = std::min(total, last * kCopyChunk);
      std::memcpy(dst.base + begin, src.base + begin, end - begin);
    });
    return;
  }
  // With gaps between rows the unit of work is one row, numbered across all layers so that a copy
  // with many layers of few rows still spreads out.
  const std::size_t rows = height * depth;
  parallel_for(rows, 1, [&](std::uint64_t first, std::uint64_t last) {
    for (std::size_t i = first; i < last; ++i) {
      // Recovers layer and row from the flat number: with height 3, row 7 is layer 2, row 1.
      // Height is non-zero here because copy_checked returns early on empty extents.
      const std::size_t z = i / height, y = i % height;
      std::memcpy(dst.base + z * dst.slice + y * dst.pitch, src.base + z * src.slice + y * src.pitch, width);
    }
  });
}

// Host-to-host and default copies give false for both ends, so neither end is looked up in the
// allocation table.
bool is_device_kind(cudaMemcpyKind kind, bool destination) {
  if (destination) return kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  return kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
}

// Leaves the row and layer limits open; for linear memory the bounds come from the pitch check in
// the callers and, for device ends, from check_linear.
Side linear_side(void* p, std::size_t pitch, std::size_t slice, cudaMemcpyKind kind, bool destination) {
  Side s;
  s.base = static_cast<unsigned char*>(p);
  s.pitch = pitch;
  s.slice = slice;
  s.device = is_device_kind(kind, destination);
  return s;
}

// An array side at an element offset; false when the array is unknown to the copy's context
// (an array is a handle of the context that made it).
bool array_side(Driver& d, CUctx_st* ctx, const cudaArray* a, std::size_t x_bytes, std::size_t y, std::size_t z,
                Side& s) {
  // The handle must be found in the set before its ctx is read: a freed array is no longer in the
  // set, and its memory must not be touched.
  if (!a || !d.arrays.count(const_cast<cudaArray*>(a)) || a->ctx != ctx) return false;
  const Storage& st = a->storage;
  // The address is formed before the offsets are checked. An offset past the end leaves a limit of
  // 0 below, and copy_checked then refuses any non-empty copy before the address is used.
  s.base = st.data + z * st.slice_pitch + y * st.pitch + x_bytes;
  s.pitch = st.pitch;
  s.slice = st.slice_pitch;
  const std::size_t row = st.width * st.elem_size;
  // Holds the bytes left in the row after the offset. With 64 elements of 4 bytes the row is 256,
  // so an offset of 200 leaves 56; past 256 the limit is 0 instead of a wrapped huge number.
  s.row_bytes = x_bytes <= row ? row - x_bytes : 0;
  s.rows = y <= st.height ? st.height - y : 0;
  s.layers = z <= st.depth ? st.depth - z : 0;
  // Array blocks are not entered in the allocation table, so the linear check would reject them.
  // The limits above bound the copy instead.
  s.device = false;
  return true;
}

// Checks a copy under the lock, then copies with the lock released.
cudaError_t copy_checked(Driver& d, std::unique_lock<std::mutex>& lock, CUctx_st* ctx, const Side& dst,
                         const Side& src, std::size_t width, std::size_t height, std::size_t depth) {
  // An empty copy succeeds before the pointers are looked at, so null is accepted with it. The
  // early return also protects the minus-one terms in check_linear.
  if (width == 0 || height == 0 || depth == 0) return cudaSuccess;
  if (width > dst.row_bytes || width > src.row_bytes || height > dst.rows || height > src.rows ||
      depth > dst.layers || depth > src.layers)
    return cudaErrorInvalidValue;
  if (!dst.base || !src.base) return cudaErrorInvalidValue;
  if (!check_linear(d, ctx, dst, width, height, depth) || !check_linear(d, ctx, src, width, height, depth))
    return cudaErrorInvalidValue;
  // The checks need the driver's tables, but the copy does not, and holding the mutex would stall
  // other threads' calls for its whole length. Both sides must stay allocated until this returns.
  lock.unlock();
  copy_box(dst, src, width, height, depth);
  return cudaSuccess;
}

// The five copy kinds are numbered 0 to 4. A C caller can pass any integer, so the range is tested
// before the kind is used.
bool valid_kind(cudaMemcpyKind kind) { return int(kind) >= 0 && int(kind) <= 4; }

// Fills the element part of the storage from a channel descriptor. Bits {8, 8, 8, 8} give 4
// channels and 4-byte elements; {32, 32, 0, 0} gives 2 channels and 8 bytes. The storage is
// written after the checks have passed, so a failure leaves it unchanged.
cudaError_t channel_layout(const cudaChannelFormatDesc& desc, Storage& s) {
  const int bits[4] = {desc.x, desc.y, desc.z, desc.w};
  int channels = 0;
  for (int b : bits) {
    // Counting stops at the first unused channel, and the channels before it must be as wide as x.
    if (b == 0) break;
    if (b != desc.x) return cudaErrorInvalidChannelDescriptor;
    ++channels;
  }
  // Catches a gap: {32, 0, 32, 0} stops counting at one channel and is refused here because of the
  // third.
  for (int i = channels; i < 4; ++i)
    if (bits[i] != 0) return cudaErrorInvalidChannelDescriptor;
  // Three channels are refused, and so is a descriptor whose x is 0, which counts none.
  if (channels != 1 && channels != 2 && channels != 4) return cudaErrorInvalidChannelDescriptor;
  if (desc.x != 8 && desc.x != 16 && desc.x != 32) return cudaErrorInvalidChannelDescriptor;
  switch (desc.f) {
    case cudaChannelFormatKindSigned: s.kind = ChannelKind::signed_int; break;
    case cudaChannelFormatKindUnsigned: s.kind = ChannelKind::unsigned_int; break;
    case cudaChannelFormatKindFloat:
      // Float channels may be 16 or 32 bits wide; an 8-bit one has no meaning.
      if (desc.x == 8) return cudaErrorInvalidChannelDescriptor;
      s.kind = ChannelKind::floating;
      break;
    default: return cudaErrorInvalidChannelDescriptor;
  }
  s.channels = std::uint8_t(channels);
  s.channel_bytes = std::uint8_t(desc.x / 8);
  s.elem_size = std::uint32_t(channels * desc.x / 8);
  return cudaSuccess;
}

// Validates and computes the layout without the lock, then takes it to find the context, charge
// the budget and register the array. The output handle is written on success alone.
cudaError_t make_array(cudaArray_t* out, const cudaChannelFormatDesc* desc, cudaExtent extent, unsigned flags) {
  if (!out || !desc) return cudaErrorInvalidValue;
  Storage s;
  if (cudaError_t e = channel_layout(*desc, s)) return e;
  // Zeros in the extent select the shape: a depth makes it 3D, a height without depth 2D, and
  // width alone 1D. A depth with zero height is refused.
  const bool is3d = extent.depth > 0;
  if (extent.width == 0 || (is3d && extent.height == 0)) return cudaErrorInvalidValue;
  if ((flags & ~unsigned(cudaArraySurfaceLoadStore | cudaArrayTextureGather)) != 0) return cudaErrorInvalidValue;
  if (is3d) {
    if (extent.width > 16384 || extent.height > 16384 || extent.depth > 16384) return cudaErrorInvalidValue;
  } else if (extent.height > 0) {
    if (extent.width > 131072 || extent.height > 65536) return cudaErrorInvalidValue;
  } else if (extent.width > ((flags & cudaArraySurfaceLoadStore) ? 32768u : 131072u)) {
    return cudaErrorInvalidValue;  // maxTexture1D, or maxSurface1D for a surface's array
  }
  s.width = extent.width;
  // Missing dimensions count as 1 here so that the size products work, while the array's extent
  // keeps the caller's zeros for cudaArrayGetInfo.
  s.height = std::max<std::size_t>(extent.height, 1);
  s.depth = std::max<std::size_t>(extent.depth, 1);
  // Rows are stored without padding. An array of 100 x 50 elements of 16 bytes has a pitch of 1600
  // and a slice of 80000 bytes, and is charged 80384.
  s.pitch = s.width * s.elem_size;
  s.row_bytes = s.pitch;
  s.slice_pitch = s.pitch * s.height;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  CUctx_st* ctx = nullptr;
  if (cudaError_t e = runtime_context(&ctx)) return e;
  std::size_t charged = 0;
  void* block = take(d, ctx->device, s.slice_pitch * s.depth, charged);
  if (!block) return cudaErrorMemoryAllocation;
  auto* a = new cudaArray;
  s.data = static_cast<unsigned char*>(block);
  a->storage = s;
  a->desc = *desc;
  a->extent = extent;
  a->flags = flags;
  a->device = ctx->device;
  a->ctx = ctx;
  a->charged = charged;
  a->block = block;
  // The set makes the handle valid for other calls. The array is owned through it from here on,
  // until free_array removes and deletes it.
  d.arrays.insert(a);
  ++d.arrays_made;
  *out = a;
  return cudaSuccess;
}

// Shared by the runtime and driver linear copies. The 1D ones come in as a single row whose pitch
// equals the byte count.
cudaError_t memcpy_2d(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                      cudaMemcpyKind kind, cudaStream_t stream, bool sync) {
  if (!valid_kind(kind)) return cudaErrorInvalidMemcpyDirection;
  // Rows wider than their pitch are refused before the extents are looked at, so this fails even
  // with height 0.
  if (width > dpitch || width > spitch) return cudaErrorInvalidPitchValue;
  Driver& d = driver();
  std::unique_lock lock(d.mutex);
  CUctx_st* ctx = nullptr;
  if (cudaError_t e = copy_context(d, stream, sync, &ctx)) return e;
  const Side ds = linear_side(dst, dpitch, 0, kind, true);
  // Side holds a mutable pointer for both ends; the cast is sound because copy_box just reads from
  // the source side.
  const Side ss = linear_side(const_cast<void*>(src), spitch, 0, kind, false);
  return copy_checked(d, lock, ctx, ds, ss, width, height, 1);
}

// Serves both the plain and the stream form. It passes false for sync, so a pending launch fault
// is not made sticky here.
cudaError_t memset_linear(void* p, int value, size_t count, cudaStream_t stream) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  CUctx_st* ctx = nullptr;
  if (cudaError_t e = copy_context(d, stream, false, &ctx)) return e;
  // Comes after the context check, so an empty fill still reports a bad stream or a faulted stream
  // context.
  if (count == 0) return cudaSuccess;
  const Allocation* a = find_allocation(d, std::uintptr_t(p), count);
  if (!a || a->ctx != ctx) return cudaErrorInvalidValue;
  // Writes the low byte of value, as memset does: 0x1FF fills with 0xFF. The guard keeps the mutex
  // until the fill is done, so the allocation cannot be freed meanwhile.
  std::memset(p, value, count);
  return cudaSuccess;
}

// Array copies count bytes, but only whole elements: an offset or width that splits one is an
// invalid value.
cudaError_t memcpy_array_2d(void* linear, size_t pitch, const cudaArray* array, size_t wOffset, size_t hOffset,
                            size_t width, size_t height, cudaMemcpyKind kind, cudaStream_t stream, bool sync,
                            bool to_array) {
  if (!valid_kind(kind)) return cudaErrorInvalidMemcpyDirection;
  if (width > pitch) return cudaErrorInvalidPitchValue;
  Driver& d = driver();
  std::unique_lock lock(d.mutex);
  CUctx_st* ctx = nullptr;
  if (cudaError_t e = copy_context(d, stream, sync, &ctx)) return e;
  Side as;
  if (!array_side(d, ctx, array, wOffset, hOffset, 0, as)) return cudaErrorInvalidResourceHandle;
  // The element size can be read now because array_side has accepted the handle. With 16-byte
  // elements an offset of 24 is refused, while 32 is fine.
  const std::size_t elem = array->storage.elem_size;
  if (wOffset % elem != 0 || width % elem != 0) return cudaErrorInvalidValue;
  as.layers = 1;
  // The linear end is the destination when reading from the array, hence the negation; it decides
  // which kinds mark it as device memory.
  const Side ls = linear_side(linear, pitch, 0, kind, !to_array);
  return to_array ? copy_checked(d, lock, ctx, as, ls, width, height, 1)
                  : copy_checked(d, lock, ctx, ls, as, width, height, 1);
}

cudaError_t memcpy_3d(const cudaMemcpy3DParms* p, cudaStream_t stream, bool sync) {
  if (!p) return cudaErrorInvalidValue;
  if (!valid_kind(p->kind)) return cudaErrorInvalidMemcpyDirection;
  // An end may be given as an array or as a pointer, not both. Giving neither is caught later, in
  // side.
  if ((p->srcArray && p->srcPtr.ptr) || (p->dstArray && p->dstPtr.ptr)) return cudaErrorInvalidValue;
  Driver& d = driver();
  std::unique_lock lock(d.mutex);
  CUctx_st* ctx = nullptr;
  if (cudaError_t e = copy_context(d, stream, sync, &ctx)) return e;
  // With an array on either side the extent counts that array's elements, else bytes.
  std::size_t elem = 1;
  // Membership is tested before the element size is read. An unknown handle leaves elem at 1 and
  // is rejected by side below. With two arrays the source's element size is used for both.
  if (p->srcArray && d.arrays.count(p->srcArray)) elem = p->srcArray->storage.elem_size;
  else if (p->dstArray && d.arrays.count(p->dstArray)) elem = p->dstArray->storage.elem_size;
  // One side: an array at an element position, or pitched linear memory at a byte position.
  const auto side = [&](cudaArray* array, const cudaPitchedPtr& q, const cudaPos& at, bool destination, Side& out) {
    // An array position counts elements and is scaled to bytes, whereas x in linear memory is
    // already in bytes.
    if (array) return array_side(d, ctx, array, at.x * elem, at.y, at.z, out) ? cudaSuccess : cudaErrorInvalidResourceHandle;
    if (!q.ptr) return cudaErrorInvalidValue;
    // The ysize field gives the rows per layer, so pitch * ysize is the distance between layers,
    // even if the copied height is smaller.
    out = linear_side(static_cast<unsigned char*>(q.ptr) + at.z * q.pitch * q.ysize + at.y * q.pitch + at.x, q.pitch,
                      q.pitch * q.ysize, p->kind, destination);
    return cudaSuccess;
  };
  Side ss, ds;
  if (cudaError_t e = side(p->srcArray, p->srcPtr, p->srcPos, false, ss)) return e;
  if (cudaError_t e = side(p->dstArray, p->dstPtr, p->dstPos, true, ds)) return e;
  // With 4-byte elements an extent of 10 means 40 bytes on both ends, the linear one included.
  const std::size_t width = p->extent.width * elem;
  // Array ends are skipped because copy_checked compares the width with the rest of their row.
  if ((!p->srcArray && width > p->srcPtr.pitch) || (!p->dstArray && width > p->dstPtr.pitch))
    return cudaErrorInvalidPitchValue;
  return copy_checked(d, lock, ctx, ds, ss, width, p->extent.height, p->extent.depth);
}

}  // namespace

// The table is ordered by base, so the entry before the first base above p is the one candidate
// that can hold p. For an allocation of 100 bytes, offset 40 with n = 60 is found and n = 61 is
// not.
const Allocation* find_allocation(Driver& d, std::uintptr_t p, std::size_t n) {
  auto it = d.allocations.upper_bound(p);
  if (it == d.allocations.begin()) return nullptr;
  --it;
  const Allocation& a = it->second;
  // Page-locked host memory shares the table but must not pass as device memory.
  if (a.host) return nullptr;
  if (p - a.base >= std::max<std::size_t>(a.size, 1)) return nullptr;
  // Compares with the bytes left instead of forming p + n, which could wrap around for a huge n.
  if (n > a.size - (p - a.base)) return nullptr;
  return &a;
}

void free_allocation(Driver& d, std::map<std::uintptr_t, Allocation>::iterator it) {
  Allocation& a = it->second;
  if (!a.host) {
    // Gives back the rounded charge, not the requested size, or the budget would drift with each
    // free.
    d.devices[std::size_t(a.device)].used -= a.charged;
    ++d.frees;
    pool::give(reinterpret_cast<void*>(a.base), a.charged);
  } else {
    // Host blocks come from aligned_alloc and were not charged, so they go back to free instead of
    // the pool.
    std::free(reinterpret_cast<void*>(a.base));
  }
  // Erasing comes last because the reference a points into the map entry.
  d.allocations.erase(it);
}

void free_array(Driver& d, cudaArray* a) {
  d.devices[std::size_t(a->device)].used -= a->charged;
  pool::give(a->block, a->charged);
  // The handle leaves the set before the object is deleted, so later lookups fail instead of
  // reaching freed memory.
  d.arrays.erase(a);
  delete a;
}

}  // namespace morvanta::cuda_cpu

using namespace morvanta::cuda_cpu;

extern "C" {

// ---- allocation ----

cudaError_t cudaMalloc(void** devPtr, size_t size) {
  runtime_init();
  if (!devPtr) return runtime_result(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  CUctx_st* ctx = nullptr;
  // The context is resolved before the size is looked at, so a zero-byte request also reports a
  // context error and can make the primary context current.
  if (cudaError_t e = runtime_context(&ctx)) return runtime_result(e);
  if (size == 0) {
    *devPtr = nullptr;
    return cudaSuccess;
  }
  std::size_t charged = 0;
  void* p = take(d, ctx->device, size, charged);
  if (!p) return runtime_result(cudaErrorMemoryAllocation);
  // Keyed by base address, which find_allocation relies on for its ordered search. The requested
  // size is kept for bounds and the charge for the refund.
  d.allocations[std::uintptr_t(p)] = Allocation{std::uintptr_t(p), size, charged, ctx->device, ctx, false};
  ++d.allocations_made;
  *devPtr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr) {
  runtime_init();
  if (!devPtr) return cudaSuccess;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // Matches the exact base, so a pointer into the middle of an allocation is refused. The context
  // is not compared: memory can be freed while another context is current.
  auto it = d.allocations.find(std::uintptr_t(devPtr));
  if (it == d.allocations.end() || it->second.host) return runtime_result(cudaErrorInvalidValue);
  free_allocation(d, it);
  return cudaSuccess;
}

cudaError_t cudaMallocHost(void** ptr, size_t size) {
  runtime_init();
  if (!ptr) return runtime_result(cudaErrorInvalidValue);
  // aligned_alloc expects a size that is a multiple of the alignment, hence the rounding. Zero
  // becomes one 512-byte block, so the caller gets a real pointer to free later.
  void* p = std::aligned_alloc(kAlignment, round_up(std::max<std::size_t>(size, 1)));
  if (!p) return runtime_result(cudaErrorMemoryAllocation);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // Recorded with no charge and no context, since it does not count against a device budget. The
  // host flag steers both free functions and find_allocation.
  d.allocations[std::uintptr_t(p)] = Allocation{std::uintptr_t(p), size, 0, 0, nullptr, true};
  *ptr = p;
  return cudaSuccess;
}

cudaError_t cudaFreeHost(void* ptr) {
  runtime_init();
  if (!ptr) return cudaSuccess;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  auto it = d.allocations.find(std::uintptr_t(ptr));
  // Device pointers are refused here, just as cudaFree refuses host ones.
  if (it == d.allocations.end() || !it->second.host) return runtime_result(cudaErrorInvalidValue);
  free_allocation(d, it);
  return cudaSuccess;
}

cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr) {
  runtime_init();
  if (!attributes) return runtime_result(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  std::memset(attributes, 0, sizeof(*attributes));
  // This value stays for pointers that no allocation holds; a match below overwrites it.
  attributes->device = -2;
  // Repeats the ordered search by hand because find_allocation hides host entries, and those have
  // to be reported here.
  auto it = d.allocations.upper_bound(std::uintptr_t(ptr));
  if (it != d.allocations.begin()) {
    --it;
    const Allocation& a = it->second;
    if (std::uintptr_t(ptr) - a.base < std::max<std::size_t>(a.size, 1)) {
      attributes->type = a.host ? cudaMemoryTypeHost : cudaMemoryTypeDevice;
      attributes->device = a.device;
      attributes->devicePointer = const_cast<void*>(ptr);
      // Device memory reports no host address, although it is ordinary memory underneath.
      attributes->hostPointer = a.host ? const_cast<void*>(ptr) : nullptr;
      return cudaSuccess;
    }
  }
  attributes->type = cudaMemoryTypeUnregistered;
  attributes->hostPointer = const_cast<void*>(ptr);
  return cudaSuccess;
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
  runtime_init();
  if (!free || !total) return runtime_result(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  CUctx_st* ctx = nullptr;
  if (cudaError_t e = runtime_context(&ctx)) return runtime_result(e);
  const Device& dev = d.devices[std::size_t(ctx->device)];
  *total = dev.config.memory;
  *free = dev.config.memory - std::min(dev.used, dev.config.memory);
  return cudaSuccess;
}

CUresult cuMemGetInfo(size_t* free, size_t* total) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (!free || !total) return CUDA_ERROR_INVALID_VALUE;
  auto& stack = context_stack();
  // Unlike cudaMemGetInfo, this does not fall back to a primary context: the caller must have made
  // one current.
  if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  if (const int e = current_sticky()) return CUresult(e);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  const Device& dev = d.devices[std::size_t(stack.back()->device)];
  *total = dev.config.memory;
  *free = dev.config.memory - std::min(dev.used, dev.config.memory);
  return CUDA_SUCCESS;
}

CUresult cuMemAlloc(CUdeviceptr* dptr, size_t bytesize) {
  MORVANTA_CUDA_REQUIRE_INIT();
  // Zero bytes is an error here, whereas cudaMalloc accepts it and returns null.
  if (!dptr || bytesize == 0) return CUDA_ERROR_INVALID_VALUE;
  auto& stack = context_stack();
  // Tested before cudaMalloc, which would otherwise make the primary context current on an empty
  // stack.
  if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  if (!stack.back()->alive) return CUDA_ERROR_CONTEXT_IS_DESTROYED;
  void* p = nullptr;
  const cudaError_t e = cudaMalloc(&p, bytesize);
  if (e != cudaSuccess) {
    // cudaMalloc has recorded its failure as a runtime error. Reading it clears it, so a driver
    // call leaves nothing behind for cudaGetLastError.
    cudaGetLastError();
    return e == cudaErrorMemoryAllocation ? CUDA_ERROR_OUT_OF_MEMORY : CUresult(int(e));
  }
  *dptr = CUdeviceptr(std::uintptr_t(p));
  return CUDA_SUCCESS;
}

CUresult cuMemFree(CUdeviceptr dptr) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (dptr == 0) return CUDA_SUCCESS;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  auto it = d.allocations.find(std::uintptr_t(dptr));
  if (it == d.allocations.end() || it->second.host) return CUDA_ERROR_INVALID_VALUE;
  free_allocation(d, it);
  return CUDA_SUCCESS;
}

CUresult cuMemGetAddressRange(CUdeviceptr* pbase, size_t* psize, CUdeviceptr dptr) {
  MORVANTA_CUDA_REQUIRE_INIT();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // A length of 0 accepts an address anywhere inside an allocation, but the one just past its end
  // is not found.
  const Allocation* a = find_allocation(d, std::uintptr_t(dptr), 0);
  if (!a || a->size == 0) return CUDA_ERROR_NOT_FOUND;
  if (pbase) *pbase = CUdeviceptr(a->base);
  if (psize) *psize = a->size;
  return CUDA_SUCCESS;
}

// ---- linear copies ----

cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                         cudaMemcpyKind kind) {
  runtime_init();
  return runtime_result(memcpy_2d(dst, dpitch, src, spitch, width, height, kind, nullptr, true));
}

cudaError_t cudaMemcpy2DAsync(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                              cudaMemcpyKind kind, cudaStream_t stream) {
  runtime_init();
  return runtime_result(memcpy_2d(dst, dpitch, src, spitch, width, height, kind, stream, false));
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  runtime_init();
  // An empty copy checks the kind and returns, without touching a context or synchronising.
  if (count == 0) return valid_kind(kind) ? cudaSuccess : runtime_result(cudaErrorInvalidMemcpyDirection);
  // One row with both pitches equal to count passes the pitch check and counts as packed.
  return runtime_result(memcpy_2d(dst, count, src, count, count, 1, kind, nullptr, true));
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
  runtime_init();
  if (count == 0) return valid_kind(kind) ? cudaSuccess : runtime_result(cudaErrorInvalidMemcpyDirection);
  return runtime_result(memcpy_2d(dst, count, src, count, count, 1, kind, stream, false));
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count) {
  runtime_init();
  return runtime_result(memset_linear(devPtr, value, count, nullptr));
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t stream) {
  runtime_init();
  return runtime_result(memset_linear(devPtr, value, count, stream));
}

CUresult cuMemcpy(CUdeviceptr dst, CUdeviceptr src, size_t n) {
  MORVANTA_CUDA_REQUIRE_INIT();
  const cudaError_t e = cudaMemcpy(reinterpret_cast<void*>(dst), reinterpret_cast<const void*>(src), n, cudaMemcpyDefault);
  // Clears the runtime error recorded by cudaMemcpy. A sticky fault keeps its number below, and
  // other failures are folded into the invalid value.
  if (e != cudaSuccess) cudaGetLastError();
  if (is_sticky(int(e))) return CUresult(int(e));
  return e == cudaSuccess ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}

namespace {
// Goes straight to memcpy_2d without runtime_result, so unlike cuMemcpy it has no recorded error
// to clear. Zero bytes returns before the stream is checked.
CUresult driver_copy(void* dst, const void* src, size_t n, cudaMemcpyKind kind, CUstream stream, bool sync = false) {
  if (n == 0) return CUDA_SUCCESS;
  const cudaError_t e = memcpy_2d(dst, n, src, n, n, 1, kind, stream, sync);
  if (e == cudaErrorInvalidResourceHandle) return CUDA_ERROR_INVALID_HANDLE;
  if (is_sticky(int(e))) return CUresult(int(e));
  return e == cudaSuccess ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}
}  // namespace

CUresult cuMemcpyHtoD(CUdeviceptr dst, const void* src, size_t n) {
  MORVANTA_CUDA_REQUIRE_INIT();
  // The synchronous driver copies pass true, so a deferred launch fault surfaces in them; the
  // asynchronous ones below leave it false and pass their stream.
  return driver_copy(reinterpret_cast<void*>(dst), src, n, cudaMemcpyHostToDevice, nullptr, true);
}
CUresult cuMemcpyDtoH(void* dst, CUdeviceptr src, size_t n) {
  MORVANTA_CUDA_REQUIRE_INIT();
  return driver_copy(dst, reinterpret_cast<const void*>(src), n, cudaMemcpyDeviceToHost, nullptr, true);
}
CUresult cuMemcpyDtoD(CUdeviceptr dst, CUdeviceptr src, size_t n) {
  MORVANTA_CUDA_REQUIRE_INIT();
  return driver_copy(reinterpret_cast<void*>(dst), reinterpret_cast<const void*>(src), n, cudaMemcpyDeviceToDevice,
                     nullptr, true);
}
CUresult cuMemcpyHtoDAsync(CUdeviceptr dst, const void* src, size_t n, CUstream s) {
  MORVANTA_CUDA_REQUIRE_INIT();
  return driver_copy(reinterpret_cast<void*>(dst), src, n, cudaMemcpyHostToDevice, s);
}
CUresult cuMemcpyDtoHAsync(void* dst, CUdeviceptr src, size_t n, CUstream s) {
  MORVANTA_CUDA_REQUIRE_INIT();
  return driver_copy(dst, reinterpret_cast<const void*>(src), n, cudaMemcpyDeviceToHost, s);
}
CUresult cuMemcpyDtoDAsync(CUdeviceptr dst, CUdeviceptr src, size_t n, CUstream s) {
  MORVANTA_CUDA_REQUIRE_INIT();
  return driver_copy(reinterpret_cast<void*>(dst), reinterpret_cast<const void*>(src), n, cudaMemcpyDeviceToDevice, s);
}

CUresult cuMemsetD8(CUdeviceptr dst, unsigned char uc, size_t n) {
  MORVANTA_CUDA_REQUIRE_INIT();
  const cudaError_t e = cudaMemset(reinterpret_cast<void*>(dst), uc, n);
  // Same handling as cuMemcpy: the runtime record is cleared and sticky faults keep their number.
  if (e != cudaSuccess) cudaGetLastError();
  if (is_sticky(int(e))) return CUresult(int(e));
  return e == cudaSuccess ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}

CUresult cuMemsetD32(CUdeviceptr dst, unsigned int ui, size_t n) {
  MORVANTA_CUDA_REQUIRE_INIT();
  if (context_stack().empty()) return CUDA_ERROR_INVALID_CONTEXT;
  if (const int e = current_sticky()) return CUresult(e);
  if (n == 0) return CUDA_SUCCESS;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // Here n counts 32-bit words, so n = 256 needs 1024 bytes inside one allocation.
  const Allocation* a = find_allocation(d, std::uintptr_t(dst), n * 4);
  // The address must be a multiple of 4 for the word writes below, and the memory must belong to
  // the current context.
  if ((dst & 3u) != 0 || !a || a->ctx != context_stack().back()) return CUDA_ERROR_INVALID_VALUE;
  auto* p = reinterpret_cast<unsigned int*>(dst);
  std::fill(p, p + n, ui);
  return CUDA_SUCCESS;
}

// ---- arrays ----

cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t width, size_t height,
                            unsigned int flags) {
  runtime_init();
  // Depth 0 makes this a 2D array, or a 1D one if height is 0 as well.
  return runtime_result(make_array(array, desc, cudaExtent{width, height, 0}, flags));
}

cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                              unsigned int flags) {
  runtime_init();
  return runtime_result(make_array(array, desc, extent, flags));
}

cudaError_t cudaFreeArray(cudaArray_t array) {
  runtime_init();
  if (!array) return cudaSuccess;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // An array can be freed whichever context is current. A second free of the same handle fails
  // here because the first removed it from the set.
  if (!d.arrays.count(array)) return runtime_result(cudaErrorInvalidResourceHandle);
  free_array(d, array);
  return cudaSuccess;
}

cudaError_t cudaArrayGetInfo(cudaChannelFormatDesc* desc, cudaExtent* extent, unsigned int* flags, cudaArray_t array) {
  runtime_init();
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!array || !d.arrays.count(array)) return runtime_result(cudaErrorInvalidResourceHandle);
  if (desc) *desc = array->desc;
  // Returns the extent as it was given, so a 1D array reports height and depth 0, not the 1 kept
  // in its storage. Each output may be null to skip it.
  if (extent) *extent = array->extent;
  if (flags) *flags = array->flags;
  return cudaSuccess;
}

cudaError_t cudaGetChannelDesc(cudaChannelFormatDesc* desc, cudaArray_const_t array) {
  runtime_init();
  if (!desc) return runtime_result(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (!array || !d.arrays.count(const_cast<cudaArray*>(array))) return runtime_result(cudaErrorInvalidResourceHandle);
  *desc = array->desc;
  return cudaSuccess;
}

cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                size_t width, size_t height, cudaMemcpyKind kind) {
  runtime_init();
  // The linear end comes first whatever the direction; the last argument says that the array is
  // written. The cast drops const for the shared signature, and the source is just read.
  return runtime_result(memcpy_array_2d(const_cast<void*>(src), spitch, dst, wOffset, hOffset, width, height, kind,
                                        nullptr, true, true));
}

cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                     size_t width, size_t height, cudaMemcpyKind kind, cudaStream_t stream) {
  runtime_init();
  return runtime_result(memcpy_array_2d(const_cast<void*>(src), spitch, dst, wOffset, hOffset, width, height, kind,
                                        stream, false, true));
}

cudaError_t cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                  size_t width, size_t height, cudaMemcpyKind kind) {
  runtime_init();
  // The final false makes the array the source, so the linear pointer is the one written.
  return runtime_result(memcpy_array_2d(dst, dpitch, src, wOffset, hOffset, width, height, kind, nullptr, true, false));
}

cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                       size_t width, size_t height, cudaMemcpyKind kind, cudaStream_t stream) {
  runtime_init();
  return runtime_result(memcpy_array_2d(dst, dpitch, src, wOffset, hOffset, width, height, kind, stream, false, false));
}

cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* p) {
  runtime_init();
  return runtime_result(memcpy_3d(p, nullptr, true));
}

cudaError_t cudaMemcpy3DAsync(const cudaMemcpy3DParms* p, cudaStream_t stream) {
  runtime_init();
  // Differs from cudaMemcpy3D in taking the stream's context and not synchronising; the bytes are
  // still copied before it returns.
  return runtime_result(memcpy_3d(p, stream, false));
}

}  // extern "C"
