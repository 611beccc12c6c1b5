// Runtime interface of the CPU CUDA layer: the calls, types and values the system uses,
// with the names, signatures and numbers of the CUDA runtime API.
#pragma once

#include <stddef.h>

#include "morvanta/cuda_cpu/vector_types.h"

// Uses the same encoding as CUDA_VERSION in cuda.h and has the same value; change both together so
// that code including both headers sees one version.
#define CUDART_VERSION 13000
#define CUDARTAPI

// Shares its numbering with CUresult where both define a code. Some values, such as the texture
// and channel errors, exist only here.
enum cudaError {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorCudartUnloading = 4,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidPitchValue = 12,
  cudaErrorInvalidSymbol = 13,
  cudaErrorInvalidHostPointer = 16,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidTexture = 18,
  cudaErrorInvalidTextureBinding = 19,
  cudaErrorInvalidChannelDescriptor = 20,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInvalidFilterSetting = 26,
  cudaErrorInvalidNormSetting = 27,
  cudaErrorNotYetImplemented = 31,
  cudaErrorInvalidSurface = 37,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorInvalidKernelImage = 200,
  cudaErrorDeviceUninitialized = 201,
  cudaErrorNoKernelImageForDevice = 209,
  cudaErrorInvalidSource = 300,
  cudaErrorFileNotFound = 301,
  cudaErrorSharedObjectSymbolNotFound = 302,
  cudaErrorSharedObjectInitFailed = 303,
  cudaErrorOperatingSystem = 304,
  cudaErrorInvalidResourceHandle = 400,
  cudaErrorIllegalState = 401,
  cudaErrorSymbolNotFound = 500,
  // A normal answer from the stream and event queries while work is pending, so a caller that
  // treats every nonzero code as fatal must test for it first.
  cudaErrorNotReady = 600,
  cudaErrorIllegalAddress = 700,
  cudaErrorLaunchOutOfResources = 701,
  cudaErrorLaunchTimeout = 702,
  cudaErrorContextIsDestroyed = 709,
  cudaErrorHardwareStackError = 714,
  cudaErrorIllegalInstruction = 715,
  cudaErrorMisalignedAddress = 716,
  cudaErrorInvalidAddressSpace = 717,
  cudaErrorInvalidPc = 718,
  cudaErrorLaunchFailure = 719,
  cudaErrorNotPermitted = 800,
  cudaErrorNotSupported = 801,
  cudaErrorUnknown = 999
};
typedef enum cudaError cudaError_t;

// These tags match CUstream and CUevent in cuda.h, so a stream made through one interface has the
// right type for the other.
typedef struct CUstream_st* cudaStream_t;
typedef struct CUevent_st* cudaEvent_t;
typedef struct cudaArray* cudaArray_t;
// Taken by calls that only read an array; a cudaArray_t converts to it implicitly.
typedef const struct cudaArray* cudaArray_const_t;
typedef struct cudaMipmappedArray* cudaMipmappedArray_t;
// A 64-bit integer, so a handle can be stored in a kernel argument as 8 plain bytes.
typedef unsigned long long cudaTextureObject_t;
typedef unsigned long long cudaSurfaceObject_t;

// Reserved handle values, not addresses: code that takes a stream must compare against 1 and 2
// before treating the handle as a pointer.
#define cudaStreamLegacy ((cudaStream_t)0x1)
#define cudaStreamPerThread ((cudaStream_t)0x2)

// The groups below reuse the same small numbers: 0x01 means non-blocking for a stream, blocking
// sync for an event and layered for an array. A flag passed to the wrong call still compiles.
#define cudaStreamDefault 0x00
#define cudaStreamNonBlocking 0x01
#define cudaEventDefault 0x00
#define cudaEventBlockingSync 0x01
#define cudaEventDisableTiming 0x02
#define cudaArrayDefault 0x00
#define cudaArrayLayered 0x01
// Required on an array that will be bound to a surface object. Array flags are bits, so a layered
// array with surface access uses 0x01 | 0x02 = 0x03.
#define cudaArraySurfaceLoadStore 0x02
#define cudaArrayTextureGather 0x08
#define cudaHostAllocDefault 0x00

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  // Leaves the direction to be worked out from the two pointers.
  cudaMemcpyDefault = 4
};

enum cudaMemoryType {
  // Describes ordinary host memory that was not allocated or registered through the interface.
  cudaMemoryTypeUnregistered = 0,
  cudaMemoryTypeHost = 1,
  cudaMemoryTypeDevice = 2,
  cudaMemoryTypeManaged = 3
};

// One kind applies to all channels of a texel, so a format cannot mix float and integer channels.
enum cudaChannelFormatKind {
  cudaChannelFormatKindSigned = 0,
  cudaChannelFormatKindUnsigned = 1,
  cudaChannelFormatKindFloat = 2,
  cudaChannelFormatKindNone = 3
};

// Decides what a fetch outside the texture reads. Wrap and mirror need normalized coordinates;
// with mirror, 1.25 reads the same place as 0.75. Wrap is 0, so it is what a zeroed
// cudaTextureDesc selects.
enum cudaTextureAddressMode {
  cudaAddressModeWrap = 0,
  cudaAddressModeClamp = 1,
  cudaAddressModeMirror = 2,
  cudaAddressModeBorder = 3
};

// Linear filtering blends neighbouring texels, so it needs fetches that return floating point:
// float texels, or integers read as normalized float.
enum cudaTextureFilterMode { cudaFilterModePoint = 0, cudaFilterModeLinear = 1 };

// Normalized float maps the full range of 8-bit and 16-bit integers to 0..1, or to -1..1 when
// signed, so an unsigned 8-bit 255 reads as 1.0.
enum cudaTextureReadMode { cudaReadModeElementType = 0, cudaReadModeNormalizedFloat = 1 };

// Covers surface accesses outside the array: zero reads 0 and drops writes, clamp uses the nearest
// edge element, and trap makes the kernel fail.
enum cudaSurfaceBoundaryMode { cudaBoundaryModeZero = 0, cudaBoundaryModeClamp = 1, cudaBoundaryModeTrap = 2 };

// Tells which member of the union in cudaResourceDesc is in use.
enum cudaResourceType {
  cudaResourceTypeArray = 0x00,
  cudaResourceTypeMipmappedArray = 0x01,
  cudaResourceTypeLinear = 0x02,
  cudaResourceTypePitch2D = 0x03
};

// With this single value, a view cannot name a different texel format; its other fields still
// select a size, levels and layers.
enum cudaResourceViewFormat { cudaResViewFormatNone = 0x00 };

// Number for number the same as CUdevice_attribute in cuda.h, so a value of one can be converted
// to the other without a table.
enum cudaDeviceAttr {
  cudaDevAttrMaxThreadsPerBlock = 1,
  cudaDevAttrMaxBlockDimX = 2,
  cudaDevAttrMaxBlockDimY = 3,
  cudaDevAttrMaxBlockDimZ = 4,
  cudaDevAttrMaxGridDimX = 5,
  cudaDevAttrMaxGridDimY = 6,
  cudaDevAttrMaxGridDimZ = 7,
  cudaDevAttrMaxSharedMemoryPerBlock = 8,
  cudaDevAttrWarpSize = 10,
  cudaDevAttrTextureAlignment = 14,
  cudaDevAttrMultiProcessorCount = 16,
  cudaDevAttrIntegrated = 18,
  cudaDevAttrCanMapHostMemory = 19,
  cudaDevAttrMaxTexture1DWidth = 21,
  cudaDevAttrMaxTexture2DWidth = 22,
  cudaDevAttrMaxTexture2DHeight = 23,
  cudaDevAttrMaxTexture3DWidth = 24,
  cudaDevAttrMaxTexture3DHeight = 25,
  cudaDevAttrMaxTexture3DDepth = 26,
  cudaDevAttrConcurrentKernels = 31,
  cudaDevAttrMaxThreadsPerMultiProcessor = 39,
  cudaDevAttrUnifiedAddressing = 41,
  cudaDevAttrComputeCapabilityMajor = 75,
  cudaDevAttrComputeCapabilityMinor = 76,
  cudaDevAttrMaxBlocksPerMultiprocessor = 106
};

// Each of x, y, z and w is the width of a channel in bits, with 0 for an absent channel. Their sum
// divided by 8 is the texel size: float4 has 32 * 4 / 8 = 16 bytes.
struct cudaChannelFormatDesc {
  int x;
  int y;
  int z;
  int w;
  enum cudaChannelFormatKind f;
};

// In a 3D copy, width counts elements when an array takes part and bytes when both sides are plain
// memory; height and depth count rows and slices.
struct cudaExtent {
  size_t width;
  size_t height;
  size_t depth;
};

// An offset into one side of a copy: x counts elements for an array and bytes for pitched memory.
struct cudaPos {
  size_t x;
  size_t y;
  size_t z;
};

// Row y starts at ptr + y * pitch, with pitch in bytes. ysize is needed to step between slices:
// with pitch 256 and ysize 10, slice 2 starts 2 * 10 * 256 = 5120 bytes in.
struct cudaPitchedPtr {
  void* ptr;
  size_t pitch;
  size_t xsize;
  size_t ysize;
};

// Each side is given either as an array or as a pitched pointer, and the one not used must be
// null. Start from a zeroed structure so that unused members and positions do not hold stray
// values.
struct cudaMemcpy3DParms {
  cudaArray_t srcArray;
  struct cudaPos srcPos;
  struct cudaPitchedPtr srcPtr;
  cudaArray_t dstArray;
  struct cudaPos dstPos;
  struct cudaPitchedPtr dstPtr;
  struct cudaExtent extent;
  enum cudaMemcpyKind kind;
};

// A tagged union: resType says which member of res may be read, and setting one without the other
// describes the wrong resource. A zeroed structure already says array, since that type is 0.
struct cudaResourceDesc {
  enum cudaResourceType resType;
  union {
    struct {
      // The member has the same name as the struct around it, hence the access path
      // res.res.array.array.
      cudaArray_t array;
    } array;
    struct {
      cudaMipmappedArray_t mipmap;
    } mipmap;
    struct {
      void* devPtr;
      struct cudaChannelFormatDesc desc;
      // The total size in bytes, so the texel count is this divided by the texel size given by
      // desc.
      size_t sizeInBytes;
    } linear;
    struct {
      void* devPtr;
      struct cudaChannelFormatDesc desc;
      // Counted in texels, unlike pitchInBytes, which must be at least width times the texel size.
      size_t width;
      size_t height;
      size_t pitchInBytes;
    } pitch2D;
    struct {
      // At 128 bytes this is the largest member, so it sets the size of the union and keeps flags
      // at a fixed offset when smaller members change.
      int reserved[32];
    } reserved;
  } res;
  unsigned int flags;
};

// Zeroing it first gives wrap addressing, point filtering, element reads and unnormalized
// coordinates, so a caller sets only what differs.
struct cudaTextureDesc {
  // One mode for each of x, y and z; a 2D texture uses the first two.
  enum cudaTextureAddressMode addressMode[3];
  enum cudaTextureFilterMode filterMode;
  enum cudaTextureReadMode readMode;
  int sRGB;
  // Takes effect only with border addressing.
  float borderColor[4];
  // When nonzero, coordinates run from 0 to 1 across the texture whatever its size. The centre of
  // texel i is then (i + 0.5) / width; for width 4, texel 1 is at 0.375.
  int normalizedCoords;
  unsigned int maxAnisotropy;
  // This field and the level bias and clamps after it matter only for mipmapped resources.
  enum cudaTextureFilterMode mipmapFilterMode;
  float mipmapLevelBias;
  float minMipmapLevelClamp;
  float maxMipmapLevelClamp;
  int disableTrilinearOptimization;
  int seamlessCubemap;
};

// The three structures below have the toolkit's exact layout (sizes and offsets are checked
// against the toolkit's own headers where they are installed), so that code built here reads
// the same fields a GPU build reads.
struct cudaResourceViewDesc {
  enum cudaResourceViewFormat format;
  size_t width;
  size_t height;
  size_t depth;
  // First and last are both inclusive, so equal values select a single level; the layer range
  // works the same way.
  unsigned int firstMipmapLevel;
  unsigned int lastMipmapLevel;
  unsigned int firstLayer;
  unsigned int lastLayer;
  unsigned int reserved[16];
};

// Filled by cudaPointerGetAttributes. Read type first, as it tells which kind of memory the
// pointer refers to.
struct cudaPointerAttributes {
  enum cudaMemoryType type;
  int device;
  void* devicePointer;
  void* hostPointer;
  // long is 8 bytes on 64-bit Linux and 4 on Windows, so this tail, and with it the structure
  // size, depends on the platform.
  long reserved[8];
};

typedef struct CUuuid_st {
  // Raw bytes rather than text: there is no terminator, so print them as hex.
  char bytes[16];
} cudaUUID_t;

// Filled in one call by cudaGetDeviceProperties. Callers compiled against this header read fields
// by offset, so inserting or reordering a member means rebuilding them together with the library.
struct cudaDeviceProp {
  char name[256];
  cudaUUID_t uuid;
  char luid[8];
  unsigned int luidDeviceNodeMask;
  size_t totalGlobalMem;
  size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  size_t memPitch;
  int maxThreadsPerBlock;
  // Limits for x, y and z separately. A block must also keep the product within
  // maxThreadsPerBlock: 16 x 16 x 1 needs 256.
  int maxThreadsDim[3];
  // Counted in blocks, not threads.
  int maxGridSize[3];
  size_t totalConstMem;
  // Together with minor this is the compute capability, not a driver or toolkit version.
  int major;
  int minor;
  size_t textureAlignment;
  size_t texturePitchAlignment;
  int multiProcessorCount;
  int integrated;
  int canMapHostMemory;
  int maxTexture1D;
  int maxTexture1DMipmap;
  // Width and height; longer arrays below add a third limit, whose meaning differs by field.
  int maxTexture2D[2];
  int maxTexture2DMipmap[2];
  // Width, height and pitch, for 2D textures bound to plain pitched memory.
  int maxTexture2DLinear[3];
  int maxTexture2DGather[2];
  int maxTexture3D[3];
  int maxTexture3DAlt[3];
  int maxTextureCubemap;
  int maxTexture1DLayered[2];
  // Width, height and number of layers.
  int maxTexture2DLayered[3];
  int maxTextureCubemapLayered[2];
  int maxSurface1D;
  int maxSurface2D[2];
  int maxSurface3D[3];
  int maxSurface1DLayered[2];
  int maxSurface2DLayered[3];
  int maxSurfaceCubemap;
  int maxSurfaceCubemapLayered[2];
  size_t surfaceAlignment;
  int concurrentKernels;
  int ECCEnabled;
  int pciBusID;
  int pciDeviceID;
  int pciDomainID;
  int tccDriver;
  int asyncEngineCount;
  int unifiedAddressing;
  // In bits, whereas the cache size that follows is in bytes.
  int memoryBusWidth;
  int l2CacheSize;
  int persistingL2CacheMaxSize;
  int maxThreadsPerMultiProcessor;
  int streamPrioritiesSupported;
  int globalL1CacheSupported;
  int localL1CacheSupported;
  size_t sharedMemPerMultiprocessor;
  int regsPerMultiprocessor;
  int managedMemory;
  int isMultiGpuBoard;
  int multiGpuBoardGroupID;
  int hostNativeAtomicSupported;
  int pageableMemoryAccess;
  int concurrentManagedAccess;
  int computePreemptionSupported;
  int canUseHostPointerForRegisteredMem;
  int cooperativeLaunch;
  // The larger limit open to kernels that ask for it explicitly; sharedMemPerBlock is the one that
  // applies otherwise.
  size_t sharedMemPerBlockOptin;
  int pageableMemoryAccessUsesHostPageTables;
  int directManagedMemAccessFromHost;
  int maxBlocksPerMultiProcessor;
  int accessPolicyMaxWindowSize;
  size_t reservedSharedMemPerBlock;
  int hostRegisterSupported;
  int sparseCudaArraySupported;
  int hostRegisterReadOnlySupported;
  int timelineSemaphoreInteropSupported;
  int memoryPoolsSupported;
  int gpuDirectRDMASupported;
  unsigned int gpuDirectRDMAFlushWritesOptions;
  int gpuDirectRDMAWritesOrdering;
  unsigned int memoryPoolSupportedHandleTypes;
  int deferredMappingCudaArraySupported;
  int ipcEventSupported;
  int clusterLaunch;
  int unifiedFunctionPointers;
  int deviceNumaConfig;
  int deviceNumaId;
  int mpsEnabled;
  int hostNumaId;
  unsigned int gpuPciDeviceID;
  unsigned int gpuPciSubsystemID;
  int hostNumaMultinodeIpcSupported;
  // 56 ints, or 224 bytes of padding. A field added later can take its space from here, which
  // leaves the total size and the earlier offsets unchanged.
  int reserved[56];
};

#ifdef __cplusplus
extern "C" {
#endif

const char* CUDARTAPI cudaGetErrorName(cudaError_t error);
const char* CUDARTAPI cudaGetErrorString(cudaError_t error);
// Returns the last error of this host thread and resets it to success, so a second call no longer
// sees it. cudaPeekAtLastError reads it without the reset.
cudaError_t CUDARTAPI cudaGetLastError(void);
cudaError_t CUDARTAPI cudaPeekAtLastError(void);
// Both version calls report numbers in the encoding of CUDART_VERSION.
cudaError_t CUDARTAPI cudaDriverGetVersion(int* driverVersion);
cudaError_t CUDARTAPI cudaRuntimeGetVersion(int* runtimeVersion);

cudaError_t CUDARTAPI cudaGetDeviceCount(int* count);
cudaError_t CUDARTAPI cudaGetDeviceProperties(struct cudaDeviceProp* prop, int device);
cudaError_t CUDARTAPI cudaDeviceGetAttribute(int* value, enum cudaDeviceAttr attr, int device);
// The choice belongs to the calling host thread, so other threads select their own device.
cudaError_t CUDARTAPI cudaSetDevice(int device);
cudaError_t CUDARTAPI cudaGetDevice(int* device);
cudaError_t CUDARTAPI cudaDeviceSynchronize(void);
cudaError_t CUDARTAPI cudaMemGetInfo(size_t* free, size_t* total);

// Same as the variant below with cudaStreamDefault.
cudaError_t CUDARTAPI cudaStreamCreate(cudaStream_t* pStream);
cudaError_t CUDARTAPI cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags);
cudaError_t CUDARTAPI cudaStreamDestroy(cudaStream_t stream);
cudaError_t CUDARTAPI cudaStreamSynchronize(cudaStream_t stream);
cudaError_t CUDARTAPI cudaStreamQuery(cudaStream_t stream);

cudaError_t CUDARTAPI cudaEventCreate(cudaEvent_t* event);
cudaError_t CUDARTAPI cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
// Leaving out the stream passes 0, which is the null stream; the other calls with this default
// behave alike. The event marks the work queued before it, not work queued later.
cudaError_t CUDARTAPI cudaEventRecord(cudaEvent_t event, cudaStream_t stream = 0);
cudaError_t CUDARTAPI cudaEventSynchronize(cudaEvent_t event);
cudaError_t CUDARTAPI cudaEventQuery(cudaEvent_t event);
// Needs two completed events created with timing enabled; ms receives end minus start in
// milliseconds.
cudaError_t CUDARTAPI cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);
cudaError_t CUDARTAPI cudaEventDestroy(cudaEvent_t event);

cudaError_t CUDARTAPI cudaMalloc(void** devPtr, size_t size);
cudaError_t CUDARTAPI cudaFree(void* devPtr);
// Memory from here goes back through cudaFreeHost, not through free or cudaFree.
cudaError_t CUDARTAPI cudaMallocHost(void** ptr, size_t size);
cudaError_t CUDARTAPI cudaFreeHost(void* ptr);
cudaError_t CUDARTAPI cudaPointerGetAttributes(struct cudaPointerAttributes* attributes, const void* ptr);
cudaError_t CUDARTAPI cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind);
// Both buffers must stay valid and unchanged until the stream has passed the copy.
cudaError_t CUDARTAPI cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind,
                                      cudaStream_t stream = 0);
// width is in bytes and height in rows. Each pitch must be at least width; the bytes between width
// and the pitch are not copied.
cudaError_t CUDARTAPI cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                                   size_t height, enum cudaMemcpyKind kind);
cudaError_t CUDARTAPI cudaMemcpy2DAsync(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                                        size_t height, enum cudaMemcpyKind kind, cudaStream_t stream = 0);
// Only the low byte of value is used and count is in bytes, so value 1 over int data gives
// 0x01010101 = 16843009 rather than 1.
cudaError_t CUDARTAPI cudaMemset(void* devPtr, int value, size_t count);
cudaError_t CUDARTAPI cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t stream = 0);

// width and height count elements, not bytes, and a height of 0 makes a 1D array.
cudaError_t CUDARTAPI cudaMallocArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, size_t width,
                                      size_t height = 0, unsigned int flags = 0);
// The extent chooses the shape: depth 0 gives a 2D array, and with cudaArrayLayered the depth is
// the number of layers.
cudaError_t CUDARTAPI cudaMalloc3DArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc,
                                        struct cudaExtent extent, unsigned int flags = 0);
cudaError_t CUDARTAPI cudaFreeArray(cudaArray_t array);
cudaError_t CUDARTAPI cudaArrayGetInfo(struct cudaChannelFormatDesc* desc, struct cudaExtent* extent,
                                       unsigned int* flags, cudaArray_t array);
cudaError_t CUDARTAPI cudaGetChannelDesc(struct cudaChannelFormatDesc* desc, cudaArray_const_t array);
// wOffset and width are in bytes although array sizes are in elements: a full row of 3840 float4
// texels is 3840 * 16 = 61440. hOffset and height count rows.
cudaError_t CUDARTAPI cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src,
                                          size_t spitch, size_t width, size_t height, enum cudaMemcpyKind kind);
cudaError_t CUDARTAPI cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src,
                                               size_t spitch, size_t width, size_t height,
                                               enum cudaMemcpyKind kind, cudaStream_t stream = 0);
// The pitch belongs to dst here, as the array's own row layout is not visible to callers.
cudaError_t CUDARTAPI cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset,
                                            size_t hOffset, size_t width, size_t height, enum cudaMemcpyKind kind);
cudaError_t CUDARTAPI cudaMemcpy2DFromArrayAsync(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset,
                                                 size_t hOffset, size_t width, size_t height,
                                                 enum cudaMemcpyKind kind, cudaStream_t stream = 0);
cudaError_t CUDARTAPI cudaMemcpy3D(const struct cudaMemcpy3DParms* p);
cudaError_t CUDARTAPI cudaMemcpy3DAsync(const struct cudaMemcpy3DParms* p, cudaStream_t stream = 0);

// Builds a format from explicit bit widths; the template at the end of the header derives the same
// structure from a type.
struct cudaChannelFormatDesc CUDARTAPI cudaCreateChannelDesc(int x, int y, int z, int w,
                                                             enum cudaChannelFormatKind f);
// pResViewDesc may be null when the resource is used as it is. The object refers to the resource
// without owning it, so destroy the object before freeing the array.
cudaError_t CUDARTAPI cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const struct cudaResourceDesc* pResDesc,
                                              const struct cudaTextureDesc* pTexDesc,
                                              const struct cudaResourceViewDesc* pResViewDesc);
cudaError_t CUDARTAPI cudaDestroyTextureObject(cudaTextureObject_t texObject);
cudaError_t CUDARTAPI cudaGetTextureObjectResourceDesc(struct cudaResourceDesc* pResDesc,
                                                       cudaTextureObject_t texObject);
cudaError_t CUDARTAPI cudaGetTextureObjectTextureDesc(struct cudaTextureDesc* pTexDesc,
                                                      cudaTextureObject_t texObject);
// Accepts only array resources, and the array must have been created with
// cudaArraySurfaceLoadStore.
cudaError_t CUDARTAPI cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject,
                                              const struct cudaResourceDesc* pResDesc);
cudaError_t CUDARTAPI cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject);

#ifdef __cplusplus
}

inline cudaExtent make_cudaExtent(size_t w, size_t h, size_t d) { return cudaExtent{w, h, d}; }
inline cudaPos make_cudaPos(size_t x, size_t y, size_t z) { return cudaPos{x, y, z}; }
// The arguments follow the field order ptr, pitch, xsize, ysize. Three of them are size_t, so
// swapped values compile without complaint.
inline cudaPitchedPtr make_cudaPitchedPtr(void* d, size_t p, size_t xsz, size_t ysz) {
  return cudaPitchedPtr{d, p, xsz, ysz};
}

namespace morvanta::cuda_cpu::detail {
// Declared but not defined, so a type without a specialization below stops at compile time instead
// of yielding a wrong format.
template <class T>
struct channel_of;
// N is the number of channels, S the scalar type of one channel and K its kind.
template <int N, class S, cudaChannelFormatKind K>
struct channel_desc_of {
  static constexpr int bits = int(sizeof(S) * 8);
  static cudaChannelFormatDesc make() {
    // Channels beyond N get 0 bits: N = 2 with unsigned char gives 8, 8, 0, 0.
    return cudaChannelFormatDesc{bits, N > 1 ? bits : 0, N > 2 ? bits : 0, N > 3 ? bits : 0, K};
  }
};
// Ties type T to its format by inheriting make from channel_desc_of, so a new type needs one line
// and no code of its own.
#define MORVANTA_CUDA_CHANNEL(T, S, N, K) \
  template <>                             \
  struct channel_of<T> : channel_desc_of<N, S, K> {};
// V is passed apart from S because the vector names do not follow from the scalar: unsigned char
// goes with uchar4. The scalar and its one-element vector share a format. There is no
// three-element line, so float3 is rejected at compile time.
#define MORVANTA_CUDA_CHANNELS(S, V, K)     \
  MORVANTA_CUDA_CHANNEL(S, S, 1, K)         \
  MORVANTA_CUDA_CHANNEL(V##1, S, 1, K)      \
  MORVANTA_CUDA_CHANNEL(V##2, S, 2, K)      \
  MORVANTA_CUDA_CHANNEL(V##4, S, 4, K)
// Plain char has no entry, since C++ treats it as a type distinct from signed char and unsigned
// char. Each scalar may appear only once, or the specialization is defined twice.
MORVANTA_CUDA_CHANNELS(float, float, cudaChannelFormatKindFloat)
MORVANTA_CUDA_CHANNELS(unsigned char, uchar, cudaChannelFormatKindUnsigned)
MORVANTA_CUDA_CHANNELS(signed char, char, cudaChannelFormatKindSigned)
MORVANTA_CUDA_CHANNELS(unsigned short, ushort, cudaChannelFormatKindUnsigned)
MORVANTA_CUDA_CHANNELS(short, short, cudaChannelFormatKindSigned)
MORVANTA_CUDA_CHANNELS(unsigned int, uint, cudaChannelFormatKindUnsigned)
MORVANTA_CUDA_CHANNELS(int, int, cudaChannelFormatKindSigned)
#undef MORVANTA_CUDA_CHANNELS
#undef MORVANTA_CUDA_CHANNEL
}  // namespace morvanta::cuda_cpu::detail

// Stands outside the extern "C" block because templates cannot have C linkage. It takes no
// arguments, so T must be written out, which also keeps it apart from the five-argument function
// of the same name.
template <class T>
inline cudaChannelFormatDesc cudaCreateChannelDesc() {
  // For float4 this yields 32, 32, 32, 32 and the float kind, ready to pass to cudaMallocArray.
  return morvanta::cuda_cpu::detail::channel_of<T>::make();
}
#endif
