/*
 * Pins down how check reports CUDA results: zero passes silently, and other codes throw a
 * runtime_error whose text is compared character by character.
 */
#include "platforms/cuda/Check.h"

#include <gtest/gtest.h>

#include <stdexcept>

using morvanta::cuda::check;

TEST(GpuCudaCheck, SuccessThrowsNothing) {
    EXPECT_NO_THROW(check(0, "src/platforms/cuda/Context", 25, "x"));
}

TEST(GpuCudaCheck, MessageCarriesSourceLineCodeNameKernelAndExpression) {
    struct Case {
        int code;
        const char* source;
        int line;
        const char* kernel;
        const char* expression;
        const char* expected;
    };
    // An empty kernel name still leaves its separators, giving "kernel: ; : ". The last case shows
    // the same place filled in.
    const Case cases[] = {
        {2, "src/platforms/cuda/Memory", 26, "", "cudaMalloc((void**)&memobj_, length_)",
         "CUDA error at src/platforms/cuda/Memory:26 2(cudaErrorMemoryAllocation), kernel: ; : "
         "cudaMalloc((void**)&memobj_, length_)"},
        {301, "src/platforms/cuda/Function", 150, "", "cuModuleLoad(&module, p_path.c_str())",
         "CUDA error at src/platforms/cuda/Function:150 301(cudaErrorFileNotFound), kernel: ; : "
         "cuModuleLoad(&module, p_path.c_str())"},
        {700, "src/platforms/cuda/Function", 81, "kernel_morvanta_pass", "launch",
         "CUDA error at src/platforms/cuda/Function:81 700(cudaErrorIllegalAddress), kernel: "
         "kernel_morvanta_pass; : launch"},
    };
    for (const Case& c : cases) {
        try {
            check(c.code, c.source, c.line, c.kernel, c.expression);
            // Reached only when check returned without throwing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error for " << c.code;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
}
