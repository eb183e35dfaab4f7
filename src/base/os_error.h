#pragma once

#include <string>

namespace parlune {

// The display text of an operating-system error: "<system message> (os error N)".
std::string os_error_text(int error_number);

}  // namespace parlune
