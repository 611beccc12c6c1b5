// Entry header of every kernel source. A kernel file is compiled twice from one text: by
// nvcc for the GPU and by g++ for the CPU kernel module. Write each kernel as
//
//   extern "C" __global__ void kernel_name(morvanta::kernels::texture2d source, ...) { ... }
//   MORVANTA_KERNEL(kernel_name)
//
// The registration line exports the kernel from the CPU module with its parameter layout and
// expands to nothing under nvcc. Kernels use no shared memory, no __syncthreads and no warp
// intrinsics: the CPU module runs the threads of a block one after the other.
#pragma once

#if defined(__CUDACC__)
#include <cuda_fp16.h>
#include <cuda_runtime.h>
#define MORVANTA_KERNEL(name)
#else
#include "morvanta/cuda_cpu/device.h"
#endif

#include "morvanta/kernels/textures.h"
