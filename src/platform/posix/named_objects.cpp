/*
 * Finds and checks the folders that hold the files behind named objects, checks object names, and
 * opens and locks lock files. A folder passes only when it is a directory owned by the effective
 * user with no group or other access. A lock file passes only when the opened descriptor is a
 * regular file of that user. Locking never waits, and a held lock is told apart from a failure.
 */
#include "platform/posix/named_objects.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/os_error.h"
#include "platform/paths.h"

namespace parlune::platform::posix {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxNameLength = 64;

bool is_private_dir(const struct stat& st) {
  // The low six permission bits must be clear: mode 0700 passes, while 0750 or 0755 fails.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

Error not_private(const fs::path& dir) {
  return make_error("the folder " + dir.string() + " is not private to the current user");
}

}  // namespace

std::vector<NamedObjectDir> named_object_dirs() {
  std::vector<NamedObjectDir> dirs;
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') dirs.push_back({fs::path(runtime), false});
  // With effective uid 1000 and TMPDIR unset, this is /tmp/parlune-1000.
  dirs.push_back({temp_dir() / ("parlune-" + std::to_string(::geteuid())), true});
  return dirs;
}

Status check_named_object_dir(const NamedObjectDir& dir, bool create) {
  struct stat st {};
  if (!dir.in_shared_temp) {
    // stat follows links here, so a runtime folder reached through a link is judged by its target.
    if (::stat(dir.path.c_str(), &st) != 0) return make_error(dir.path.string() + ": " + os_error_text(errno));
    if (!is_private_dir(st)) return not_private(dir.path);
    return {};
  }
  // An existing entry is not an error here; the lstat below decides whether it can be used.
  if (create && ::mkdir(dir.path.c_str(), 0700) != 0 && errno != EEXIST)
    return make_error(dir.path.string() + ": " + os_error_text(errno));
  // Not followed: a link or a folder someone else made there is refused, never used.
  if (::lstat(dir.path.c_str(), &st) != 0) return make_error(dir.path.string() + ": " + os_error_text(errno));
  if (!is_private_dir(st)) return not_private(dir.path);
  return {};
}

Status check_object_name(std::string_view name) {
  // With only these characters and no leading dot, a name holds no '/' and cannot be "." or "..",
  // so it stays one entry in the folder. For example, "a.b" passes, while ".x" and "a/b" fail.
  bool valid = !name.empty() && name.size() <= kMaxNameLength && name.front() != '.';
  for (char c : name) {
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    valid = valid && allowed;
  }
  if (!valid) return make_error("invalid name for a named object: \"" + std::string(name) + "\"");
  return {};
}

Result<UniqueFd> open_lock_file(const fs::path& path) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO; the file type is checked
    // after opening.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return make_error(path.string() + ": " + os_error_text(errno));
  UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return make_error(path.string() + ": " + os_error_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return make_error("the lock file " + path.string() + " is not a file of the current user");
  }
  return owned;
}

LockOutcome try_lock(const UniqueFd& fd) {
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return LockOutcome::taken;
  return errno == EWOULDBLOCK ? LockOutcome::held_elsewhere : LockOutcome::failed;
}

}  // namespace parlune::platform::posix
