// MessagePack profile records of every kind: a record or an exception, never a crash.
#include <morvanta/profile/ProfileInfo.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace {

template <class Record>
void read(const std::vector<std::uint8_t>& bytes) {
  try {
    (void)morvanta::profile::from_msgpack<Record>(bytes);
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  read<morvanta::common::profile::ProfileInfo>(bytes);
  read<morvanta::camera::ProfileInfo>(bytes);
  read<morvanta::camera::Vendor>(bytes);
  read<morvanta::camera::Model>(bytes);
  return 0;
}
