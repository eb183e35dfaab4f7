#pragma once

#include <string_view>

#include "base/result.h"
#include "config/app_context.h"

namespace parlune {

// major.minor.patch[-pre-release][+build], numbers without leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace parlune
