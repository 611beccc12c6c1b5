// cereal's JSON archives first: they make rapidjson's assertions throw.
#include <cereal/archives/json.hpp>

#include "morvanta/State.h"

#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/platform/User.h>
#include <morvanta/processor/StreamInput.h>
#include <morvanta/settings/PrintProfileList.h>
#include <morvanta/states/Restored.h>
#include <morvanta/JsonText.h>
#include <morvanta/Utils.h>

#include <istream>
#include <sstream>
#include <ostream>

namespace morvanta {
namespace {

// A resolved reference is usable when its file is readable; a local path that leaves its
// storage folder is refused as if the profile did not exist.
Error resolve(states::CLutFile& reference, const network::ProfileInfoProtocol& profile, const char* kind) {
  reference.set(profile);
  if (reference.is_path_refused()) {
    reference.is_exist = false;
    return Error(CommonError::not_found, std::string(kind) + " profile has not been found...");
  }
  const auto path = reference.get_path();
  // access gives 0 on success, hence the negation. An unreadable file is not an error here: the
  // returned Error is empty and only is_exist tells the caller.
  reference.is_exist = !path.empty() && !platform::access(path, R_OK);
  return {};
}

}  // namespace

// Runs film, print and camera in that order and stops at the first error, so earlier references
// are then already refreshed and later ones untouched. The ids are passed as copies because each
// step writes to the reference the id came from.
Error State::update(const platform::User& user, const StreamInputPtr& stream_input) {
  try {
    if (auto error = update_film_profile(std::string(film.profile.id), user)) return error;
    if (auto error = update_print_profile(std::string(print.print_media.profile.id), user)) return error;
    if (auto error = update_camera_profile(std::string(input.camera.profile.id), user, stream_input)) return error;
    return {};
  } catch (const std::exception& e) {
    return Error(CommonError::exception, e.what());
  }
}

// The id and the folders are written before the lookup, so after a failed lookup the reference
// already carries the requested id, and is_exist has not been re-evaluated.
Error State::update_film_profile(const std::string& id, const platform::User& user) {
  auto& reference = film.profile;
  reference.id = id;
  reference.set_cache_dir(user.get_film_cache_dir());
  reference.set_storage_dir(user.get_container_dir());
  const auto profile = user.get_film_storage()->get_profile(id, -1);
  if (!profile) return profile.error();
  return resolve(reference, *profile, "Film");
}

// One print list entry decides all three flags, although they live in the film profile, the film
// and the print settings; setting them together keeps them from mixing two entries.
void State::apply_print_flags(bool normalize, bool compensate_paper, bool cineon_print_space) {
  film.profile.normalize = normalize;
  film.compensate_paper = compensate_paper;
  print.cineon_print_space = cineon_print_space;
}

// Each branch returns an empty Error: a print profile that cannot be used shows up in is_exist
// instead. With printing off, the chosen entry is not resolved at all.
Error State::update_print_profile(const std::string& id, const platform::User& user) {
  auto& reference = print.print_media.profile;
  reference.id = id;
  const auto profiles = SimpleSingleton<Settings::Main::Print::film_print_list>::Instance().get_profiles();

  // Points into the local profiles object, so it must not be kept beyond this call. The first
  // entry with a matching id wins.
  const Settings::Main::Print::PrintProfile* entry = nullptr;
  for (const auto& candidate : profiles) {
    if (candidate.id == reference.id) {
      entry = &candidate;
      break;
    }
  }
  // While printing is off, the flags come from the first list entry, not the chosen one. An empty
  // list leaves them as they were.
  const auto apply_first = [&] {
    if (!profiles.empty()) {
      const auto& first = profiles.front();
      apply_print_flags(first.normalize, first.compensate_paper, first.cineon_print_space);
    }
  };

  if (!entry) {
    if (print.enabled) {
      // The flags keep their earlier values on this path.
      reference.is_exist = false;
    } else {
      apply_first();
    }
    return {};
  }
  if (!print.enabled) {
    apply_first();
    return {};
  }
  if (entry->builtin || entry->path.empty()) {
    reference = states::CLutFile{};  // assignment: id_hash becomes the hash of the empty id
    reference.id = entry->id;
  } else {
    reference.set_cache_dir(user.get_print_cache_dir());
    // Only entries in user storage are tied to the container folder; the others get an empty
    // storage folder.
    reference.set_storage_dir(entry->user_storage ? user.get_container_dir() : std::string{});
    reference.set(entry->id, entry->path);
    // Unlike resolve, this tests only for refusal and does not check that the file can be read.
    reference.is_exist = !reference.is_path_refused();
  }
  apply_print_flags(entry->normalize, entry->compensate_paper, entry->cineon_print_space);
  return {};
}

// Replaces the whole space by the stream input's own entry for the same id, so the other fields do
// not come from the stored state. A null stream_input, as store passes, leaves the space alone.
void State::reset_space(const StreamInputPtr& stream_input) {
  if (!stream_input) return;
  input.space = stream_input->get_source_by_index(
      static_cast<std::size_t>(stream_input->get_source_index_by_id(input.space.id)));
}

Error State::update_camera_profile(const std::string& id, const platform::User& user,
                                   const StreamInputPtr& stream_input) {
  auto& reference = input.camera.profile;
  reference.id = id;
  if (input.space.type == MRVT_StreamSpace_Type_Camera) {
    reference.set_cache_dir(user.get_camera_cache_dir());
    reference.set_storage_dir(user.get_container_dir());
    const auto profile = user.get_camera_storage()->get_profile(id, -1);
    if (!profile) return profile.error();
    // Set before resolve, so a refused profile leaves the camera enabled with is_exist false.
    // Compression is switched off below whether or not resolve fails.
    input.camera.enabled = true;
    auto error = resolve(reference, *profile, "Camera");
    film.compression_enabled = false;
    return error;
  }
  reset_space(stream_input);
  return {};
}

Error State::store(std::ostream& stream, const platform::User& user) const {
  try {
    {
      // The archive writes its closing brace in its destructor, so this scope must end before the
      // flush.
      cereal::JSONOutputArchive archive(stream);
      // The method is const and update rewrites references, so the work is done on a copy. Errors
      // returned by update do not stop the saving.
      State copy(*this);
      copy.update(user, nullptr);
      archive(cereal::make_nvp("state", copy));
    }
    stream.flush();
    return {};
  } catch (const std::exception& e) {
    return Error(CommonError::exception, e.what());
  }
}

// The text is bounded before parsing and the parsed values are checked before use. The archive
// reads straight into this object, so after an error its contents may be partly replaced.
Error State::restore(std::istream& stream, const platform::User& user, const StreamInputPtr& stream_input) {
  try {
    {
      auto text = json_text::bounded(stream);
      if (!text) return text.error();
      std::istringstream checked(std::move(*text));
      cereal::JSONInputArchive archive(checked);
      archive(*this);
    }
    states::restored::check_restored(*this);
    // Folders are the user's, never the document's.
    film.profile.set_cache_dir(user.get_film_cache_dir());
    film.profile.set_storage_dir(user.get_container_dir());
    print.print_media.profile.set_cache_dir(user.get_print_cache_dir());
    print.print_media.profile.set_storage_dir(user.get_container_dir());
    input.camera.profile.set_cache_dir(user.get_camera_cache_dir());
    input.camera.profile.set_storage_dir(user.get_container_dir());
    // Must come before update, whose camera step branches on input.space.type.
    reset_space(stream_input);
    return update(user, stream_input);
  } catch (const std::exception& e) {
    return Error(CommonError::exception, e.what());
  }
}

// Drops the user's folders from all three references; restore fills them in again.
void State::clear_caches() {
  for (auto* reference : {&film.profile, &print.print_media.profile, &input.camera.profile}) {
    reference->set_cache_dir({});
    reference->set_storage_dir({});
  }
}

}  // namespace morvanta
