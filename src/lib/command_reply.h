#pragma once
// The JSON text a page receives for a command's value.

#include <string>

#include "lib/command_result.h"

namespace parlune {

// Compact JSON: null, true/false, a string, [nav_type, nav_topic] or null,
// [base64, name, size]. Non-ASCII text is written as UTF-8, not escaped.
std::string command_value_json(const CommandValue& value);

}  // namespace parlune
