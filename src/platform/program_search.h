#pragma once
// What a search for an installed program reads of this machine: environment variables,
// whether a path names a file, and other programs run to their end (the Windows search
// asks `where.exe` and PowerShell). All of it blocks the caller, which must not be the
// process runner's own thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/process_runner.h"

namespace parlune::platform {

// The variable's value as UTF-8; none when it is not set or not valid Unicode.
std::optional<std::string> environment_variable(std::string_view name);

// Whether `path` exists and is not a folder, links followed; false when its attributes
// cannot be read.
bool names_file(const std::string& path);

// Runs `command` on `runner` with no time limit and waits for it: its output, or none
// when it could not be started or asking for its end failed.
std::optional<ChildOutput> run_to_end(ProcessRunner& runner, ChildCommand command);

}  // namespace parlune::platform
