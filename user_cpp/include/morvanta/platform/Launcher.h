#pragma once
// Starts a bundle application as a separate process and waits for it. No shell is involved:
// the executable receives the argument vector exactly as given, and QT_SCALE_FACTOR=1 is set
// in the child's environment only.
#include <morvanta/Error.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::platform {

class LauncherImpl;

class Launcher {
 public:
  // Called with the child's process id and exit status once the child has ended. A child
  // killed by a signal reports 128 + the signal number.
  using CompletionHandler = std::function<void(pid_t pid, int exit_status)>;

  Launcher();
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Error 602 when the file is not readable; the previous executable is kept then.
  Error set_executable(const std::string& path);
  void set_arguments(std::vector<std::string> arguments);
  void set_completion_handler(CompletionHandler handler);

  // Starts the executable. With `wait` it waits for the child to end, calls the completion
  // handler and answers error 300 for a non-zero exit status. Without `wait` it returns once
  // the child runs; the child is then not observed and the handler is not called.
  // Error 602 without an executable, 605 when the child cannot be started; in both cases
  // the handler is not called.
  Error run(bool wait);

 private:
  std::shared_ptr<LauncherImpl> impl_;
};

}  // namespace morvanta::platform
