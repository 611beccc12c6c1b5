// Cube texts: every outcome is a table or an Error.
#include <morvanta/gpu/lut/CubeParser.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  morvanta::CubeParser parser;
  try {
    in >> parser;
  } catch (const morvanta::Error&) {
  }
  return 0;
}
