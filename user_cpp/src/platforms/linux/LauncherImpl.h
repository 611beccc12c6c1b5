#pragma once
// The Linux side of the launcher: posix_spawn with an argument vector and an environment
// built for the child.
#include <morvanta/platform/Launcher.h>

#include <string>
#include <vector>

namespace morvanta::platform {

class LauncherImpl {
 public:
  struct Outcome {
    Error error;
    pid_t pid = -1;
    int exit_status = -1;
    bool child_ran = false;  // a child was started (and, when waited for, has ended)
  };

  // The current environment without any QT_SCALE_FACTOR entry, then QT_SCALE_FACTOR=1.
  static std::vector<std::string> child_environment();

  Outcome spawn(bool wait) const;

  std::string executable;
  std::vector<std::string> arguments;
  Launcher::CompletionHandler handler;
};

}  // namespace morvanta::platform
