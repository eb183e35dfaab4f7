#pragma once
// Where the files behind named objects (locks, event sockets) live: a folder only the
// current user can reach, so that nobody else can take, fake or signal them.

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/posix/unique_fd.h"

namespace parlune::platform::posix {

// $XDG_RUNTIME_DIR when it is set and private to this user; otherwise a private folder of
// this user in the temporary folder, made when `create` is set and it is missing.
Result<std::filesystem::path> named_object_dir(bool create);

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
