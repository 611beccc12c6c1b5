/*
 * Claims an unused preset file name and fills it, or deletes such a file. The exclusive open tests
 * for the name and takes it in one step, so two callers cannot get the same file. After a failed
 * write or close the file is unlinked before the error goes back.
 */
#include "morvanta/ofx/PresetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvanta::ofx {

namespace {

// Enough for any clock tick: a name taken this often means something is wrong.
constexpr int max_suffix = 1000;

bool write_all(int fd, const std::string& contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

expected<std::string> create_preset_file(const std::string& folder, const std::string& name, std::int64_t seconds,
                                         const std::string& contents) {
  // The folder is joined as given, so it must end in a separator. With "/p/", "a" and 5 the tries
  // are /p/a_5.mvpreset, /p/a_5_1.mvpreset and so on.
  const std::string stem = folder + name + "_" + std::to_string(seconds);
  for (int suffix = 0; suffix <= max_suffix; ++suffix) {
    const std::string path = stem + (suffix == 0 ? "" : "_" + std::to_string(suffix)) + ".mvpreset";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return make_unexpected(
          Error(CommonError::access_error, "Cannot create the preset file " + path + ": " + std::strerror(errno)));
    }
    const bool written = write_all(fd, contents);
    // Saved before close, which may overwrite errno and hide why the write failed.
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      ::unlink(path.c_str());
      return make_unexpected(Error(CommonError::access_error, "Cannot write the preset file " + path + ": " +
                                                                  std::strerror(written ? errno : write_errno)));
    }
    return path;
  }
  return make_unexpected(Error(CommonError::access_error, "No free preset file name for " + stem));
}

void remove_preset_file(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace morvanta::ofx
