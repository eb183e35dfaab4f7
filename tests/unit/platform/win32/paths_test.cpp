// Folders and the program's own path, asked of the real system.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/win32/error_text.h"
#include "platform/win32/wide.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;

// 32768 characters hold the longest value an environment variable can have with its null; a
// missing variable returns 0, giving an empty string.
std::wstring env(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
  return std::wstring(buffer, length);
}

TEST(Win32Paths, RoamingAppDataIsTheUsersRoamingFolder) {
  auto folder = roaming_app_data_dir();
  ASSERT_TRUE(folder) << folder.error_text();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(fs::is_directory(*folder));
  // Not the local (non-roaming) folder, which is a different known folder.
  EXPECT_EQ(*folder, fs::path(env(L"APPDATA")));
  EXPECT_NE(*folder, fs::path(env(L"LOCALAPPDATA")));
}

// Strips closing backslashes but keeps at least three characters, so "C:\Users\" becomes
// "C:\Users" while the root "C:\" stays whole.
std::wstring without_closing_separator(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

TEST(Win32Paths, UserFoldersAreTheKnownFoldersOfTheUser) {
  struct Case {
    UserFolder kind;
    std::wstring expected;  // from the environment; empty: only an existing folder is asked
  };
  const Case cases[] = {
      {UserFolder::home, env(L"USERPROFILE")},
      {UserFolder::config, env(L"APPDATA")},
      {UserFolder::data, env(L"APPDATA")},
      {UserFolder::local_data, env(L"LOCALAPPDATA")},
      {UserFolder::cache, env(L"LOCALAPPDATA")},
      {UserFolder::temp, temp_dir().wstring()},
      {UserFolder::font, env(L"WINDIR") + L"\\Fonts"},
      {UserFolder::desktop, L""},
      {UserFolder::document, L""},
      {UserFolder::public_share, env(L"PUBLIC")},
  };
  for (const Case& c : cases) {
    auto folder = user_folder(c.kind);
    ASSERT_TRUE(folder) << int(c.kind) << ": " << folder.error_text();
    EXPECT_TRUE(folder->is_absolute()) << int(c.kind);
    EXPECT_TRUE(fs::is_directory(*folder)) << int(c.kind);
    // Environment values and known folders may differ by a closing separator, so both sides are
    // trimmed before comparing.
    if (!c.expected.empty()) {
      EXPECT_EQ(without_closing_separator(folder->wstring()), without_closing_separator(c.expected)) << int(c.kind);
    }
  }
  // Each kind of its own: documents are not the desktop, downloads not the pictures.
  EXPECT_NE(*user_folder(UserFolder::document), *user_folder(UserFolder::desktop));
  // download and picture are not in the table, so here they are only told apart.
  EXPECT_NE(*user_folder(UserFolder::download), *user_folder(UserFolder::picture));
  // The runtime kind yields an error rather than a path.
  EXPECT_FALSE(user_folder(UserFolder::runtime));
}

TEST(Win32Paths, TempFolderFollowsTmpWithNonAsciiNames) {
  const fs::path original = temp_dir();
  ASSERT_TRUE(fs::is_directory(original));
  // The name mixes Hangul, a blank and an accented letter, so the wide path must survive the
  // system call.
  const fs::path mine = original / L"임시 폴더 é";
  fs::create_directories(mine);
  const std::wstring saved = env(L"TMP");
  ::SetEnvironmentVariableW(L"TMP", mine.c_str());
  // TMP is restored before the checks, so a failed expectation cannot leave this process's TMP
  // pointing at a folder that is then removed.
  const fs::path seen = temp_dir();
  ::SetEnvironmentVariableW(L"TMP", saved.c_str());
  // The system hands the folder back with a closing separator.
  EXPECT_EQ(seen, mine / L"");
  // fs::remove deletes only the one empty folder made above.
  fs::remove(mine);
}

TEST(Win32Paths, CurrentExeIsThisTestProgram) {
  auto exe = current_exe();
  ASSERT_TRUE(exe) << exe.error_text();
  EXPECT_TRUE(fs::is_regular_file(*exe));
  EXPECT_EQ(exe->filename(), L"unit_win32.exe");
}

TEST(Win32Paths, ProcessArgumentsStartWithTheProgram) {
  const auto arguments = process_arguments();
  ASSERT_FALSE(arguments.empty());
  // Comparing the stem ignores the folder and whether the launch path carried .exe.
  EXPECT_EQ(fs::path(win32::to_wide(arguments[0])).stem(), L"unit_win32");
}

TEST(Win32Text, WideAndUtf8RoundTripAndReplaceInvalidSequences) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"plain", L"plain"},
      {"\xED\x8C\x8C\xEB\xA5\xBC\xEB\xA3\xAC", L"\uD30C\uB97C\uB8EC"},  // 파를룬
      {"\xF0\x9F\x98\x80", L"\U0001F600"},                              // outside the BMP: a surrogate pair
  };
  // Each case is checked both ways, UTF-8 to wide and back.
  for (const Case& c : cases) {
    EXPECT_EQ(win32::to_wide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(win32::to_utf8(c.wide), c.utf8) << c.utf8;
  }
  // The literal is split so b is not read as a further hex digit of \xFF; the lone 0xFF byte
  // becomes U+FFFD.
  EXPECT_EQ(win32::to_wide("a\xFF"
                           "b"),
            L"a\uFFFDb");
  // A lone high surrogate 0xD800 cannot be encoded, so it becomes EF BF BD, the UTF-8 of U+FFFD;
  // the literal is split for the same hex reason.
  EXPECT_EQ(win32::to_utf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
            "a\xEF\xBF\xBD"
            "b");
}

// The message may end with or without a period before the number; the newline system messages
// carry must be gone, and the length check proves some text precedes the number.
TEST(Win32Text, ErrorTextCarriesTheSystemMessageAndTheNumber) {
  const std::string text = win32::error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(text.ends_with(". (os error 2)") || text.ends_with(" (os error 2)")) << text;
  EXPECT_GT(text.size(), std::string(" (os error 2)").size());
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace parlune::platform
