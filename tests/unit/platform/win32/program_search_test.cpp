// The AI tool search as it runs on Windows: stand-in `where.exe` and `powershell.exe`
// first on PATH, real folders and files, the process's own environment.
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include "process_fixture.h"
#include "services/ai_discovery.h"

namespace parlune::platform::win32::test {
namespace {

// Each test gets a bin folder placed first on PATH and fresh folders for APPDATA, LOCALAPPDATA,
// USERPROFILE and ProgramFiles, so the search only sees what the test writes.
class ProgramSearchTest : public ::testing::Test {
 protected:
  // The test child copied as `name`.exe into the stand-in folder, answering `out` with `code`.
  void stand_in(const std::string& name, const std::string& out, int code) {
    // overwrite_existing lets a test replace a program it created earlier.
    fs::copy_file(child_program("process_child"), bin / (name + ".exe"), fs::copy_options::overwrite_existing);
    // The copied child reads the answer and exit code it gives from these files beside it.
    temp.write("bin/" + name + ".out", out);
    temp.write("bin/" + name + ".code", std::to_string(code));
  }
  std::string log_of(const std::string& name) const {
    std::ifstream in(bin / (name + ".log"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder temp;
  // bin is built from temp, and path from bin, so these members must stay in this order.
  fs::path bin = temp.dir("bin");
  std::unique_ptr<ScopedEnv> path = path_first(bin);
  // No known install folder of this machine may answer.
  ScopedEnv appdata{L"APPDATA", (temp.path() / "appdata").wstring()};
  ScopedEnv local{L"LOCALAPPDATA", (temp.path() / "local").wstring()};
  ScopedEnv profile{L"USERPROFILE", (temp.path() / "profile").wstring()};
  ScopedEnv program_files{L"ProgramFiles", (temp.path() / "programs").wstring()};
};

TEST_F(ProgramSearchTest, WhereAnswersWithItsFirstLineThatIsNotBlankTrimmed) {
  // Blank and whitespace-only lines are skipped, the first real line is trimmed, and the second
  // path is ignored.
  stand_in("where", "\r\n \t\r\n  C:\\Tools\\claude.cmd  \r\nC:\\Other\\claude.cmd\r\n", 0);
  // It would also be found on the stored search path; `where.exe` comes first.
  temp.write("stored/claude.exe", "x");
  stand_in("powershell", utf8_path(temp.path() / "stored"), 0);

  EXPECT_EQ(find_ai_cli("claude"), "C:\\Tools\\claude.cmd");
  // where.exe is asked only for claude.cmd because it answered; the empty PowerShell log shows the
  // stored path was never read.
  EXPECT_EQ(log_of("where"), hex_lines({"claude.cmd"}) + "\n");
  EXPECT_EQ(log_of("powershell"), "");
}

TEST_F(ProgramSearchTest, StoredSearchPathIsAskedOfPowerShellWhenWhereFindsNothing) {
  stand_in("where", "", 1);
  const fs::path holder = temp.dir("stored tools");
  temp.write("stored tools/claude.ps1", "x");
  temp.write("stored tools/claude.bat", "x");
  fs::create_directories(temp.path() / "first" / "claude.cmd");  // a folder is no hit
  // The answer mixes quotes, empty and blank entries and a trailing CRLF; only the two real
  // folders are kept, as registry_path_dirs shows.
  stand_in("powershell", " \"" + utf8_path(temp.path() / "first") + "\" ;;\" \";" + utf8_path(holder) + "\r\n", 0);

  // The folder named claude.cmd in first is skipped; in holder, .bat is picked over .ps1.
  EXPECT_EQ(find_ai_cli("claude"), utf8_path(holder / "claude.bat"));
  EXPECT_EQ(log_of("where"),
            hex_lines({"claude.cmd"}) + "\n" + hex_lines({"claude.exe"}) + "\n" + hex_lines({"claude"}) + "\n");
  EXPECT_EQ(log_of("powershell"), hex_lines(stored_search_path_command().args) + "\n");
  EXPECT_EQ(registry_path_dirs(), (std::vector<std::string>{utf8_path(temp.path() / "first"), utf8_path(holder)}));
}

TEST_F(ProgramSearchTest, KnownInstallFoldersComeLastAndNothingIsNone) {
  // where.exe exits 2 after printing a line, and that line must be ignored because of the nonzero
  // code.
  stand_in("where", "C:\\never\\claude.exe\r\n", 2);
  stand_in("powershell", "", 1);
  EXPECT_EQ(find_ai_cli("claude"), std::nullopt);
  EXPECT_TRUE(registry_path_dirs().empty());

  temp.write("profile/scoop/shims/claude.bat", "x");
  temp.write("profile/scoop/shims/claude.ps1", "x");
  // In this known install folder, .ps1 is picked over .bat, the opposite of the stored-path case.
  EXPECT_EQ(find_ai_cli("claude"), utf8_path(temp.path() / "profile" / "scoop" / "shims" / "claude.ps1"));
  EXPECT_EQ(ai_cli_candidates("claude").size(), 48u);
}

TEST(Win32MachineReads, EnvironmentVariablesAsUtf8AndNoneWhenUnusable) {
  ScopedEnv korean(L"PARLUNE_TEST_VALUE", L"C:\\사용자\\d\u00e9j\u00e0");
  EXPECT_EQ(environment_variable("PARLUNE_TEST_VALUE"), "C:\\사용자\\déjà");
  ScopedEnv empty(L"PARLUNE_TEST_EMPTY", L"");
  EXPECT_EQ(environment_variable("PARLUNE_TEST_EMPTY"), "");
  // A lone high surrogate cannot become UTF-8, so the value reads as none, the same as an unset
  // variable.
  ScopedEnv broken(L"PARLUNE_TEST_BROKEN", std::wstring(L"a\xD800z"));
  EXPECT_EQ(environment_variable("PARLUNE_TEST_BROKEN"), std::nullopt);
  EXPECT_EQ(environment_variable("PARLUNE_TEST_NEVER_SET"), std::nullopt);
}

TEST(Win32MachineReads, OnlyAnExistingFileThatIsNoFolderIsAFile) {
  TempFolder temp;
  EXPECT_TRUE(names_file(utf8_path(temp.write("한국어 file.exe", "x"))));
  EXPECT_FALSE(names_file(utf8_path(temp.dir("claude.exe"))));
  EXPECT_FALSE(names_file(utf8_path(temp.path() / "missing.exe")));
  EXPECT_FALSE(names_file(""));
}

}  // namespace
}  // namespace parlune::platform::win32::test
