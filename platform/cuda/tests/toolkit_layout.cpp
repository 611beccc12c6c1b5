// Built against the CUDA toolkit's headers alone, run at build time: writes the offsets and
// sizes of the toolkit's runtime structures as static assertions on ours (toolkit_layout.inc).
#include <cuda_runtime.h>

#include <cstddef>
#include <cstdio>

#include "layout_fields.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "// Generated at build time from the CUDA toolkit's headers.\n");
#define MORVANTA_FIELD(S, F)                                                                                      \
  std::fprintf(out, "MORVANTA_TOOLKIT_FIELD(%s, %s, %zu, %zu)\n", #S, #F, offsetof(S, F), sizeof(((S*)nullptr)->F));
#define MORVANTA_STRUCT(S) std::fprintf(out, "MORVANTA_TOOLKIT_STRUCT(%s, %zu)\n", #S, sizeof(S));
  MORVANTA_FIELDS_cudaDeviceProp(MORVANTA_FIELD)
  MORVANTA_FIELDS_cudaResourceViewDesc(MORVANTA_FIELD)
  MORVANTA_FIELDS_cudaPointerAttributes(MORVANTA_FIELD)
  MORVANTA_LAYOUT_STRUCTS(MORVANTA_STRUCT)
  return std::fclose(out) == 0 ? 0 : 1;
}
