// Parameter changes and the buttons that start the bundle applications.
#include "morvanta/ofx/Interaction.h"
#include "morvanta/ofx/PresetFile.h"

#include "ProfileCaches.h"

#include <morvanta/Utils.h>
#include <morvanta/gpu/Installation.h>
#include <morvanta/platform/Launcher.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <sstream>

namespace morvanta::ofx {

namespace {

// Folder of the state preset file handed to the LUT generator.
const std::string state_preset_folder = "/tmp/";

constexpr const char* lut_generator_prefix = "LUT Generator: ";
constexpr const char* profile_fetcher_prefix = "Profile fetcher: ";

// Joins prefix, message and path into one text. The path shown is that of the application that was
// to be started, not just the installation folder.
std::string application_error(const char* prefix, const Error& error, const std::string& executable) {
  return std::string(prefix) + error.message() + " \n\n" + "Morvanta installation path: " + executable + " \n\n";
}

}  // namespace

void Interaction::send_error(const std::string& text) { sendMessage(OFX::Message::eMessageError, text, text); }

// Handles the buttons first, then offers the change to the contexts, which pick out their own
// parameters by name. The mutex has to be recursive: a context may call setValue, and a host may
// answer that with another changedParam on the same thread before setValue returns.
void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);

  if (paramName == "exportButton") {
    open_lut_generator();
  } else if (paramName == "allDisableButton") {
    // The contexts are chained here as in update_state: one clears its switches and its part of
    // the state, and the next continues from that result.
    if (args.reason == OFX::eChangeUserEdit) {
      for (const auto& context : contexts_) {
        if (context) render_state_ = context->disable_all(render_state_, args, paramName);
      }
    }
  } else if (paramName == "filmDownloadButton" || paramName == "printDownloadButton" ||
             paramName == "cameraDownloadButton" || paramName == "updateButton") {
    // The fetcher goes first because its completion handler drops the profile caches, and the
    // selectors are refreshed after that. Launch errors are reported inside the call and not
    // returned, so the refresh happens after a failed launch as well.
    open_profile_fetcher();
    for (const auto& context : contexts_) {
      if (context) render_state_ = context->update_selectors(render_state_, args, paramName);
    }
  }

  // Read again on any change, whatever its name, because no branch above deals with the precision
  // parameter.
  render_state_.input.precision_half = get_precision();
  for (const auto& context : contexts_) {
    if (context) render_state_ = context->changed_param(render_state_, args, paramName);
  }
  // The next update_state begins with working_state_. Without this copy it would start from the
  // older state and lose changes that no context reads back from a parameter.
  working_state_ = render_state_;
}

// Writes the current state to a preset file, starts the generator on it and removes the file
// again. changedParam calls this with mutex_ held, so a render thread cannot change render_state_
// while it is being stored.
void Interaction::open_lut_generator() {
  // Exceptions end here as messages, so changedParam still goes on to inform the contexts and to
  // copy the state.
  try {
    const std::string executable = get_installation_path() + "/Contents/apps/LutGenerator";
    platform::Launcher launcher;
    if (Error error = launcher.set_executable(executable)) {
      send_error(application_error(lut_generator_prefix, error, executable));
      return;
    }
    // The user is dereferenced below for storing the state, naming the preset and filling the
    // arguments.
    if (!user_) {
      send_error(application_error(lut_generator_prefix, Error(CommonError::not_found, "user container error"),
                                   executable));
      return;
    }
    // Without its folder no preset can be written, and the generator has nothing to read.
    const std::string folder = state_preset_folder;
    if (Error error = platform::create_directories(folder)) {
      send_error(application_error(lut_generator_prefix, error, executable));
      return;
    }

    std::ostringstream document;
    // Both ways to fail end in one value: a store error is wrapped as it is and no file is
    // created, otherwise preset holds the new path or the creation error. One check then covers
    // both.
    Error stored = render_state_.store(document, *user_);
    const auto preset = stored ? expected<std::string>(make_unexpected(stored))
                               : create_preset_file(folder, user_->get_name(),
                                                    static_cast<std::int64_t>(std::time(nullptr)), document.str());
    if (!preset) {
      send_error(application_error(lut_generator_prefix, preset.error(), executable));
      return;
    }
    const std::string preset_path = *preset;

    launcher.set_arguments({"-c", user_->get_name(), "--title", "Morvanta LUT Generator", "--gpu-lib-path",
                            device::get_lib_path(), "--installation-path", get_installation_path(),
                            "--profile-state-file", preset_path, "--scale-mode-off"});
    // The path is captured by value, so the handler does not depend on this function's locals.
    // After a successful run the removal is asked for twice, here and below, so remove_preset_file
    // has to accept a file that is already gone.
    launcher.set_completion_handler(
        [preset_path](pid_t, int) { remove_preset_file(preset_path); });
    // The preset is deleted right after this call, so run must not return before the generator has
    // finished with the file. The error is kept until after that clean-up and reported last.
    const Error run = launcher.run(true);
    // The handler runs only when the generator ran; the file goes in every case.
    remove_preset_file(preset_path);
    if (run) send_error(application_error(lut_generator_prefix, run, executable));
  } catch (const std::exception& e) {
    const std::string text = std::string(lut_generator_prefix) + e.what();
    send_error(text);
  } catch (...) {
    send_error(std::string(lut_generator_prefix) + "unknown error");
  }
}

void Interaction::open_profile_fetcher() {
  try {
    const std::string executable = get_installation_path() + "/Contents/apps/ProfileFetcher";
    platform::Launcher launcher;
    if (Error error = launcher.set_executable(executable)) {
      send_error(application_error(profile_fetcher_prefix, error, executable));
      return;
    }
    // The container name and its root both come from the user, so without one nothing is started.
    if (!user_) return;

    // The root the user container actually lives in (moved by MORVANTA_USER_ROOT, say).
    std::vector<std::string> arguments = {"--container", user_->get_name(), "--disable-camera", "--root-path",
                                          user_->get_root_dir(), "-i", "--title", title_,
                                          "--scale-mode-off"};
    // Only the presence of the variable counts: set to 0, it still adds the argument.
    if (std::getenv("MORVANTA_TEST_MODE_PROFILES")) arguments.emplace_back("--published-mode");
    // An edition whose tools_ lacks the print_media bit tells the fetcher to leave print media
    // out.
    if (!(tools_ & plugin::tool::print_media)) arguments.emplace_back("--disable-print-media");
    launcher.set_arguments(std::move(arguments));
    // The handler uses this, so it must run while the instance is alive.
    launcher.set_completion_handler([this](pid_t pid, int status) { profile_fetcher_completed(pid, status); });
    if (Error run = launcher.run(true)) send_error(application_error(profile_fetcher_prefix, run, executable));
  } catch (const std::exception& e) {
    send_error(std::string(profile_fetcher_prefix) + e.what());
  } catch (...) {
    send_error(std::string(profile_fetcher_prefix) + "unknown error");
  }
}

// Neither argument is looked at: the caches are dropped whatever exit status the fetcher gave.
void Interaction::profile_fetcher_completed(pid_t, int) { invalidate_profile_caches(); }

}  // namespace morvanta::ofx
