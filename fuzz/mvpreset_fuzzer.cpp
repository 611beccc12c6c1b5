// .mvpreset documents as the LUT generator checks them: accepted or refused, never a crash.
#include "StateDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)morvanta::apps::is_state_document(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
