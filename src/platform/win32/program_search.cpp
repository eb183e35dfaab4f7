#include "platform/program_search.h"

#include <windows.h>

#include <climits>

#include "platform/win32/owned_handle.h"
#include "platform/win32/wide.h"

namespace parlune::platform {

namespace {

// `wide` as UTF-8; none when it holds a lone surrogate.
std::optional<std::string> exact_utf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, text.data(), needed, nullptr, nullptr);
  return text;
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = win32::to_wide(name);
  ::SetLastError(ERROR_SUCCESS);
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // Set but empty reads as 0 too, with no error.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;  // changed under us; treat as unusable
  value.resize(length);
  return exact_utf8(value);
}

bool names_file(const std::string& path) {
  // Opening follows links, where GetFileAttributesW would describe the link itself.
  win32::OwnedHandle file(::CreateFileW(win32::to_wide(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(file.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace parlune::platform
