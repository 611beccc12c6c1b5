#include "morvanta/platform/Launcher.h"

#include <morvanta/Utils.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace morvanta::platform {

struct Launcher::Impl {
  std::string executable;
  std::vector<std::string> arguments;
  CompletionHandler handler;
};

Launcher::Launcher() : impl_(std::make_unique<Impl>()) {}
Launcher::~Launcher() = default;

Error Launcher::set_executable(const std::string& path) {
  if (auto error = platform::access(path, R_OK)) {
    return Error(CommonError::not_found, "Application has not been found: " + path);
  }
  impl_->executable = path;
  return {};
}

void Launcher::set_arguments(const std::vector<std::string>& arguments) { impl_->arguments = arguments; }

void Launcher::set_completion_handler(CompletionHandler handler) { impl_->handler = std::move(handler); }

Error Launcher::run(bool wait) {
  if (impl_->executable.empty()) return Error(CommonError::not_found, "No application to start");

  std::vector<char*> argv;
  argv.push_back(impl_->executable.data());
  for (auto& argument : impl_->arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The child's environment: ours without any QT_SCALE_FACTOR, then QT_SCALE_FACTOR=1.
  std::string scale = "QT_SCALE_FACTOR=1";
  std::vector<char*> envp;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "QT_SCALE_FACTOR=", 16) != 0) envp.push_back(*entry);
  }
  envp.push_back(scale.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, impl_->executable.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    return Error(CommonError::access_error, "Cannot start " + impl_->executable + ": " + std::strerror(rc));
  }
  if (!wait) return {};

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error(CommonError::access_error, std::string("waitpid failed: ") + std::strerror(errno));
  }
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (impl_->handler) impl_->handler(pid, exit_status);
  if (exit_status != 0) {
    return Error(CommonError::not_supported, "Application exited with status " + std::to_string(exit_status));
  }
  return {};
}

}  // namespace morvanta::platform
