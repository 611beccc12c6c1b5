// cereal's JSON archives first: they make rapidjson's assertions throw.
#include <cereal/archives/json.hpp>

#include "morvanta/repositories/ProfileLists.h"

#include <morvanta/JsonText.h>
#include <morvanta/Log.h>
#include <morvanta/gpu/Installation.h>
#include <morvanta/states/Restored.h>

#include <fstream>
#include <sstream>

namespace morvanta::states::detail {

// The kind only adds a prefix to the file name: group "g" becomes "negative_g.json" or
// "positive_g.json", and plain "g.json" for none.
std::string profile_list_path(const char* tool, const char* group, PatchKind kind) {
  std::string prefix;
  if (kind == PatchKind::negative) prefix = "negative_";
  if (kind == PatchKind::positive) prefix = "positive_";
  return get_installation_path() + "/Contents/Resources/profiles/" + tool + "/" + prefix + group + ".json";
}

// Turns stream text into a list, or into an error; standard exceptions from parsing or checking do
// not leave this function.
template <class List>
expected<List> read_profile_list(std::istream& stream) {
  try {
    List list;
    // The text is taken in through a bounded read first, and its error is passed on before the
    // parser sees anything.
    auto text = json_text::bounded(stream);
    if (!text) return make_unexpected(text.error());
    std::istringstream checked(std::move(*text));
    cereal::JSONInputArchive archive(checked);
    archive(list);
    // Runs after the archive has filled the list, because JSON that parses can still hold values
    // that the check rejects.
    restored::check_restored(list);
    return list;
  } catch (const std::exception& e) {
    // Parser failures, rapidjson assertions included, arrive here as exceptions and become a
    // data_error with their message.
    return make_unexpected(CommonError::data_error, e.what());
  }
}

// Each list type has its own static map, filled on first use and kept until the program ends.
// Files changed later are not read again, and a failed load is not retried.
template <class List>
const std::map<PatchKind, List>& load_profile_lists() {
  static const std::map<PatchKind, List> lists = [] {
    std::map<PatchKind, List> result;
    for (const auto kind : {PatchKind::none, PatchKind::negative, PatchKind::positive}) {
      const auto path = profile_list_path(List::tool_name, List::tool_group, kind);
      std::ifstream file(path);
      if (!file) {
        log::error(true, "Tool profile %s has not been found", path.c_str());
        // A missing or unreadable file costs only its own kind, so the map may hold fewer than
        // three entries, or none.
        continue;
      }
      auto list = read_profile_list<List>(file);
      if (!list) {
        log::error(true, "Tool profile %s cannot be read: %s", path.c_str(), list.error().message().c_str());
        continue;
      }
      // Repeated ids are reported but do not reject the list.
      for (const auto& id : list->repeated_ids()) {
        log::error(true, "Tool profile %s repeats the preset id %s: the first one is used", path.c_str(), id.c_str());
      }
      result.emplace(kind, std::move(*list));
    }
    return result;
  }();
  return lists;
}

// Looks only at the list for kind none and returns a copy. If that file failed to load, the result
// is not_found even when the other kinds are present.
template <class List>
expected<List> find_profile_list() {
  const auto& lists = load_profile_lists<List>();
  const auto found = lists.find(PatchKind::none);
  if (found == lists.end()) {
    return make_unexpected(CommonError::not_found,
                           error_string("Could not find profile repository: %s", List::tool_group));
  }
  return found->second;
}

// The template bodies live in this source file, so other sources can link only to the list types
// instantiated here. A new type needs its own line below.
#define MORVANTA_PROFILE_LIST(List)                                              \
  template expected<List> read_profile_list<List>(std::istream&);                \
  template const std::map<PatchKind, List>& load_profile_lists<List>();         \
  template expected<List> find_profile_list<List>();

MORVANTA_PROFILE_LIST(HalationProfileList)
MORVANTA_PROFILE_LIST(BloomProfileList)
MORVANTA_PROFILE_LIST(GrainProfileList)
MORVANTA_PROFILE_LIST(FilmBreathProfileList)
MORVANTA_PROFILE_LIST(GateWeaveProfileList)
MORVANTA_PROFILE_LIST(FilmDamageProfileList)

#undef MORVANTA_PROFILE_LIST

}  // namespace morvanta::states::detail
