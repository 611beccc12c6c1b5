#include "module_select.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace morvanta::cuda_cpu {
namespace {

bool processor_runs_v3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("x86-64-v3");
}

bool baseline_asked() {
  const char* v = std::getenv("MORVANTA_CPU_MODULE");
  return v && std::strcmp(v, "baseline") == 0;
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string select_module_path(const std::string& path) {
  static const bool v3 = processor_runs_v3() && !baseline_asked();
  if (!v3) return path;
  const std::size_t n = std::strlen(kV3Suffix);
  if (path.size() >= n && path.compare(path.size() - n, n, kV3Suffix) == 0) return path;
  std::string candidate = path + kV3Suffix;
  return regular_file(candidate) ? candidate : path;
}

}  // namespace morvanta::cuda_cpu
