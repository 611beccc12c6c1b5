#include "module_select.h"

#include <cpuid.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace morvanta::cuda_cpu {
namespace {

// The x86-64-v3 level, read from CPUID itself (not every compiler names the level in
// __builtin_cpu_supports): AVX, AVX2, BMI1, BMI2, F16C, FMA, LZCNT, MOVBE, and an operating
// system that saves the YMM registers.
bool processor_runs_v3() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool fma = c & (1u << 12), movbe = c & (1u << 22), osxsave = c & (1u << 27), avx = c & (1u << 28),
             f16c = c & (1u << 29);
  if (!(fma && movbe && osxsave && avx && f16c)) return false;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 0x6u) != 0x6u) return false;  // XMM and YMM state
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool bmi1 = b & (1u << 3), avx2 = b & (1u << 5), bmi2 = b & (1u << 8);
  if (!(bmi1 && avx2 && bmi2)) return false;
  if (!__get_cpuid(0x80000001u, &a, &b, &c, &d)) return false;
  return c & (1u << 5);  // LZCNT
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
