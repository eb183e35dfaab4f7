// The opener hands the target to the handler the user's settings choose: here a handler
// of the test's own, registered for a file type and an address scheme of the test's own.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/win32/wide.h"
#include "support/children.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;

// Registered in the classes root, which a user's own registrations and wine's both reach.
void set_default(const std::wstring& key_path, const std::wstring& value_name, const std::wstring& data) {
  // Creates any missing keys on the path; an empty value name sets the key's default value, and
  // the size counts the closing null in bytes, so "abc" takes (3+1)*2 = 8. An ASSERT here returns
  // only from this helper.
  HKEY key = nullptr;
  ASSERT_EQ(
      ::RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(key, value_name.empty() ? nullptr : value_name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(data.c_str()), DWORD((data.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

class Win32Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries Hangul letters so non-ASCII paths must reach the handler; the record
    // path goes out through PARLUNE_OPEN_RECORD, where open_recorder reads it.
    folder_ = temp_dir() / test::unique_name(L"opener \uD30C\uB97C\uB8EC");
    fs::create_directories(folder_);
    record_ = folder_ / L"record.txt";
    ::SetEnvironmentVariableW(L"PARLUNE_OPEN_RECORD", record_.c_str());
    // The command quotes %1 so a target with blanks or & reaches the recorder as one argument.
    recorder_ = L"\"" + (current_exe()->parent_path() / L"open_recorder.exe").wstring() + L"\" \"%1\"";
  }
  void TearDown() override {
    // Each test fills registered_ before it writes any key, so the keys are deleted even when an
    // assertion ends the test early.
    for (const std::wstring& key : registered_) ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The handler's record, once it has written it whole.
  std::string wait_for_record() {
    while (!fs::exists(record_)) ::Sleep(20);
    // The recorder moves its finished .part file into place, so once record_ exists its content is
    // whole.
    std::ifstream in(record_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<std::wstring> registered_;
  fs::path folder_, record_;
  std::wstring recorder_;
};

TEST_F(Win32Opener, FileGoesWholeToTheHandlerOfItsType) {
  const std::wstring extension = L"." + test::unique_name(L"parlunetest");
  const std::wstring type = L"ParluneTest" + extension;
  registered_ = {extension, type};
  // The extension's default value names the type, whose shell\open\command holds the recorder's
  // command.
  set_default(extension, L"", type);
  set_default(type + L"\\shell\\open\\command", L"", recorder_);
  const fs::path file = folder_ / (L"a & b \uD55C\uAE00" + extension);
  std::ofstream(file) << "x";

  Status opened = make_system_opener()->open(win32::to_utf8(file.wstring()));
  ASSERT_TRUE(opened) << opened.error_text();
  EXPECT_EQ(wait_for_record(), win32::to_utf8(file.wstring()) + "\n");
}

TEST_F(Win32Opener, AddressGoesWholeToTheHandlerOfItsScheme) {
  std::wstring scheme = test::unique_name(L"parlunetest");
  // Underscores from unique_name become hyphens, since URI scheme names allow only letters,
  // digits, plus, hyphen and dot; the URL Protocol value marks the key as a scheme.
  for (wchar_t& c : scheme)
    if (c == L'_') c = L'-';
  registered_ = {scheme};
  set_default(scheme, L"URL Protocol", L"");
  set_default(scheme + L"\\shell\\open\\command", L"", recorder_);
  const std::string address = win32::to_utf8(scheme) + ":room?a=1&b=2|more";

  Status opened = make_system_opener()->open(address);
  ASSERT_TRUE(opened) << opened.error_text();
  EXPECT_EQ(wait_for_record(), address + "\n");
}

TEST_F(Win32Opener, MissingFileIsAnErrorWithTheSystemsText) {
  // Error 2 is file not found; the system's message is kept together with the number.
  Status opened = make_system_opener()->open(win32::to_utf8((folder_ / L"missing.parlunetest").wstring()));
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error_text().ends_with("(os error 2)")) << opened.error_text();
}

TEST_F(Win32Opener, EmptyOrNulTargetsAreRefusedBeforeTheShell) {
  // The second target has an embedded NUL (size 3), which a null-terminated shell string would cut
  // short.
  for (std::string target : {std::string(), std::string("a\0b", 3)}) {
    Status opened = make_system_opener()->open(target);
    EXPECT_FALSE(opened);
  }
}

}  // namespace
}  // namespace parlune::platform
