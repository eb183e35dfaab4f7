// Batch-file tools run through cmd.exe, which reads its command line as script text:
// no argument may make it run anything else.
#include <gtest/gtest.h>

#include "platform/process_runner.h"
#include "platform/win32/command_line.h"
#include "process_fixture.h"

namespace parlune::platform::win32::test {
namespace {

using namespace std::chrono_literals;

// Members are built in declaration order, so temp must stay above ran, which reads temp.path();
// each test gets a fresh folder, mark path and system runner.
class BatchFileTest : public ::testing::Test {
 protected:
  // A batch tool that leaves a mark, then hands its arguments to the test child,
  // as the tools installed by package managers do.
  fs::path tool(const std::string& name) const {
    // The script writes the mark file first, so its existence proves the script ran, then passes
    // %* to process_child in args mode, which prints each argument as hex; lines end in CRLF for
    // cmd.
    return temp.write(name, "@echo off\r\necho ran> \"" + utf8_path(ran) + "\"\r\n\"" +
                                utf8_path(child_program("process_child")) + "\" args %*\r\n");
  }

  TempFolder temp;
  fs::path ran = temp.path() / "ran";
  std::shared_ptr<ProcessRunner> runner = make_system_process_runner();
};

TEST_F(BatchFileTest, HostileArgumentsReachTheToolUnchangedAndRunNothingElse) {
  const fs::path pwned = temp.path() / "pwned";
  const std::string pwned_text = utf8_path(pwned);
  // Each entry holds cmd operators, escapes or expansion text; if cmd read any as script, an echo
  // would create the pwned file, and the hex comparison proves every argument, the empty one
  // included, arrives byte for byte.
  const std::vector<std::string> args = {
      "& echo pwned> " + pwned_text,
      "x&echo>" + pwned_text,
      "x|echo>" + pwned_text,
      "| echo pwned> " + pwned_text,
      "a && echo pwned> " + pwned_text + " || b",
      "> " + pwned_text,
      "< " + pwned_text,
      "^& echo pwned> " + pwned_text,
      ") & echo pwned> " + pwned_text + " & (",
      "!PATH! ^^ ^",
      "comma,semi;equals=",
      "two words",
      "",
      "C:\\folder with blank\\",
      "한국어 'quoted'",
  };
  // Both extensions, one in capitals, take the batch path; the mark is removed after each run so
  // the second script must leave its own.
  for (const char* name : {"tool.cmd", "TOOL.BAT"}) {
    const ChildOutput output = output_of(run_child(*runner, ChildCommand{utf8_path(tool(name)), args}));
    EXPECT_EQ(output.exit_code, 0u) << name;
    EXPECT_EQ(output.out, hex_lines(args)) << name;
    EXPECT_TRUE(fs::exists(ran)) << name;
    fs::remove(ran);
  }
  EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(BatchFileTest, ArgumentsCmdWouldChangeAreRefusedAndTheToolNeverStarts) {
  const fs::path script = tool("tool.cmd");
  // Percent signs, quotes and line breaks are refused as a start failure; the mark never appearing
  // shows cmd never ran, even when the script's own path holds a percent sign.
  for (const std::string& bad : {std::string("%PATH%"), std::string("100%"), std::string("say \"hi\" & dir"),
                                 std::string("line\nbreak"), std::string("cr\rhere")}) {
    const ChildFailure failure = failure_of(run_child(*runner, ChildCommand{utf8_path(script), {"fine", bad}}));
    EXPECT_EQ(failure.kind, ChildFailureKind::start) << bad;
    EXPECT_EQ(failure.detail, "a batch file cannot be given an argument with %, a quote or a line break unchanged");
  }
  const fs::path odd = tool("100%done.cmd");
  EXPECT_EQ(failure_of(run_child(*runner, ChildCommand{utf8_path(odd), {}})).kind, ChildFailureKind::start);
  EXPECT_FALSE(fs::exists(ran));
}

TEST(CommandLineTest, BatchScriptsAreKnownByTheirExtensionInAnyCase) {
  for (const char* path : {"C:\\npm\\claude.cmd", "C:\\npm\\CLAUDE.CMD", "x.Bat", "a.b.cMd"})
    EXPECT_TRUE(is_batch_script(path)) << path;
  // Only a final .cmd or .bat counts: a later extension, a trailing blank or a bare name without a
  // dot does not.
  for (const char* path : {"claude.exe", "claude.cmd.exe", "cmd", "claude.cmd ", "bat", ""})
    EXPECT_FALSE(is_batch_script(path)) << path;
}

}  // namespace
}  // namespace parlune::platform::win32::test
