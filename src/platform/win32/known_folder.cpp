#include "platform/win32/known_folder.h"

#include <knownfolders.h>

#include "platform/win32/error_text.h"

namespace parlune::platform::win32 {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* folder = nullptr;
  // No flags and no user token: the calling user's folder.
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &folder);
  // The buffer is the caller's to free, also when the call fails.
  std::filesystem::path path = SUCCEEDED(result) ? std::filesystem::path(folder) : std::filesystem::path();
  ::CoTaskMemFree(folder);
  if (FAILED(result)) return make_error(error_text(static_cast<unsigned long>(result)));
  return path;
}

}  // namespace parlune::platform::win32
