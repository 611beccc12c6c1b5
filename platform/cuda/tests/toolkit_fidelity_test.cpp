// The layer's declarations and texts against the CUDA toolkit's, where the toolkit is
// installed: the structures' layouts (a table generated from the toolkit's headers) and the
// runtime's error names and texts (read from the toolkit's runtime library).
#include <dlfcn.h>

#include <cstddef>
#include <string>

#include "helpers.h"
#include "layout_fields.h"

// Sizes of the toolkit's structures (CUDA 13), checked also where no toolkit is installed.
static_assert(sizeof(cudaDeviceProp) == 1008);
static_assert(sizeof(cudaResourceViewDesc) == 112);
static_assert(sizeof(cudaPointerAttributes) == 88);

#ifdef MORVANTA_TOOLKIT_LAYOUT
#define MORVANTA_TOOLKIT_FIELD(S, F, OFFSET, SIZE)                                \
  static_assert(offsetof(S, F) == OFFSET, #S "::" #F " is not where the toolkit has it"); \
  static_assert(sizeof(((S*)nullptr)->F) == SIZE, #S "::" #F " has another size in the toolkit");
#define MORVANTA_TOOLKIT_STRUCT(S, SIZE) static_assert(sizeof(S) == SIZE, #S " has another size in the toolkit");
#include MORVANTA_TOOLKIT_LAYOUT
#endif

TEST(ToolkitFidelity, ErrorNamesAndTextsAreTheToolkitRuntimes) {
#ifndef MORVANTA_TOOLKIT_CUDART
  GTEST_SKIP() << "no CUDA toolkit in this build";
#else
  void* runtime = dlopen(MORVANTA_TOOLKIT_CUDART, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  ASSERT_NE(nullptr, runtime) << dlerror();
  using Text = const char* (*)(int);
  const auto name = reinterpret_cast<Text>(dlsym(runtime, "cudaGetErrorName"));
  const auto text = reinterpret_cast<Text>(dlsym(runtime, "cudaGetErrorString"));
  ASSERT_NE(nullptr, name);
  ASSERT_NE(nullptr, text);
  int known = 0;
  for (int code = 0; code <= 1000; ++code) {
    const std::string ours = cudaGetErrorName(cudaError_t(code));
    if (ours == "unrecognized error code") {
      EXPECT_STREQ("unrecognized error code", cudaGetErrorString(cudaError_t(code))) << code;
      continue;
    }
    ++known;
    EXPECT_EQ(std::string(name(code)), ours) << code;
    EXPECT_EQ(std::string(text(code)), cudaGetErrorString(cudaError_t(code))) << code;
  }
  EXPECT_GT(known, 40);
  dlclose(runtime);
#endif
}
