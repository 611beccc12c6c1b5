// Compiled into the toolkit check only: it must see the CUDA toolkit's own headers, never the
// CPU layer's, or the check would prove nothing.

#include <cuda.h>
#include <cuda_runtime.h>

#if !defined(__cuda_cuda_h__) || !defined(__CUDA_RUNTIME_H__)
#error "the toolkit check compiles against headers other than the CUDA toolkit's"
#endif
