// Compiled against the CUDA toolkit's cuda.h alone: the symbol each driver call of the system
// has in a binary built with the toolkit (many calls are macros for a versioned entry point,
// cuCtxCreate for cuCtxCreate_v4, say).
#include <cuda.h>

#include <cstddef>

#include "ToolkitNames.h"

#define MORVANTA_SYMBOL_TEXT(f) #f
// Here f is an ordinary argument, so the preprocessor replaces it before handing it on to #, which
// would keep the spelling it is given. Where cuda.h defines cuCtxCreate as cuCtxCreate_v4 the text
// is "cuCtxCreate_v4"; a name that is no macro comes out unchanged.
#define MORVANTA_SYMBOL(f) MORVANTA_SYMBOL_TEXT(f)
// #f keeps the name as written, while the second field gets its replacement. The closing comma
// belongs to the macro, so the rows below stand without separators.
#define MORVANTA_DRIVER_CALL(f) {#f, MORVANTA_SYMBOL(f)},

namespace morvanta::gpu_bundle_test {

// Names are only turned into text, so a misspelled one still compiles and gives two equal strings.
// The bundle test refuses a plug-in import that starts with cu and a capital unless it is a symbol
// here, so a newly used driver call needs a row.
const DriverName kDriverNames[] = {
    MORVANTA_DRIVER_CALL(cuInit)
    MORVANTA_DRIVER_CALL(cuDriverGetVersion)
    MORVANTA_DRIVER_CALL(cuGetErrorName)
    MORVANTA_DRIVER_CALL(cuGetErrorString)
    MORVANTA_DRIVER_CALL(cuDeviceGetCount)
    MORVANTA_DRIVER_CALL(cuDeviceGet)
    MORVANTA_DRIVER_CALL(cuDeviceGetName)
    MORVANTA_DRIVER_CALL(cuDeviceGetAttribute)
    MORVANTA_DRIVER_CALL(cuDeviceTotalMem)
    MORVANTA_DRIVER_CALL(cuDevicePrimaryCtxRetain)
    MORVANTA_DRIVER_CALL(cuDevicePrimaryCtxRelease)
    MORVANTA_DRIVER_CALL(cuCtxCreate)
    MORVANTA_DRIVER_CALL(cuCtxDestroy)
    MORVANTA_DRIVER_CALL(cuCtxPushCurrent)
    MORVANTA_DRIVER_CALL(cuCtxPopCurrent)
    MORVANTA_DRIVER_CALL(cuCtxSetCurrent)
    MORVANTA_DRIVER_CALL(cuCtxGetCurrent)
    MORVANTA_DRIVER_CALL(cuCtxGetDevice)
    MORVANTA_DRIVER_CALL(cuCtxSynchronize)
    MORVANTA_DRIVER_CALL(cuStreamCreate)
    MORVANTA_DRIVER_CALL(cuStreamDestroy)
    MORVANTA_DRIVER_CALL(cuStreamGetCtx)
    MORVANTA_DRIVER_CALL(cuStreamSynchronize)
    MORVANTA_DRIVER_CALL(cuStreamQuery)
    MORVANTA_DRIVER_CALL(cuEventCreate)
    MORVANTA_DRIVER_CALL(cuEventRecord)
    MORVANTA_DRIVER_CALL(cuEventSynchronize)
    MORVANTA_DRIVER_CALL(cuEventQuery)
    MORVANTA_DRIVER_CALL(cuEventElapsedTime)
    MORVANTA_DRIVER_CALL(cuEventDestroy)
    MORVANTA_DRIVER_CALL(cuMemGetInfo)
    MORVANTA_DRIVER_CALL(cuMemAlloc)
    MORVANTA_DRIVER_CALL(cuMemFree)
    MORVANTA_DRIVER_CALL(cuMemGetAddressRange)
    MORVANTA_DRIVER_CALL(cuMemcpy)
    MORVANTA_DRIVER_CALL(cuMemcpyHtoD)
    MORVANTA_DRIVER_CALL(cuMemcpyDtoH)
    MORVANTA_DRIVER_CALL(cuMemcpyDtoD)
    MORVANTA_DRIVER_CALL(cuMemcpyHtoDAsync)
    MORVANTA_DRIVER_CALL(cuMemcpyDtoHAsync)
    MORVANTA_DRIVER_CALL(cuMemcpyDtoDAsync)
    MORVANTA_DRIVER_CALL(cuMemsetD8)
    MORVANTA_DRIVER_CALL(cuMemsetD32)
    MORVANTA_DRIVER_CALL(cuModuleLoad)
    MORVANTA_DRIVER_CALL(cuModuleLoadData)
    MORVANTA_DRIVER_CALL(cuModuleUnload)
    MORVANTA_DRIVER_CALL(cuModuleGetFunction)
    MORVANTA_DRIVER_CALL(cuFuncGetAttribute)
    MORVANTA_DRIVER_CALL(cuFuncGetParamInfo)
    MORVANTA_DRIVER_CALL(cuLaunchKernel)
};
// Counted here because the header declares the array without a bound, and sizeof cannot be applied
// to that.
const std::size_t kDriverNameCount = sizeof(kDriverNames) / sizeof(kDriverNames[0]);

}  // namespace morvanta::gpu_bundle_test
