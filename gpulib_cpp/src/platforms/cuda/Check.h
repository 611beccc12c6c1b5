#pragma once
// The one check every CUDA call of the library goes through.

#include <string>

namespace morvanta::cuda {

// Throws std::runtime_error for a nonzero result:
// "CUDA error at <source>:<line> <code>(<name>), kernel: <kernel>; : <expression>".
void check(int code, const char* source, int line, const std::string& kernel,
           const char* expression);

inline void check(int code, const char* source, int line, const char* expression) {
    check(code, source, line, std::string(), expression);
}

}  // namespace morvanta::cuda
