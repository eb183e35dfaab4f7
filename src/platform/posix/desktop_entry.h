#pragma once
// The pieces of the desktop entry format that the autostart entry needs.

#include <string>
#include <string_view>
#include <vector>

namespace parlune::platform::posix {

// A value of type string: backslash, newline, tab and carriage return escaped, and a
// leading space kept.
std::string escape_entry_value(std::string_view value);

// The Exec value that starts `program` with `arguments` exactly, whatever bytes they hold:
// arguments quoted where they need it, '%' doubled, then escaped as a string value.
std::string exec_value(std::string_view program, const std::vector<std::string>& arguments);

// Whether an entry with this content starts at log-on: not hidden and not switched off.
bool entry_switched_on(std::string_view content);

}  // namespace parlune::platform::posix
