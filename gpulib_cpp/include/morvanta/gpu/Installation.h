#pragma once

#include <cstdint>
#include <string>

namespace morvanta {

// The installed bundle folder: MORVANTA_INSTALLATION_PATH when set, otherwise found from
// the loaded library's own location (<bundle>/Contents/Linux-x86-64/<name>.ofx).
std::string get_installation_path();

namespace device {
// The CUDA module file of the installation.
std::string get_lib_path();
// Empties `source` (no module source is carried in memory) and returns its hash.
std::uint64_t get_lib_source(std::string& source);
}  // namespace device

}  // namespace morvanta
