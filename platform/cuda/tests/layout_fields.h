// Every field of the runtime structures whose layout must be the toolkit's, in order. The
// layout test checks each one's offset and size against a table made from the toolkit's own
// headers, so a field missing here or there shows as a mismatch.
#pragma once

// A list macro: it emits nothing by itself and calls the caller's X once for each field, handing
// over the struct and field names as separate tokens. X can therefore build
// offsetof(cudaDeviceProp, name), a sizeof of the member or a quoted field name from the same
// entry. No separator stands between entries, so X must bring its own comma or semicolon. An array
// such as maxTexture2D is one entry, covered by its whole size. Except for the last, each line
// needs its backslash, and a // comment inside the list would swallow the entries after it.
#define MORVANTA_FIELDS_cudaDeviceProp(X) \
  X(cudaDeviceProp, name) \
  X(cudaDeviceProp, uuid) \
  X(cudaDeviceProp, luid) \
  X(cudaDeviceProp, luidDeviceNodeMask) \
  X(cudaDeviceProp, totalGlobalMem) \
  X(cudaDeviceProp, sharedMemPerBlock) \
  X(cudaDeviceProp, regsPerBlock) \
  X(cudaDeviceProp, warpSize) \
  X(cudaDeviceProp, memPitch) \
  X(cudaDeviceProp, maxThreadsPerBlock) \
  X(cudaDeviceProp, maxThreadsDim) \
  X(cudaDeviceProp, maxGridSize) \
  X(cudaDeviceProp, totalConstMem) \
  X(cudaDeviceProp, major) \
  X(cudaDeviceProp, minor) \
  X(cudaDeviceProp, textureAlignment) \
  X(cudaDeviceProp, texturePitchAlignment) \
  X(cudaDeviceProp, multiProcessorCount) \
  X(cudaDeviceProp, integrated) \
  X(cudaDeviceProp, canMapHostMemory) \
  X(cudaDeviceProp, maxTexture1D) \
  X(cudaDeviceProp, maxTexture1DMipmap) \
  X(cudaDeviceProp, maxTexture2D) \
  X(cudaDeviceProp, maxTexture2DMipmap) \
  X(cudaDeviceProp, maxTexture2DLinear) \
  X(cudaDeviceProp, maxTexture2DGather) \
  X(cudaDeviceProp, maxTexture3D) \
  X(cudaDeviceProp, maxTexture3DAlt) \
  X(cudaDeviceProp, maxTextureCubemap) \
  X(cudaDeviceProp, maxTexture1DLayered) \
  X(cudaDeviceProp, maxTexture2DLayered) \
  X(cudaDeviceProp, maxTextureCubemapLayered) \
  X(cudaDeviceProp, maxSurface1D) \
  X(cudaDeviceProp, maxSurface2D) \
  X(cudaDeviceProp, maxSurface3D) \
  X(cudaDeviceProp, maxSurface1DLayered) \
  X(cudaDeviceProp, maxSurface2DLayered) \
  X(cudaDeviceProp, maxSurfaceCubemap) \
  X(cudaDeviceProp, maxSurfaceCubemapLayered) \
  X(cudaDeviceProp, surfaceAlignment) \
  X(cudaDeviceProp, concurrentKernels) \
  X(cudaDeviceProp, ECCEnabled) \
  X(cudaDeviceProp, pciBusID) \
  X(cudaDeviceProp, pciDeviceID) \
  X(cudaDeviceProp, pciDomainID) \
  X(cudaDeviceProp, tccDriver) \
  X(cudaDeviceProp, asyncEngineCount) \
  X(cudaDeviceProp, unifiedAddressing) \
  X(cudaDeviceProp, memoryBusWidth) \
  X(cudaDeviceProp, l2CacheSize) \
  X(cudaDeviceProp, persistingL2CacheMaxSize) \
  X(cudaDeviceProp, maxThreadsPerMultiProcessor) \
  X(cudaDeviceProp, streamPrioritiesSupported) \
  X(cudaDeviceProp, globalL1CacheSupported) \
  X(cudaDeviceProp, localL1CacheSupported) \
  X(cudaDeviceProp, sharedMemPerMultiprocessor) \
  X(cudaDeviceProp, regsPerMultiprocessor) \
  X(cudaDeviceProp, managedMemory) \
  X(cudaDeviceProp, isMultiGpuBoard) \
  X(cudaDeviceProp, multiGpuBoardGroupID) \
  X(cudaDeviceProp, hostNativeAtomicSupported) \
  X(cudaDeviceProp, pageableMemoryAccess) \
  X(cudaDeviceProp, concurrentManagedAccess) \
  X(cudaDeviceProp, computePreemptionSupported) \
  X(cudaDeviceProp, canUseHostPointerForRegisteredMem) \
  X(cudaDeviceProp, cooperativeLaunch) \
  X(cudaDeviceProp, sharedMemPerBlockOptin) \
  X(cudaDeviceProp, pageableMemoryAccessUsesHostPageTables) \
  X(cudaDeviceProp, directManagedMemAccessFromHost) \
  X(cudaDeviceProp, maxBlocksPerMultiProcessor) \
  X(cudaDeviceProp, accessPolicyMaxWindowSize) \
  X(cudaDeviceProp, reservedSharedMemPerBlock) \
  X(cudaDeviceProp, hostRegisterSupported) \
  X(cudaDeviceProp, sparseCudaArraySupported) \
  X(cudaDeviceProp, hostRegisterReadOnlySupported) \
  X(cudaDeviceProp, timelineSemaphoreInteropSupported) \
  X(cudaDeviceProp, memoryPoolsSupported) \
  X(cudaDeviceProp, gpuDirectRDMASupported) \
  X(cudaDeviceProp, gpuDirectRDMAFlushWritesOptions) \
  X(cudaDeviceProp, gpuDirectRDMAWritesOrdering) \
  X(cudaDeviceProp, memoryPoolSupportedHandleTypes) \
  X(cudaDeviceProp, deferredMappingCudaArraySupported) \
  X(cudaDeviceProp, ipcEventSupported) \
  X(cudaDeviceProp, clusterLaunch) \
  X(cudaDeviceProp, unifiedFunctionPointers) \
  X(cudaDeviceProp, deviceNumaConfig) \
  X(cudaDeviceProp, deviceNumaId) \
  X(cudaDeviceProp, mpsEnabled) \
  X(cudaDeviceProp, hostNumaId) \
  X(cudaDeviceProp, gpuPciDeviceID) \
  X(cudaDeviceProp, gpuPciSubsystemID) \
  X(cudaDeviceProp, hostNumaMultinodeIpcSupported) \
  X(cudaDeviceProp, reserved)

// Padding has no entry here but shows in the offsets. In a 64-bit build format takes bytes 0 to 3
// and width, a size_t, starts at 8; height and depth follow at 16 and 24, and firstMipmapLevel at
// 32. A size check alone would miss a shift caused by changed alignment.
#define MORVANTA_FIELDS_cudaResourceViewDesc(X) \
  X(cudaResourceViewDesc, format) \
  X(cudaResourceViewDesc, width) \
  X(cudaResourceViewDesc, height) \
  X(cudaResourceViewDesc, depth) \
  X(cudaResourceViewDesc, firstMipmapLevel) \
  X(cudaResourceViewDesc, lastMipmapLevel) \
  X(cudaResourceViewDesc, firstLayer) \
  X(cudaResourceViewDesc, lastLayer) \
  X(cudaResourceViewDesc, reserved)

// The two pointers have equal sizes, so only their offsets tell them apart: in a 64-bit build type
// is at 0, device at 4, devicePointer at 8 and hostPointer at 16. Swapping them in the struct
// would leave both sizes unchanged but exchange the 8 and the 16.
#define MORVANTA_FIELDS_cudaPointerAttributes(X) \
  X(cudaPointerAttributes, type) \
  X(cudaPointerAttributes, device) \
  X(cudaPointerAttributes, devicePointer) \
  X(cudaPointerAttributes, hostPointer) \
  X(cudaPointerAttributes, reserved)

// Here X receives only a struct name, spelled exactly like the suffix of its field list, so a
// caller can paste MORVANTA_FIELDS_ and the name together to reach that list. The inner list needs
// a callback of another name, since a macro is not expanded again inside its own expansion. A new
// struct needs both a field list and an entry here; without the entry, a walk through this macro
// passes it over silently.
#define MORVANTA_LAYOUT_STRUCTS(X) X(cudaDeviceProp) X(cudaResourceViewDesc) X(cudaPointerAttributes)
