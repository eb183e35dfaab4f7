#pragma once
// Folders and files the shell asks the system for.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace parlune::platform {

// The per-user roaming application data folder (not joined with the identifier).
Result<std::filesystem::path> roaming_app_data_dir();
std::filesystem::path temp_dir();
Result<std::filesystem::path> current_exe();

// Every argument the process was started with, its program path first, as raw bytes.
// Empty when the system cannot tell.
std::vector<std::string> process_arguments();

}  // namespace parlune::platform
