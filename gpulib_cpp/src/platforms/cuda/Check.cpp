/*
 * Lets a zero CUDA result pass and turns a nonzero one into an exception whose text is built piece
 * by piece, so callers need no branch of their own.
 */
#include "platforms/cuda/Check.h"

#include <cuda_runtime.h>

#include <stdexcept>

namespace morvanta::cuda {

void check(int code, const char* source, int line, const std::string& kernel,
           const char* expression) {
    if (code == 0) return;
    // The runtime's names also cover the driver's result numbers.
    const char* name = cudaGetErrorName(static_cast<cudaError_t>(code));
    std::string text = "CUDA error at ";
    text += source;
    text += ":";
    text += std::to_string(line);
    text += " ";
    text += std::to_string(static_cast<unsigned int>(code));
    text += "(";
    // Appending a null char pointer to a std::string is undefined, so a missing name becomes empty
    // text.
    text += name ? name : "";
    text += "), kernel: ";
    text += kernel;
    text += "; ";
    text += ": ";
    text += expression;
    throw std::runtime_error(text);
}

}  // namespace morvanta::cuda
