#pragma once
// read_file_base64 with a size limit of the caller's choosing, so that tests can show
// on small files how the limit holds; the command itself allows 300 MiB.

#include <cstdint>
#include <string>

#include "framework/command_result.h"

namespace parlune {

CommandResult read_file_base64(std::string path, std::uint64_t limit);

}  // namespace parlune
