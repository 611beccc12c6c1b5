// The test module's register table: one kernel with a GPU's register use, the rest without.
#include "morvanta/cuda_cpu/objects.h"

namespace {
constexpr morvanta::cuda_cpu::KernelResources kEntries[] = {{"test_heavy", 71}};
constexpr morvanta::cuda_cpu::ResourceTable kTable{morvanta::cuda_cpu::kModuleMagic, 1, kEntries};
}  // namespace

extern "C" __attribute__((visibility("default"), used)) const morvanta::cuda_cpu::ResourceTable*
morvanta_cuda_cpu_resources() {
  return &kTable;
}
