/*
 * Two blocking queries on this machine: an environment variable's value, and whether a path names
 * something other than a folder.
 */
#include "platform/program_search.h"

#include <sys/stat.h>

#include <cstdlib>

namespace parlune::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool names_file(const std::string& path) {
  struct stat info {};
  // Any stat failure, including a missing path, gives false.
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace parlune::platform
