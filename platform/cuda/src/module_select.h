// Which build of a CPU kernel module a load opens.
#pragma once

#include <string>

namespace morvanta::cuda_cpu {

// Suffix of the x86-64-v3 (AVX2, FMA, F16C) build of a module, written beside the baseline one.
inline constexpr const char* kV3Suffix = ".x86-64-v3";

// The module file to open for `path`: its x86-64-v3 build when there is one beside it and the
// processor runs it, else `path` itself. MORVANTA_CPU_MODULE=baseline keeps the baseline build
// (to compare the two).
std::string select_module_path(const std::string& path);

}  // namespace morvanta::cuda_cpu
