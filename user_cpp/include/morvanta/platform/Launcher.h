#pragma once
// Starts a bundle application as a separate process, without a shell: the executable gets
// the argument vector as given, and QT_SCALE_FACTOR=1 in its own environment only.
#include <morvanta/Error.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::platform {

class Launcher {
 public:
  using CompletionHandler = std::function<void(pid_t pid, int exit_status)>;

  Launcher();
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Error 602 when the file is not readable.
  Error set_executable(const std::string& path);
  void set_arguments(const std::vector<std::string>& arguments);
  void set_completion_handler(CompletionHandler handler);

  // Starts the application. With wait, waits for it to end and calls the completion handler
  // with its exit status; error 300 when that status is not 0. Error 605 when it cannot start.
  Error run(bool wait);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvanta::platform
