/*
 * Tells where things are for the current process on POSIX: the home and config folders, the
 * temporary folder, the running executable and the process's arguments. Environment values count
 * only when they are absolute. The home folder falls back to the user database, and the executable
 * and arguments are read from /proc/self.
 */
#include "platform/paths.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>

#include "base/os_error.h"
#include "platform/posix/unique_fd.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;

// An environment value that names an absolute path; relative values are ignored, as the
// base-directory rules ask.
std::optional<fs::path> absolute_env_path(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

Result<fs::path> home_dir() {
  if (auto home = absolute_env_path("HOME")) return *home;
  // sysconf returns -1 when the size is indeterminate, and 16384 bytes is used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
  // A found entry is used even if an error code is also set; without an entry, the error code is
  // reported before the plain message.
  if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') return fs::path(found->pw_dir);
  if (error != 0) return make_error(os_error_text(error));
  return make_error("the current user has no home folder");
}

}  // namespace

Result<fs::path> roaming_app_data_dir() {
  if (auto config = absolute_env_path("XDG_CONFIG_HOME")) return *config;
  auto home = home_dir();
  if (!home) return home.error();
  return *home / ".config";
}

fs::path temp_dir() {
  if (auto tmp = absolute_env_path("TMPDIR")) return *tmp;
  return "/tmp";
}

Result<fs::path> current_exe() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return make_error(os_error_text(errno));
    // readlink adds no NUL and cuts a long target silently, so a length equal to the buffer size
    // may be cut. In that case the buffer doubles (256, 512, ...) and the read is repeated.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> process_arguments() {
  posix::UniqueFd fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  // Each argument ends with a NUL byte; an empty argument is an empty piece.
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < bytes.size()) {
    // For the bytes "a\0\0b\0" this gives "a", "" and "b"; a last piece with no NUL is still
    // taken.
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace parlune::platform
