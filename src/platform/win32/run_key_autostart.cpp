/*
 * Registers the program to start at log-on by writing its command line into a value of the current
 * user's Run key, and keeps the matching StartupApproved value in step. Only the registry under
 * HKEY_CURRENT_USER holds state: nothing is cached, so every call reads or writes the keys afresh.
 * enable writes the Run value and then an approval marked on. is_enabled checks that the Run value
 * exists and then reads the approval's first byte. disable deletes the Run value and then its
 * approval. make_system_autostart builds one for the running executable.
 */
#include "platform/win32/run_key_autostart.h"

#include <windows.h>

#include <array>

#include "platform/paths.h"
#include "platform/win32/command_line.h"
#include "platform/win32/error_text.h"
#include "platform/win32/wide.h"

namespace parlune::platform {
namespace win32 {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The start-up settings keep, per Run value, a binary value whose first byte is even
// while the entry may start and odd once the user has switched it off.
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Twelve bytes: the first is 2 and aggregate initialisation zero-fills the rest; 2 is even, so
// switched_off reads it as on.
constexpr std::array<BYTE, 12> kApprovedOn = {0x02};

constexpr const char* kNoEntryText = "there is no autostart entry to remove";

// Creates the key when it is missing, asking only for the right to set values, and closes it
// before reporting, so no handle leaks on either path.
Status set_value(const wchar_t* key_path, const std::wstring& name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return make_error(error_text(static_cast<unsigned long>(status)));
  status = ::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return make_error(error_text(static_cast<unsigned long>(status)));
  return {};
}

// Whether the start-up settings have switched the entry off; no approval value means
// they have never been asked, and the entry starts.
bool switched_off(const std::wstring& name) {
  DWORD size = 0;
  // The first call passes no buffer and only learns the size; the second reads into a buffer of
  // that size.
  LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr, nullptr, &size);
  // Any failure counts as not switched off, so an unreadable approval leaves the entry starting.
  if (status != ERROR_SUCCESS || size == 0) return false;
  std::vector<BYTE> bytes(size);
  status =
      ::RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr, bytes.data(), &size);
  // Only the low bit of the first byte counts: 0x03 reads as off, 0x02 as on.
  return status == ERROR_SUCCESS && size > 0 && (bytes[0] & 1) != 0;
}

}  // namespace

// The name is converted to UTF-16 once and reused by every registry call.
RunKeyAutostart::RunKeyAutostart(std::string value_name, std::filesystem::path executable,
                                 std::vector<std::string> arguments)
    : value_name_(to_wide(value_name)), executable_(std::move(executable)), arguments_(std::move(arguments)) {}

Result<std::wstring> RunKeyAutostart::command() const {
  // Empty when make_system_autostart could not find the current executable.
  if (executable_.empty()) return make_error("the program's own path is unknown");
  // Quoted as the program's own start-up reads its command line back.
  auto command = program_command_line(to_utf8(executable_.wstring()), arguments_);
  if (!command) return command.error();
  return to_wide(*command);
}

Result<bool> RunKeyAutostart::is_enabled() {
  // With no data or size buffer, this only tests that a string value exists. RRF_NOEXPAND lets
  // REG_EXPAND_SZ pass unexpanded, and a value of another type gives an error rather than false.
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str(),
                                        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, nullptr);
  // A missing Run value means off, whatever the approval says.
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return make_error(error_text(static_cast<unsigned long>(status)));
  return !switched_off(value_name_);
}

Status RunKeyAutostart::enable() {
  if (value_name_.empty()) return make_error("the autostart entry has no name");
  auto text = command();
  if (!text) return text.error();
  // The byte count includes the terminating null: a 10-character command takes 22 bytes.
  const DWORD size = static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t));
  // The Run value goes first; if writing it fails, the approval is left untouched.
  if (auto written = set_value(kRunKey, value_name_, REG_SZ, text->c_str(), size); !written) return written;
  // Overwriting the approval clears any earlier switch-off made in the start-up settings.
  return set_value(kApprovedKey, value_name_, REG_BINARY, kApprovedOn.data(), kApprovedOn.size());
}

Status RunKeyAutostart::disable() {
  if (value_name_.empty()) return make_error("the autostart entry has no name");
  const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str());
  // Reported as its own error so a caller can tell "nothing to remove" from a registry failure.
  if (status == ERROR_FILE_NOT_FOUND) return make_error(kNoEntryText);
  if (status != ERROR_SUCCESS) return make_error(error_text(static_cast<unsigned long>(status)));
  // A leftover approval is harmless (enable writes it again), so its removal may fail.
  (void)::RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, value_name_.c_str());
  return {};
}

}  // namespace win32

std::shared_ptr<Autostart> make_system_autostart(std::string identifier, std::vector<std::string> args,
                                                 std::string app_name) {
  auto executable = current_exe();
  std::filesystem::path program = executable ? *executable : std::filesystem::path();
  // The name falls back from app_name to the executable's stem ("C:\Apps\tool.exe" gives "tool")
  // and then to identifier; an unknown executable has an empty stem.
  if (app_name.empty()) app_name = win32::to_utf8(program.stem().wstring());
  if (app_name.empty()) app_name = identifier;
  return std::make_shared<win32::RunKeyAutostart>(std::move(app_name), std::move(program), std::move(args));
}

}  // namespace parlune::platform
