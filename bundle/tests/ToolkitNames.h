// The driver calls of the system with the symbols the toolkit's headers give them.
#pragma once

#include <cstddef>

namespace morvanta::gpu_bundle_test {

struct DriverName {
  const char* call;    // as written in the code
  const char* symbol;  // as a binary built with the toolkit imports it
};

extern const DriverName kDriverNames[];
extern const std::size_t kDriverNameCount;

}  // namespace morvanta::gpu_bundle_test
