// Entry header of every kernel source. A kernel file is compiled twice from one text: by
// nvcc for the GPU and by g++ for the CPU kernel module. Write each kernel as
//
//   extern "C" __global__ void kernel_name(morvanta::kernels::texture2d source, ...) { ... }
//   MORVANTA_KERNEL(kernel_name)
//
// The registration line exports the kernel from the CPU module with its parameter layout and
// expands to nothing under nvcc. Kernels use no shared memory, no __syncthreads and no warp
// intrinsics: the CPU module runs the threads of a block one after the other.
// A per-pixel kernel may also give the CPU module a row routine (MORVANTA_KERNEL_ROWS and
// morvanta/kernels/rows.h) that computes the same texels a whole row at a time, vectorised.
#pragma once

#if defined(__CUDACC__)
#include <cuda_fp16.h>
#include <cuda_runtime.h>
#define MORVANTA_KERNEL(name)
#define MORVANTA_KERNEL_ROWS(name, rows)
#else
#include "morvanta/cuda_cpu/device.h"
#endif

#include "morvanta/kernels/textures.h"
