#pragma once
// A known folder of the current user, asked of the shell.

#include <windows.h>
#include <shlobj.h>

#include <filesystem>

#include "base/result.h"

namespace parlune::platform::win32 {

// The folder as it is now (not created when missing), or the system's error.
Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id);

}  // namespace parlune::platform::win32
