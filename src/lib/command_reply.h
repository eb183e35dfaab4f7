#pragma once
// The JSON text a page receives for a command's value.

#include <string>

#include "framework/command_result.h"

namespace parlune {

// Compact JSON: null, true/false, a string, [nav_type, nav_topic] or null,
// [base64, name, size]. Non-ASCII text is written as UTF-8, not escaped, except in a
// file read's reply, which is ASCII whole. Takes the value whole: a file read's reply
// is made in the buffer of its base64 text, which is left empty.
std::string command_value_json(CommandValue value);

}  // namespace parlune
