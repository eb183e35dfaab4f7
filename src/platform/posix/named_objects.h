#pragma once
// Where the files behind named objects (locks, event sockets) live: a folder only the
// current user can reach, so that nobody else can take, fake or signal them.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/posix/unique_fd.h"

namespace parlune::platform::posix {

// A folder named objects may live in.
struct NamedObjectDir {
  std::filesystem::path path;
  bool in_shared_temp = false;  // this user's folder in the shared temporary folder
};

// Where named objects are looked for, in this order: $XDG_RUNTIME_DIR when it is set,
// then this user's folder in the temporary folder. A later one is tried when an earlier
// one cannot hold the object.
std::vector<NamedObjectDir> named_object_dirs();

// Checks that the folder is private to this user. The one in the shared temporary folder
// is made when `create` is set and it is missing, and is never reached through a link.
Status check_named_object_dir(const NamedObjectDir& dir, bool create);

// A name may hold letters, digits, '_', '-' and '.', and may not begin with '.'.
Status check_object_name(std::string_view name);

// Opens (creating when missing) the lock file at `path`: a regular file of this user,
// never through a symbolic link.
Result<UniqueFd> open_lock_file(const std::filesystem::path& path);

enum class LockOutcome { taken, held_elsewhere, failed };
// Takes the exclusive lock of the file without waiting. The kernel drops it when the last
// descriptor of this open goes away, whatever way the process ends.
LockOutcome try_lock(const UniqueFd& fd);

}  // namespace parlune::platform::posix
