#pragma once
// UTF-8 <-> UTF-16 for the wide Win32 calls. Neither direction fails: an invalid
// sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace parlune::platform::win32 {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace parlune::platform::win32
