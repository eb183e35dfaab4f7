// Start at log-on in the real registry of the test's wine prefix (HKEY_CURRENT_USER).
#include <windows.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/autostart.h"
#include "platform/paths.h"
#include "platform/win32/run_key_autostart.h"
#include "platform/win32/wide.h"
#include "support/children.h"

namespace parlune::platform {
namespace {

// Both registry paths are read under HKEY_CURRENT_USER.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// RegGetValueW counts size in bytes, so the buffer takes up to 4096 bytes; any failure, including
// a missing value, gives nullopt.
std::optional<std::wstring> run_value(const std::wstring& name) {
  wchar_t buffer[2048];
  DWORD size = sizeof buffer;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

// size comes back as the number of bytes actually stored, so the vector holds just those.
std::optional<std::vector<BYTE>> approval(const std::wstring& name) {
  BYTE buffer[64];
  DWORD size = sizeof buffer;
  if (::RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::vector<BYTE>(buffer, buffer + size);
}

// What the system's start-up settings write when the user switches an entry.
void set_approval(const std::wstring& name, std::vector<BYTE> bytes) {
  HKEY key = nullptr;
  // RegCreateKeyExW opens the key, creating it first when it does not yet exist.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(key, name.c_str(), 0, REG_BINARY, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
  ::RegCloseKey(key);
}

TEST(Win32Autostart, RunEntryWrittenReadSwitchedOffByTheSettingsOnAgainAndRemoved) {
  const std::wstring name = test::unique_name(L"Parlune");
  // The autostart built for this platform writes a Run entry named after the unique test name, so
  // parallel runs do not collide.
  auto autostart = make_system_autostart("com.drovane.talk", {"--autostart"}, win32::to_utf8(name));
  auto exe = current_exe();
  ASSERT_TRUE(exe);

  EXPECT_EQ(autostart->is_enabled().value(), false);
  ASSERT_TRUE(autostart->enable());
  // The program path is wrapped in quotes and the arguments follow after a space.
  EXPECT_EQ(run_value(name), L"\"" + exe->wstring() + L"\" --autostart");
  ASSERT_TRUE(approval(name));
  // Enabling also writes a 12-byte approval value whose first byte is 0x02.
  EXPECT_EQ(approval(name)->size(), 12u);
  EXPECT_EQ(approval(name)->at(0), 0x02);
  EXPECT_EQ(autostart->is_enabled().value(), true);

  // Overwriting the approval value as the settings would makes is_enabled report false; enabling
  // again rewrites the first byte to 0x02.
  set_approval(name, {0x03, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01});
  EXPECT_EQ(autostart->is_enabled().value(), false);
  ASSERT_TRUE(autostart->enable());
  EXPECT_EQ(approval(name)->at(0), 0x02);
  EXPECT_EQ(autostart->is_enabled().value(), true);

  // Disabling removes both the Run value and the approval value; a second disable is an error, not
  // a silent success.
  ASSERT_TRUE(autostart->disable());
  EXPECT_FALSE(run_value(name));
  EXPECT_FALSE(approval(name));
  EXPECT_EQ(autostart->is_enabled().value(), false);
  Status again = autostart->disable();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error_text(), "there is no autostart entry to remove");
}

TEST(Win32Autostart, ApprovalBytesAsTheStartUpSettingsKeepThem) {
  struct Case {
    std::optional<std::vector<BYTE>> bytes;
    bool enabled;
  };
  // Pairs stored approval contents with the state is_enabled must report; a missing or empty value
  // counts as enabled.
  const Case cases[] = {
      {std::nullopt, true},  // never touched by the settings
      {std::vector<BYTE>{}, true},
      {std::vector<BYTE>{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {std::vector<BYTE>{0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {std::vector<BYTE>{0x03, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {std::vector<BYTE>{0x07, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
  };
  for (const Case& c : cases) {
    const std::wstring name = test::unique_name(L"Parlune");
    win32::RunKeyAutostart autostart(win32::to_utf8(name), L"C:\\Parlune.exe", {"--autostart"});
    ASSERT_TRUE(autostart.enable());
    // nullopt means the approval value is deleted, as if the settings never touched it.
    if (c.bytes) {
      set_approval(name, *c.bytes);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str());
    }
    // 99 in the failure message marks the case where no approval value exists.
    EXPECT_EQ(autostart.is_enabled().value(), c.enabled) << (c.bytes ? c.bytes->size() : 99);
    EXPECT_TRUE(autostart.disable());
  }
}

TEST(Win32Autostart, ProgramPathWithSpacesAndHangulIsQuotedWhole) {
  const std::wstring name = test::unique_name(L"Parlune");
  // A path with a space and non-ASCII characters must come back whole inside one pair of quotes.
  const std::wstring program = L"C:\\Program Files\\\uD30C\uB97C\uB8EC\\Parlune.exe";
  win32::RunKeyAutostart autostart(win32::to_utf8(name), program, {"--autostart"});
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(run_value(name), L"\"" + program + L"\" --autostart");
  EXPECT_TRUE(autostart.disable());
}

TEST(Win32Autostart, ArgumentsAreQuotedAsTheProgramReadsThemBack) {
  const std::wstring name = test::unique_name(L"Parlune");
  // An argument with a space is quoted, and an empty argument becomes "" so it is not lost.
  win32::RunKeyAutostart autostart(win32::to_utf8(name), L"C:\\Parlune.exe", {"--autostart", "two words", ""});
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(run_value(name), L"\"C:\\Parlune.exe\" --autostart \"two words\" \"\"");
  EXPECT_TRUE(autostart.disable());
}

TEST(Win32Autostart, ArgumentsNoCommandCanCarryAreRefusedAndNothingIsWritten) {
  const std::wstring name = test::unique_name(L"Parlune");
  // The second argument holds a NUL byte, which a command line cannot carry, so enable fails and
  // neither registry value may exist afterwards.
  win32::RunKeyAutostart autostart(win32::to_utf8(name), L"C:\\Parlune.exe", {"--autostart", std::string("a\0b", 3)});
  EXPECT_FALSE(autostart.enable());
  EXPECT_FALSE(run_value(name));
  EXPECT_FALSE(approval(name));
}

}  // namespace
}  // namespace parlune::platform
