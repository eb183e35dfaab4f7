#pragma once

#include <string>

namespace parlune::platform::win32 {

// The display text of a Win32 error code: "<system message> (os error N)".
std::string error_text(unsigned long code);
// The same for GetLastError() as it is now.
std::string last_error_text();

}  // namespace parlune::platform::win32
