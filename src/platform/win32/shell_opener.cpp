// Opens through the shell's default handler for the address's scheme or the file's type:
// ShellExecuteW starts that handler itself, with no command interpreter in between.
#include <windows.h>
#include <shellapi.h>

#include "platform/opener.h"
#include "platform/win32/error_text.h"
#include "platform/win32/wide.h"

namespace parlune::platform {
namespace {

class ShellOpener final : public Opener {
 public:
  Status open(const std::string& target) override {
    if (target.empty() || target.find('\0') != std::string::npos)
      return make_error("not a URL or an absolute path: " + target);
    const std::wstring wide = win32::to_wide(target);
    ::SetLastError(ERROR_SUCCESS);
    const auto outcome =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (outcome > 32) return {};
    // Values up to 32 are error codes; the system's last error is the more precise one.
    const DWORD error = ::GetLastError();
    if (outcome == SE_ERR_NOASSOC || error == ERROR_NO_ASSOCIATION)
      return make_error("no application is set up to open " + target);
    return make_error(win32::error_text(error != ERROR_SUCCESS ? error : static_cast<DWORD>(outcome)));
  }
};

}  // namespace

std::shared_ptr<Opener> make_system_opener() { return std::make_shared<ShellOpener>(); }

}  // namespace parlune::platform
