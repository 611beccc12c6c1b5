// Texture and surface objects. A handle is the address of the object the device code reads.
#include <cstring>

#include "internal.h"

namespace morvanta::cuda_cpu {
namespace {

// The device's textureAlignment and texturePitchAlignment: linear memory behind a texture
// starts on the first, and the rows of a pitch-2D resource are a multiple of the second.
constexpr std::uintptr_t kTextureAlignment = 512;
constexpr std::size_t kTexturePitchAlignment = 32;

// Channels are counted up to the first zero and each must be as wide as x, so {8, 8, 8, 8} gives
// four channels and {32, 0, 0, 0} one. s is written only after every check has passed; a refused
// descriptor leaves it as it was.
cudaError_t format_of(const cudaChannelFormatDesc& desc, Storage& s) {
  const int bits = desc.x;
  int channels = 0;
  const int all[4] = {desc.x, desc.y, desc.z, desc.w};
  for (int b : all) {
    if (b == 0) break;
    if (b != bits) return cudaErrorInvalidChannelDescriptor;
    ++channels;
  }
  // Three channels are refused, so {8, 8, 8, 0} fails here. So does an x of 0, which ends the
  // count at no channels.
  if ((channels != 1 && channels != 2 && channels != 4) || (bits != 8 && bits != 16 && bits != 32))
    return cudaErrorInvalidChannelDescriptor;
  if (desc.f == cudaChannelFormatKindFloat && bits == 8) return cudaErrorInvalidChannelDescriptor;
  if (desc.f != cudaChannelFormatKindFloat && desc.f != cudaChannelFormatKindSigned &&
      desc.f != cudaChannelFormatKindUnsigned)
    return cudaErrorInvalidChannelDescriptor;
  s.kind = desc.f == cudaChannelFormatKindFloat    ? ChannelKind::floating
           : desc.f == cudaChannelFormatKindSigned ? ChannelKind::signed_int
                                                   : ChannelKind::unsigned_int;
  s.channels = std::uint8_t(channels);
  s.channel_bytes = std::uint8_t(bits / 8);
  // Bytes of a whole texel: four channels of 16 bits give 4 * 16 / 8 = 8.
  s.elem_size = std::uint32_t(channels * bits / 8);
  return cudaSuccess;
}

// Linear device memory seen as a texture: it must lie inside one allocation.
cudaError_t linear_storage(Driver& d, void* ptr, std::size_t width, std::size_t height, std::size_t pitch,
                           Storage& s) {
  // s.elem_size must be set before the call, since the row sizes are worked out from it. Refusing
  // a height of 0 also keeps (height - 1) below from wrapping.
  if (width == 0 || height == 0 || pitch < width * s.elem_size) return cudaErrorInvalidValue;
  // The last row counts only its texels, not its padding. With 100 texels of 4 bytes, 4 rows and a
  // pitch of 512, the range is 3 * 512 + 400 = 1936 bytes, so an allocation that ends right after
  // the last texel is accepted.
  if (!find_allocation(d, std::uintptr_t(ptr), (height - 1) * pitch + width * s.elem_size))
    return cudaErrorInvalidValue;
  s.data = static_cast<unsigned char*>(ptr);
  s.width = width;
  s.height = height;
  s.depth = 1;
  s.pitch = pitch;
  s.row_bytes = width * s.elem_size;
  s.slice_pitch = pitch * height;
  return cudaSuccess;
}

// Must run with the driver's mutex held, as it looks into d.arrays and the allocations. On failure
// s may be partly filled, so the caller has to drop it.
cudaError_t resource_storage(Driver& d, const cudaResourceDesc& r, Storage& s, bool& is_array, int& dims) {
  is_array = false;
  switch (r.resType) {
    case cudaResourceTypeArray: {
      cudaArray* a = r.res.array.array;
      // The address is looked up before it is followed: a handle that is not a registered array
      // gives an error and is not read.
      if (!a || !d.arrays.count(a)) return cudaErrorInvalidResourceHandle;
      s = a->storage;
      is_array = true;
      // Dimensions an array does not have are 0 in its extent: {64, 0, 0} is 1D, {64, 32, 0} is 2D
      // and {64, 32, 8} is 3D. Depth has to be tested first, because a 3D array has a height too.
      dims = a->extent.depth > 0 ? 3 : (a->extent.height > 0 ? 2 : 1);
      return cudaSuccess;
    }
    case cudaResourceTypeLinear: {
      const auto& l = r.res.linear;
      if (!l.devPtr || std::uintptr_t(l.devPtr) % kTextureAlignment != 0) return cudaErrorInvalidValue;
      // Has to come before the division by s.elem_size below; when it succeeds, the size is at
      // least 1.
      if (cudaError_t e = format_of(l.desc, s)) return e;
      dims = 1;
      // One row whose pitch is the whole size. 1000 bytes of 16-byte texels give a width of 62,
      // and the last 8 bytes are left out. Less than one texel gives a width of 0, which
      // linear_storage refuses.
      return linear_storage(d, l.devPtr, l.sizeInBytes / s.elem_size, 1, l.sizeInBytes, s);
    }
    case cudaResourceTypePitch2D: {
      const auto& p = r.res.pitch2D;
      if (!p.devPtr || std::uintptr_t(p.devPtr) % kTextureAlignment != 0) return cudaErrorInvalidValue;
      // Only the multiple is checked here; linear_storage checks that the pitch is long enough for
      // a row.
      if (p.pitchInBytes % kTexturePitchAlignment != 0) return cudaErrorInvalidValue;
      if (cudaError_t e = format_of(p.desc, s)) return e;
      dims = 2;
      return linear_storage(d, p.devPtr, p.width, p.height, p.pitchInBytes, s);
    }
    // Mipmapped arrays end up here as well.
    default:
      return cudaErrorInvalidValue;
  }
}

}  // namespace
}  // namespace morvanta::cuda_cpu

using namespace morvanta::cuda_cpu;

extern "C" {

cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f) {
  return cudaChannelFormatDesc{x, y, z, w, f};
}

// The object is built step by step under the driver's mutex and entered in d.textures last, so the
// set holds finished objects only. Each failure after the allocation has to delete t, and
// *pTexObject is written on success alone.
cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const cudaResourceDesc* pResDesc,
                                    const cudaTextureDesc* pTexDesc, const cudaResourceViewDesc* pResViewDesc) {
  runtime_init();
  if (!pTexObject || !pResDesc || !pTexDesc) return runtime_result(cudaErrorInvalidValue);
  if (pResViewDesc) return runtime_result(cudaErrorNotSupported);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  CUctx_st* ctx = nullptr;
  // Only the error matters here: no texture is made without a context.
  if (cudaError_t e = runtime_context(&ctx)) return runtime_result(e);
  auto* t = new TextureObject;
  bool is_array = false;
  int dims = 1;
  if (cudaError_t e = resource_storage(d, *pResDesc, t->storage, is_array, dims)) {
    delete t;
    return runtime_result(e);
  }
  // All three modes must be valid, even for a 1D texture. A descriptor cleared to zero passes,
  // since wrap is 0. The range test relies on the modes being consecutive.
  for (int i = 0; i < 3; ++i) {
    const int mode = pTexDesc->addressMode[i];
    if (mode < cudaAddressModeWrap || mode > cudaAddressModeBorder) {
      delete t;
      return runtime_result(cudaErrorInvalidValue);
    }
    t->address[i] = std::uint8_t(mode);
  }
  if (pTexDesc->filterMode != cudaFilterModePoint && pTexDesc->filterMode != cudaFilterModeLinear) {
    delete t;
    return runtime_result(cudaErrorInvalidValue);
  }
  // Integer texels read as they are cannot be interpolated.
  if (pTexDesc->filterMode == cudaFilterModeLinear && pTexDesc->readMode == cudaReadModeElementType &&
      t->storage.kind != ChannelKind::floating) {
    delete t;
    return runtime_result(cudaErrorInvalidFilterSetting);
  }
  // Keeps the mode that was asked for, so that it can be read back; t->linear is worked out
  // separately. 32-bit integers with normalised reads and linear filtering pass the check above,
  // then get read_mode 0 and so linear = false.
  t->filter = std::uint8_t(pTexDesc->filterMode);
  // 0 and 1 are the values of cudaTextureReadMode itself, which lets
  // cudaGetTextureObjectTextureDesc cast the number back.
  t->read_mode = std::uint8_t(pTexDesc->readMode == cudaReadModeNormalizedFloat ? 1 : 0);
  // 32-bit integers are never normalised.
  if (t->storage.kind != ChannelKind::floating && t->storage.channel_bytes == 4) t->read_mode = 0;
  t->normalized = pTexDesc->normalizedCoords != 0;
  // Filtering only applies where the fetch returns floats; integer element reads stay exact.
  t->linear = pTexDesc->filterMode == cudaFilterModeLinear &&
              (t->storage.kind == ChannelKind::floating || t->read_mode == cudaReadModeNormalizedFloat);
  t->rgba32f = t->storage.kind == ChannelKind::floating && t->storage.channel_bytes == 4 && t->storage.channels == 4;
  std::memcpy(t->border, pTexDesc->borderColor, sizeof(t->border));
  t->fwidth = float(t->storage.width);
  t->fheight = float(t->storage.height);
  t->fdepth = float(t->storage.depth);
  d.textures.insert(t);
  *pTexObject = cudaTextureObject_t(reinterpret_cast<std::uintptr_t>(t));
  return cudaSuccess;
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject) {
  runtime_init();
  if (texObject == 0) return cudaSuccess;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  auto* t = reinterpret_cast<TextureObject*>(std::uintptr_t(texObject));
  // Erasing by address comes first and decides whether t may be deleted. A handle destroyed twice,
  // or one that was never a texture, is not found and gives an error without being followed.
  if (!d.textures.erase(t)) return runtime_result(cudaErrorInvalidValue);
  delete t;
  return cudaSuccess;
}

// Creation keeps the storage derived from the resource, not the description itself, so there is
// nothing to hand back.
cudaError_t cudaGetTextureObjectResourceDesc(cudaResourceDesc*, cudaTextureObject_t) {
  runtime_init();
  return runtime_result(cudaErrorNotSupported);
}

cudaError_t cudaGetTextureObjectTextureDesc(cudaTextureDesc* pTexDesc, cudaTextureObject_t texObject) {
  runtime_init();
  if (!pTexDesc) return runtime_result(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  auto* t = reinterpret_cast<TextureObject*>(std::uintptr_t(texObject));
  if (!d.textures.count(t)) return runtime_result(cudaErrorInvalidValue);
  // Fields that are not stored in the texture object read as 0.
  std::memset(pTexDesc, 0, sizeof(*pTexDesc));
  for (int i = 0; i < 3; ++i) pTexDesc->addressMode[i] = cudaTextureAddressMode(t->address[i]);
  pTexDesc->filterMode = cudaTextureFilterMode(t->filter);
  // This is the mode in effect: a texture of 32-bit integers created with normalised reads answers
  // cudaReadModeElementType.
  pTexDesc->readMode = cudaTextureReadMode(t->read_mode);
  pTexDesc->normalizedCoords = t->normalized ? 1 : 0;
  std::memcpy(pTexDesc->borderColor, t->border, sizeof(t->border));
  return cudaSuccess;
}

cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const cudaResourceDesc* pResDesc) {
  runtime_init();
  if (!pSurfObject || !pResDesc) return runtime_result(cudaErrorInvalidValue);
  // Linear memory is refused before the lock is taken, so res.array below is the union's valid
  // member.
  if (pResDesc->resType != cudaResourceTypeArray) return runtime_result(cudaErrorInvalidValue);
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  CUctx_st* ctx = nullptr;
  if (cudaError_t e = runtime_context(&ctx)) return runtime_result(e);
  cudaArray* a = pResDesc->res.array.array;
  if (!a || !d.arrays.count(a)) return runtime_result(cudaErrorInvalidResourceHandle);
  // Surfaces need arrays made for surface load and store.
  if (!(a->flags & cudaArraySurfaceLoadStore)) return runtime_result(cudaErrorInvalidValue);
  auto* s = new SurfaceObject;
  // The surface gets its own copy of the array's storage description, as a texture does in
  // resource_storage.
  s->storage = a->storage;
  d.surfaces.insert(s);
  *pSurfObject = cudaSurfaceObject_t(reinterpret_cast<std::uintptr_t>(s));
  return cudaSuccess;
}

cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject) {
  runtime_init();
  if (surfObject == 0) return cudaSuccess;
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  auto* s = reinterpret_cast<SurfaceObject*>(std::uintptr_t(surfObject));
  // As for textures, the set decides whether the handle is live before anything is deleted.
  if (!d.surfaces.erase(s)) return runtime_result(cudaErrorInvalidValue);
  delete s;
  return cudaSuccess;
}

}  // extern "C"
