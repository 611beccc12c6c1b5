// Preset lists of the bundle: a list or an Error.
#include <morvanta/repositories/ProfileLists.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Each reader gets its own stream over the same bytes, because the first read would leave a
  // shared stream advanced or failed for the second.
  std::istringstream grain(text), damage(text);
  (void)morvanta::states::detail::read_profile_list<morvanta::states::GrainProfileList>(grain);
  (void)morvanta::states::detail::read_profile_list<morvanta::states::FilmDamageProfileList>(damage);
  return 0;
}
