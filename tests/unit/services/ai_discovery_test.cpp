/*
 * Checks how the command-line AI tool is located on Windows and on Linux. The Windows tests drive
 * windows_find_ai_cli through FakeWindows, whose search() returns callbacks that answer from
 * scripted maps and record every program run and every file test. That lets a test assert the
 * result and also the order of the probes: the where.exe queries, then the stored search path read
 * through powershell, then fixed folders built from environment variables. The Linux tests work on
 * real files under a per-process temporary folder. They check PATH order, the skipping of entries
 * that cannot run, and the fixed install folders.
 */
#include "services/ai_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace parlune {
namespace {

namespace fs = std::filesystem;
using platform::ChildCommand;
using platform::ChildOutput;
using Paths = std::vector<std::string>;

// A Windows machine made of scripted program runs, environment and files.
struct FakeWindows {
  // Keyed by the single argument passed to where.exe. A query with no entry makes run return
  // nullopt, which the finder handles like a program that could not start.
  std::map<std::string, std::optional<ChildOutput>> where;  // by query; missing: could not start
  // The answer to the stored search path command; left empty, that run also reads as a failed
  // start.
  std::optional<ChildOutput> powershell;
  std::map<std::string, std::string> env;
  std::set<std::string> files;
  std::vector<std::string> ran;     // "where.exe QUERY" or "powershell"
  std::vector<std::string> tested;  // file tests, in order

  // The callbacks capture this, so the FakeWindows must outlive the returned WindowsSearch.
  // Records accumulate across calls, so a second find() appends to ran and tested rather than
  // replacing them.
  WindowsSearch search() {
    return WindowsSearch{
        .run = [this](const ChildCommand& command) -> std::optional<ChildOutput> {
          // Only a command equal to stored_search_path_command() counts as the powershell read.
          // Every other command must be a one-argument where.exe call; the EXPECTs fail the test
          // on anything else but still let the call return.
          if (command == stored_search_path_command()) {
            ran.push_back("powershell");
            return powershell;
          }
          EXPECT_EQ(command.program, "where.exe");
          EXPECT_EQ(command.args.size(), 1u);
          ran.push_back("where.exe " + command.args.at(0));
          const auto found = where.find(command.args.at(0));
          return found == where.end() ? std::nullopt : found->second;
        },
        .env = [this](std::string_view name) -> std::optional<std::string> {
          const auto found = env.find(std::string(name));
          if (found == env.end()) return std::nullopt;
          return found->second;
        },
        .is_file =
            [this](const std::string& path) {
              // Recorded before answering, so tests also see the paths that were tested and not
              // found, in order.
              tested.push_back(path);
              return files.count(path) > 0;
            },
    };
  }
  std::optional<std::string> find() { return windows_find_ai_cli("claude", search()); }
};

// The three queries in the order the finder issues them when each one yields nothing: .cmd, then
// .exe, then the bare name.
const Paths kWhereQueries = {"where.exe claude.cmd", "where.exe claude.exe", "where.exe claude"};

TEST(AiDiscoveryWindows, WhereAnswersFirstAndItsFirstNonBlankLineWins) {
  FakeWindows w;
  // Blank and whitespace-only lines before the path are skipped, spaces and the CRLF around the
  // chosen line are trimmed, and the second path is never used.
  w.where["claude.cmd"] = ChildOutput{0,
                                      "\r\n  \r\n  C:\\Users\\민수\\AppData\\Roaming\\npm\\claude.cmd \r\n"
                                      "C:\\Other\\claude.cmd\r\n",
                                      ""};
  // A stored folder with a matching file, which would also succeed, shows that a where.exe answer
  // ends the search before powershell runs.
  w.powershell = ChildOutput{0, "C:\\Tools", ""};
  w.files = {"C:\\Tools\\claude.exe"};
  EXPECT_EQ(w.find(), "C:\\Users\\민수\\AppData\\Roaming\\npm\\claude.cmd");  // not tested for existence
  EXPECT_EQ(w.ran, Paths{"where.exe claude.cmd"});
  EXPECT_TRUE(w.tested.empty());
}

TEST(AiDiscoveryWindows, WhereQueriesThatGiveNothingPassToTheNext) {
  FakeWindows w;
  w.where["claude.cmd"] = ChildOutput{1, "C:\\ignored\\claude.cmd\n", ""};  // non-zero exit
  // Every line here counts as blank, so this query also gives nothing and the bare-name query
  // follows.
  w.where["claude.exe"] = ChildOutput{0, "\r\n \r\n\xC2\xA0\n", ""};        // blank lines only
  w.where["claude"] = ChildOutput{0, "D:\\bin\\claude\xFF\n", ""};
  // The byte that is not valid UTF-8 comes back replaced, so the returned path is always valid
  // UTF-8.
  EXPECT_EQ(w.find(), "D:\\bin\\claude\xEF\xBF\xBD");
  EXPECT_EQ(w.ran, kWhereQueries);
}

TEST(AiDiscoveryWindows, StoredSearchPathIsParsedAndSearchedInItsOrder) {
  // Empty entries, spaces around an entry, surrounding quotes (even doubled ones) and the trailing
  // CRLF all go. A repeated folder is kept in its place, so order is preserved and duplicates are
  // not removed.
  EXPECT_EQ(parse_stored_search_path("C:\\A;;  \"C:\\Program Files\\B\"  ;\" \" \";\"\"C:\\C\"\";C:\\A\r\n;"),
            (Paths{"C:\\A", "C:\\Program Files\\B", "C:\\C", "C:\\A"}));
  // Every entry is empty once spaces, line ends and quotes are removed, so no folder is left.
  EXPECT_EQ(parse_stored_search_path(";;\" \";\"\";  ;\r\n;\"\"\""), Paths{});
  // Variable references such as %SystemRoot% are kept as written, not expanded.
  EXPECT_EQ(parse_stored_search_path("%SystemRoot%\\system32;C:\\\xFF"),
            (Paths{"%SystemRoot%\\system32", "C:\\\xEF\xBF\xBD"}));

  // The where map is empty, so all three queries fail to start and the stored path is read next.
  FakeWindows w;  // where.exe cannot start at all
  w.powershell = ChildOutput{0, "\"C:\\Empty\";;C:\\Both\\;C:\\Scripts", ""};
  w.files = {"C:\\Both\\claude.exe", "C:\\Both\\claude.cmd", "C:\\Scripts\\claude.bat", "C:\\Scripts\\claude.ps1"};
  // C:\Both holds both .exe and .cmd, and .cmd wins because it is tested first within a folder.
  EXPECT_EQ(w.find(), "C:\\Both\\claude.cmd");
  // Within each stored folder the order is cmd, exe, bat, ps1. The search moves to the next folder
  // only after all four miss, and it stops at the first hit.
  EXPECT_EQ(w.tested, (Paths{"C:\\Empty\\claude.cmd", "C:\\Empty\\claude.exe", "C:\\Empty\\claude.bat",
                             "C:\\Empty\\claude.ps1", "C:\\Both\\claude.cmd"}));
  Paths expected_runs = kWhereQueries;
  expected_runs.push_back("powershell");
  EXPECT_EQ(w.ran, expected_runs);

  w.files.erase("C:\\Both\\claude.cmd");
  w.files.erase("C:\\Both\\claude.exe");
  // With C:\Both emptied, C:\Scripts holds .bat and .ps1, and .bat wins because in stored folders
  // it is tested before .ps1.
  EXPECT_EQ(w.find(), "C:\\Scripts\\claude.bat");
}

TEST(AiDiscoveryWindows, KnownFoldersComeLastAndPreferScriptsOverBatchFiles) {
  FakeWindows w;
  // A non-zero exit discards the output, so the stored path contributes no folders even though it
  // names one.
  w.powershell = ChildOutput{1, "C:\\Tools", ""};  // a failing read gives no folders
  w.env = {{"LOCALAPPDATA", "C:\\L"}};
  w.files = {"C:\\L\\pnpm\\claude.bat", "C:\\L\\pnpm\\claude.ps1"};
  // In the known folders .ps1 is tested before .bat, the reverse of the order used for stored
  // folders.
  EXPECT_EQ(w.find(), "C:\\L\\pnpm\\claude.ps1");
  // APPDATA is unset, so its npm folder is left out and the first candidate comes from
  // LOCALAPPDATA.
  EXPECT_EQ(w.tested.front(), "C:\\L\\Programs\\claude\\claude.cmd");
  // Called with the same run callback, this also appends another "powershell" to ran.
  EXPECT_EQ(windows_registry_path_dirs(w.search().run), Paths{});

  w.files.clear();
  w.tested.clear();
  EXPECT_EQ(w.find(), std::nullopt);
  // With only LOCALAPPDATA set there are four folders (Programs\claude, claude\bin, Yarn\bin,
  // pnpm), each tested with four suffixes: 4 × 4 = 16.
  EXPECT_EQ(w.tested.size(), 16u);
}

TEST(AiDiscoveryWindows, CandidatesFollowTheTableForUsableVariables) {
  FakeWindows w;
  w.env = {{"APPDATA", "C:\\U\\AppData\\Roaming"},
           {"LOCALAPPDATA", "C:\\U\\AppData\\Local\\"},
           {"USERPROFILE", "C:\\U"},
           {"ProgramFiles", "C:\\Program Files"}};
  const Paths all = windows_ai_cli_candidates("claude", w.search().env);
  // 12 folders × 4 suffixes = 48.
  ASSERT_EQ(all.size(), 48u);
  Paths folders;
  for (std::size_t i = 0; i < all.size(); i += 4) {
    // Strips "\claude.cmd" (11 characters) from the first path of each group of four to recover
    // the folder it was built on.
    const std::string folder = all[i].substr(0, all[i].size() - std::string("\\claude.cmd").size());
    folders.push_back(folder);
    EXPECT_EQ(
        (Paths{all[i], all[i + 1], all[i + 2], all[i + 3]}),
        (Paths{folder + "\\claude.cmd", folder + "\\claude.exe", folder + "\\claude.ps1", folder + "\\claude.bat"}));
  }
  // The order is APPDATA's npm, four LOCALAPPDATA folders, six USERPROFILE folders and
  // ProgramFiles\nodejs. USERPROFILE's AppData\Roaming\npm repeats the first folder and is kept as
  // a duplicate.
  EXPECT_EQ(folders,
            (Paths{"C:\\U\\AppData\\Roaming\\npm", "C:\\U\\AppData\\Local\\Programs\\claude",
                   "C:\\U\\AppData\\Local\\claude\\bin", "C:\\U\\AppData\\Local\\Yarn\\bin",
                   "C:\\U\\AppData\\Local\\pnpm", "C:\\U\\.local\\bin", "C:\\U\\.claude\\local", "C:\\U\\.claude\\bin",
                   "C:\\U\\bin", "C:\\U\\scoop\\shims", "C:\\U\\AppData\\Roaming\\npm", "C:\\Program Files\\nodejs"}));

  w.env.erase("USERPROFILE");
  // Dropping USERPROFILE removes its six folders: (12 − 6) × 4 = 24.
  EXPECT_EQ(windows_ai_cli_candidates("claude", w.search().env).size(), 24u);
  w.env.clear();
  // With no variables set there are no candidates at all; no folder is hard-coded on Windows.
  EXPECT_EQ(windows_ai_cli_candidates("claude", w.search().env), Paths{});
  // No separator is added when the folder already ends in one, whether that is a backslash or a
  // slash.
  EXPECT_EQ(windows_join("C:\\", "claude.cmd"), "C:\\claude.cmd");
  EXPECT_EQ(windows_join("C:/x/", "claude.cmd"), "C:/x/claude.cmd");
}

// --- Linux, on real files ---

class AiDiscoveryLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process id, and removed first so that files left by an earlier run under the same
    // id cannot satisfy a search.
    root_ = fs::temp_directory_path() / ("ai-discovery-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string dir(const std::string& name) {
    fs::create_directories(root_ / name);
    return (root_ / name).string();
  }
  std::string file(const std::string& name, bool executable) {
    const fs::path path = root_ / name;
    fs::create_directories(path.parent_path());
    // The content does not matter; the mode alone, 0755 or 0644, decides whether executable_file
    // accepts the file.
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path.string();
  }
  // The env map is captured by reference for the duration of the call. The real executable_file
  // check is passed in, so the file modes and links on disk decide each probe.
  std::optional<std::string> find(std::map<std::string, std::string> env) {
    return linux_find_ai_cli(
        "claude",
        [&](std::string_view name) -> std::optional<std::string> {
          const auto found = env.find(std::string(name));
          if (found == env.end()) return std::nullopt;
          return found->second;
        },
        executable_file);
  }

  fs::path root_;
};

TEST_F(AiDiscoveryLinux, PathIsSearchedInOrderSkippingWhatCannotRun) {
  dir("a/claude");          // a folder of that name
  file("b/claude", false);  // not executable
  const std::string hit = file("c/claude", true);
  file("d/claude", true);
  fs::create_symlink(root_ / "nowhere", dir("e") + "/claude");  // a broken link
  // A relative entry, an empty entry, a folder named claude, a non-executable file and a broken
  // link all come before c, and none of them is returned. Between c and d, c wins by PATH order.
  const std::string path =
      "relative/bin::" + dir("a") + ":" + dir("b") + ":" + (root_ / "e").string() + ":" + dir("c") + ":" + dir("d");
  EXPECT_EQ(find({{"PATH", path}}), hit);
  // Entries with a trailing slash still give a path with a single slash, equal to hit.
  EXPECT_EQ(find({{"PATH", dir("a") + "/:" + dir("c") + "/"}}), hit);
}

TEST_F(AiDiscoveryLinux, InstallFoldersFollowPathAndLinksAreFollowed) {
  const std::string home = dir("home");
  const std::string real = file("elsewhere/claude-1.0", true);
  fs::create_directories(root_ / "home/.claude/local");
  fs::create_symlink(real, root_ / "home/.claude/local/claude");
  file("home/bin/claude", true);
  // PATH holds only an empty folder, so the install folders are searched. The link in
  // .claude/local is returned as the link path, not its target, and it beats home/bin because it
  // comes first.
  EXPECT_EQ(find({{"PATH", dir("empty")}, {"HOME", home}}), home + "/.claude/local/claude");

  const auto env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home;
    return std::nullopt;
  };
  // The HOME-based folders come in this order, and /usr/local/bin/claude is always last.
  EXPECT_EQ(linux_ai_cli_candidates("claude", env),
            (Paths{home + "/.local/bin/claude", home + "/.claude/local/claude", home + "/.claude/bin/claude",
                   home + "/.npm-global/bin/claude", home + "/.yarn/bin/claude", home + "/.local/share/pnpm/claude",
                   home + "/bin/claude", "/usr/local/bin/claude"}));
  // Without HOME only the fixed system folder remains.
  EXPECT_EQ(linux_ai_cli_candidates("claude", [](std::string_view) { return std::nullopt; }),
            Paths{"/usr/local/bin/claude"});
  // Expected to give no folders when run here.
  EXPECT_EQ(registry_path_dirs(), Paths{});
}

}  // namespace
}  // namespace parlune
