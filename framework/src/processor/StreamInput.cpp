#include "morvanta/processor/StreamInput.h"

namespace morvanta::processor {

const _MRVT_StreamSpace_& StreamInput::get_source_by_index(std::size_t index) const {
  if (index == static_cast<std::size_t>(-1) || index >= sources_.size()) return default_;
  return sources_[index];
}

long StreamInput::get_source_index_by_id(const std::string& id) const {
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i].id == id) return static_cast<long>(i);
  }
  return -1;
}

long StreamInput::get_source_index_by_name(const std::string& name) const {
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i].name == name) return static_cast<long>(i);
  }
  return -1;
}

bool StreamInput::add(const _MRVT_StreamSpace_& space) {
  if (get_source_index_by_id(space.id) >= 0) return false;
  sources_.push_back(space);
  return true;
}

}  // namespace morvanta::processor
