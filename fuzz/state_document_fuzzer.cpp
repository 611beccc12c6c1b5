// State documents (projects and presets): a state or an Error.
#include <morvanta/State.h>
#include <morvanta/platform/User.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const morvanta::platform::User user("fuzz.container", "/nonexistent/morvanta-fuzz");
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  morvanta::State state;
  (void)state.restore(in, user, nullptr);
  return 0;
}
