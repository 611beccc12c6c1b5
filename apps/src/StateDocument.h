#pragma once
// The LUT generator's check of a state preset: a JSON document, within the bounds of state
// documents, whose root object holds exactly one non-empty object "state".
#include <morvanta/JsonText.h>
#include <nlohmann/json.hpp>

#include <string>

namespace morvanta::apps {

inline bool is_state_document(const std::string& text) {
  const auto checked = json_text::bounded(text);
  if (!checked) return false;
  const nlohmann::json document = nlohmann::json::parse(*checked, nullptr, false);
  if (document.is_discarded() || !document.is_object() || document.size() != 1) return false;
  const auto state = document.find("state");
  return state != document.end() && state->is_object() && !state->empty();
}

}  // namespace morvanta::apps
