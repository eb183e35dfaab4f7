#pragma once
// Text put into a script for a page goes in as a string literal, never pasted raw.

#include <string>
#include <string_view>

namespace parlune {

// `text` in double quotes: the quotation mark and the backslash escaped, U+0008,
// U+0009, U+000A, U+000C and U+000D as \b \t \n \f \r, every other character below
// U+0020 as \u00 with two lower-case hex digits, everything else as it is.
std::string json_string_literal(std::string_view text);

}  // namespace parlune
