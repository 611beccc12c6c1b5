// cuModuleLoad opens a module's x86-64-v3 build where the processor runs it.
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "helpers.h"

namespace {

using morvanta::cuda_cpu::test::PrimaryContext;

// Walks the objects mapped into the process and compares the ends of their paths. A path ending in
// test_module.so.x86-64-v3 does not end in test_module.so, so the two builds are told apart.
bool object_loaded(const std::string& suffix) {
  struct Query {
    const std::string* suffix;
    bool found;
  } q{&suffix, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.size() >= q->suffix->size() && name.compare(name.size() - q->suffix->size(), q->suffix->size(), *q->suffix) == 0)
          q->found = true;
        // A nonzero result would end the walk early.
        return 0;
      },
      &q);
  return q.found;
}

TEST(ModuleSelect, TheBuildThisProcessorRuns) {
  PrimaryContext ctx;
  // Setting the variable to baseline makes the test expect the baseline build even on a processor
  // that supports v3.
  const bool baseline = std::getenv("MORVANTA_CPU_MODULE") && std::strcmp(std::getenv("MORVANTA_CPU_MODULE"), "baseline") == 0;
  __builtin_cpu_init();
  const bool v3 = __builtin_cpu_supports("x86-64-v3") && !baseline;
  // If the baseline build is already mapped, finding it after the load says nothing about which
  // build was opened, so that check is skipped.
  const bool baseline_before = object_loaded("test_module.so");
  ASSERT_FALSE(object_loaded("test_module.so.x86-64-v3"));
  CUmodule m = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuModuleLoad(&m, MORVANTA_CUDA_TEST_MODULE));
  EXPECT_EQ(object_loaded("test_module.so.x86-64-v3"), v3);
  if (!baseline_before) {
    EXPECT_EQ(object_loaded("test_module.so"), !v3);
  }
  CUfunction f = nullptr;
  EXPECT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, m, "test_indices"));
  ASSERT_EQ(CUDA_SUCCESS, cuModuleUnload(m));
  // The v3 build named directly is a module of its own.
  if (v3) {
    ASSERT_EQ(CUDA_SUCCESS, cuModuleLoad(&m, MORVANTA_CUDA_TEST_MODULE ".x86-64-v3"));
    ASSERT_EQ(CUDA_SUCCESS, cuModuleUnload(m));
  }
}

}  // namespace
