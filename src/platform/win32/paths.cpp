/*
 * Win32 answers to the platform path queries: the roaming application-data folder, the temp
 * folder, this executable's path, and the process's own arguments in UTF-8. Calls that fill a
 * buffer are repeated with a larger buffer until the reply fits.
 */
#include "platform/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>

#include "platform/win32/error_text.h"
#include "platform/win32/known_folder.h"
#include "platform/win32/wide.h"

namespace parlune::platform {

namespace fs = std::filesystem;

Result<fs::path> roaming_app_data_dir() { return win32::known_folder(FOLDERID_RoamingAppData); }

fs::path temp_dir() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // If the call fails, a fixed path is returned instead, so temp_dir always yields a path.
    if (length == 0) return fs::path(L"C:\\Windows\\Temp");
    // A reply below the buffer size is the length without the terminator. Otherwise it is the size
    // needed including the terminator, hence the resize to length + 1 below.
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    buffer.resize(length + 1);
  }
}

Result<fs::path> current_exe() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return make_error(win32::last_error_text());
    // A full buffer means the path may have been cut short.
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    // The buffer doubles on each round, 260, 520, 1040 and so on, until the path fits.
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> process_arguments() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // If the system cannot split the line, the caller gets no arguments at all, not even the
  // program's name.
  if (arguments == nullptr) return {};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(win32::to_utf8(arguments[i]));
  ::LocalFree(arguments);
  return out;
}

}  // namespace parlune::platform
