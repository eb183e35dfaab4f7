// The system opener in a real process, with a desktop of the test's own: a handler
// registered for web addresses, mail addresses and text files that records what it gets.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/posix/desktop_entry.h"
#include "platform_fixture.h"
#include "support/subprocess.h"

namespace parlune::test {
namespace {

namespace fs = std::filesystem;

class OpenerTest : public ::testing::Test {
 protected:
  // Writes two files. The first is a desktop entry in the test's own data folder, whose Exec runs
  // the probe in record-argv mode with the target as %u. The second is a mimeapps.list that makes
  // that entry the default for https, mailto and text/plain.
  void SetUp() override {
    fs::path applications = tree.dir("data/applications");
    std::ofstream(applications / "parlune-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
        << "Exec=" << platform::posix::exec_value(probe_path(), {"record-argv"}) << " %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;text/plain;\n";
    std::ofstream(tree.dir("config") / "mimeapps.list") << "[Default Applications]\n"
                                                        << "x-scheme-handler/https=parlune-test-handler.desktop\n"
                                                        << "x-scheme-handler/mailto=parlune-test-handler.desktop\n"
                                                        << "text/plain=parlune-test-handler.desktop\n";
  }

  // Runs the probe in "open" mode. The env map below is laid over the current environment, so the
  // opener finds only the folders set up in SetUp.
  ProcessResult open(const std::string& target) { return run_process({probe_path(), "open", target}, env); }

  // What the handler was started with, past its own mode argument.
  std::string handed_over() {
    // Reads the file and then removes it, so a later call waits for a new write instead of seeing
    // the old one. Each argument is recorded followed by a NUL, so a single argument comes back as
    // target + '\0'.
    EXPECT_TRUE(wait_for_file(recorded));
    std::string argv = read_file(recorded);
    fs::remove(recorded);
    return argv;
  }

  TempTree tree;
  // The probe is told where to record through PARLUNE_PROBE_ARGV in env.
  fs::path recorded = tree.root() / "argv";
  // XDG_CONFIG_DIRS points at a folder of the test's own, so no system-wide default list can take
  // part.
  std::map<std::string, std::string> env = {
      {"HOME", tree.dir("home").string()},
      {"XDG_CONFIG_HOME", (tree.root() / "config").string()},
      {"XDG_DATA_HOME", (tree.root() / "data").string()},
      {"XDG_CONFIG_DIRS", tree.dir("no-config").string()},
      {"XDG_DATA_DIRS", "/usr/share"},
      {"PARLUNE_PROBE_ARGV", recorded.string()},
  };
};

// The first target carries shell syntax ($(), backticks, semicolon, pipe, quotes). It must reach
// the handler unchanged as exactly one argument, and nothing may ever run the touch inside it.
TEST_F(OpenerTest, TargetGoesToTheDefaultHandlerAsOneArgument) {
  const std::vector<std::string> targets = {
      "https://example.com/a?q=$(touch%20pwned);echo%20`id`&x='1'|cat",
      "mailto:someone@example.com",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    ProcessResult result = open(target);
    EXPECT_EQ(result.out, "ok\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(handed_over(), target + '\0');
  }
  // Either file would exist only if a shell had run the embedded touch, whether in the temp tree
  // or the working folder.
  EXPECT_FALSE(fs::exists(tree.root() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(OpenerTest, AbsolutePathOpensTheFile) {
  // The folder name holds a space, so a path that was split on spaces would not match.
  fs::path note = tree.dir("files with space") / "note.txt";
  std::ofstream(note) << "hello\n";
  ProcessResult result = open(note.string());
  EXPECT_EQ(result.out, "ok\n");
  // A local file reaches the handler as its path.
  EXPECT_EQ(handed_over(), note.string() + '\0');
}

TEST_F(OpenerTest, TargetsThatCannotBeOpenedAreErrors) {
  struct Case {
    std::string target;
    std::string out;
  };
  // A relative path and an empty string are rejected as neither URL nor absolute path. An unknown
  // scheme passes that check but finds no handler. All three exit with code 1.
  const std::vector<Case> cases = {
      {"relative/note.txt", "error: not a URL or an absolute path: relative/note.txt\n"},
      {"", "error: not a URL or an absolute path: \n"},
      {"x-parlune-nothing:here", "error: no application is set up to open x-parlune-nothing:here\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ProcessResult result = open(c.target);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_code, 1);
  }
  // handed_over is never called here, so a handler started by any case would leave this file
  // behind.
  EXPECT_FALSE(fs::exists(recorded));
}

}  // namespace
}  // namespace parlune::test
