/*
 * Starts an external application. The setters fill a LauncherImpl, and run() has it spawn the
 * child and turns the outcome into an Error. set_executable() has to succeed first, since run()
 * refuses an empty path.
 */
#include "morvanta/platform/Launcher.h"

#include "LauncherImpl.h"

#include <morvanta/Utils.h>

namespace morvanta::platform {

Launcher::Launcher() : impl_(std::make_shared<LauncherImpl>()) {}
Launcher::~Launcher() = default;

Error Launcher::set_executable(const std::string& path) {
  if (path.empty() || platform::access(path, R_OK)) {
    return Error(CommonError::not_found, "Application is not accessible: " + path);
  }
  impl_->executable = path;
  return {};
}

void Launcher::set_arguments(std::vector<std::string> arguments) {
  impl_->arguments = std::move(arguments);
}

void Launcher::set_completion_handler(CompletionHandler handler) {
  impl_->handler = std::move(handler);
}

Error Launcher::run(bool wait) {
  if (impl_->executable.empty()) return Error(CommonError::not_found, "No application to start");

  const LauncherImpl::Outcome outcome = impl_->spawn(wait);
  if (outcome.error) return outcome.error;
  if (!wait) return {};

  // Without wait, run() has already returned and the handler is never called. The call precedes
  // the status check, so a failing child is reported to it too.
  if (outcome.child_ran && impl_->handler) impl_->handler(outcome.pid, outcome.exit_status);
  if (outcome.exit_status != 0) {
    return Error(CommonError::not_supported,
                 "Application exited with status " + std::to_string(outcome.exit_status));
  }
  return {};
}

}  // namespace morvanta::platform
