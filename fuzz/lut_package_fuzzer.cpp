// LUT package texts of both kinds, with a fixed key: images or an Error.
#include <morvanta/lut/LutPackage.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const morvanta::lut_package::Bytes key(32, 0x5a);
  const std::string packet(reinterpret_cast<const char*>(data), size);
  for (const char* format : {morvanta::lut_package::format_camera, morvanta::lut_package::format_film})
    (void)morvanta::lut_package::read(packet, format, key);
  return 0;
}
