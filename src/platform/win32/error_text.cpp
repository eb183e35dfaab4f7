/*
 * Turns a Win32 error code into display text taken from the system's message table, trimmed and
 * tagged with the number.
 */
#include "platform/win32/error_text.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace parlune::platform::win32 {

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // `buffer`. If the call fails, length is 0 and the message comes out empty.
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  ::LocalFree(buffer);
  // The system's messages end with a line break (and often a full stop before it).
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  // This is reached when the code has no system message. Otherwise the full stop stays, since only
  // line breaks and blanks are trimmed.
  if (message.empty()) message = L"Unknown error";
  return to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() { return error_text(::GetLastError()); }

}  // namespace parlune::platform::win32
