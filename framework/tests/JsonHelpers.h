#pragma once
// Writing and reading single records through the state's JSON archives.
#include <cereal/archives/json.hpp>

#include <sstream>
#include <string>

namespace morvanta::test {

template <class T>
std::string to_json(const T& record) {
  std::ostringstream out;
  {
    cereal::JSONOutputArchive archive(out);
    archive(cereal::make_nvp("record", record));
  }
  return out.str();
}

// Reads the first member of the document's root into `record`.
template <class T>
void from_json(const std::string& text, T& record) {
  std::istringstream in(text);
  cereal::JSONInputArchive archive(in);
  archive(record);
}

}  // namespace morvanta::test
