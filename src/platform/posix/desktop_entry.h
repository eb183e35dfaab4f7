#pragma once
// The autostart entry as a desktop entry file, read and written with GLib's key-file
// reader and writer; only the Exec value's quoting is the program's own.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace parlune::platform::posix {

// The Exec value that starts `program` with `arguments` exactly, whatever bytes they hold:
// arguments quoted where they need it and '%' doubled. The key file escapes it in turn.
std::string exec_value(std::string_view program, const std::vector<std::string>& arguments);

// The entry's file content: an application started at log-on as `exec`, named `name`.
std::string autostart_entry(const std::string& name, const std::string& exec);

// Whether an entry with this content starts at log-on: not hidden and not switched off.
// Content that is no key file starts nowhere.
bool entry_switched_on(std::string_view content);

}  // namespace parlune::platform::posix
