/*
 * Builds the argument vector and the environment of a child process, starts it with posix_spawn
 * and, if asked, waits for it to end. The result travels back in an Outcome: an error when
 * spawning or waiting fails, otherwise the pid and, after a wait, the exit status.
 */
#include "LauncherImpl.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace morvanta::platform {

std::vector<std::string> LauncherImpl::child_environment() {
  static constexpr char key[] = "QT_SCALE_FACTOR=";
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    // The key ends in '=' and sizeof also counts the terminating zero, hence the - 1. A variable
    // whose name merely starts with QT_SCALE_FACTOR is kept.
    if (std::strncmp(*entry, key, sizeof key - 1) != 0) environment.emplace_back(*entry);
  }
  environment.emplace_back("QT_SCALE_FACTOR=1");
  return environment;
}

LauncherImpl::Outcome LauncherImpl::spawn(bool wait) const {
  Outcome outcome;

  // posix_spawn takes non-const pointers; keep private copies alive for the call.
  std::vector<std::string> argument_copies;
  argument_copies.reserve(arguments.size() + 1);
  argument_copies.push_back(executable);
  argument_copies.insert(argument_copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argument_copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment = child_environment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (rc != 0) {
    outcome.error = Error(CommonError::access_error,
                          "Cannot start " + executable + ": " + std::strerror(rc));
    return outcome;
  }
  outcome.pid = pid;
  if (!wait) {
    outcome.child_ran = true;
    return outcome;
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal handled by this process can interrupt the wait while the child still runs; only
    // then is it repeated.
    if (errno != EINTR) {
      outcome.error = Error(CommonError::access_error,
                            std::string("Cannot wait for ") + executable + ": " + std::strerror(errno));
      return outcome;
    }
  }
  outcome.child_ran = true;
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention for a child ended by a signal: signal 9 gives 137.
    outcome.exit_status = 128 + WTERMSIG(status);
  }
  return outcome;
}

}  // namespace morvanta::platform
