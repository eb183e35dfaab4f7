/*
 * Checks three steps of running the AI tool. First, a found path becomes a ChildCommand, and
 * PowerShell scripts are routed through powershell. Second, batch files are recognised and limited
 * to arguments that their interpreter cannot reinterpret. Third, wait_with_timeout maps each
 * runner result to an AiRunOutcome. ScriptedRunner stands in for real processes, so each call's
 * command and limits can be inspected and nothing starts.
 */
#include "services/ai_runner.h"

#include <gtest/gtest.h>

#include <optional>

#include "ai_fake_runner.h"

namespace parlune {
namespace {

using platform::ChildCommand;
using platform::ChildFailure;
using platform::ChildFailureKind;
using Args = std::vector<std::string>;

// An ending of .ps1 in any letter case sends the script to powershell with these flags and -File.
// The script path follows unchanged, and the caller's arguments come last.
TEST(AiRunner, PowerShellScriptsRunThroughPowerShellWhateverTheirCase) {
  const Args through = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File"};
  for (const char* path : {"C:\\Tools\\claude.ps1", "C:\\Tools\\CLAUDE.PS1", "D:\\x\\Claude.Ps1", "/u/파를룬.pS1"}) {
    Args expected = through;
    expected.push_back(path);  // keeps its own case
    expected.push_back("--version");
    EXPECT_EQ(ai_cli_command(path, {"--version"}), (ChildCommand{"powershell", expected})) << path;
  }
  // Only an exact .ps1 suffix counts. A trailing blank, a missing dot, a bare "ps1", an empty path
  // or .ps1 before another extension leave the path as the program, with the arguments untouched.
  for (const char* path : {"C:\\claude.ps1 ", "C:\\claudeps1", "ps1", ".ps", "", "/usr/bin/claude", "x.ps1.exe"})
    EXPECT_EQ(ai_cli_command(path, {"-p", "a b"}), (ChildCommand{path, {"-p", "a b"}})) << path;
}

// .cmd and .bat are matched by suffix regardless of letter case.
TEST(AiRunner, BatchFilesOnlyTakeArgumentsTheInterpreterCannotReinterpret) {
  for (const char* path : {"C:\\npm\\claude.cmd", "C:\\npm\\CLAUDE.CMD", "D:\\x\\Claude.Cmd", "x.Bat"})
    EXPECT_TRUE(is_batch_file(path)) << path;
  for (const char* path : {"claude.exe", "claude.cmd ", "claude", "cmd", "claude.ps1"})
    EXPECT_FALSE(is_batch_file(path)) << path;
  // Plain flags, an empty string, spaces and non-ASCII text are accepted.
  for (const char* arg : {"--version", "-p", "--model", "opus", "", "plain words 한국어 👋"})
    EXPECT_TRUE(batch_file_can_take(arg)) << arg;
  // Each of these holds a character that refuses the argument: a line break, carriage return, %,
  // !, a double quote, &, |, >, <, ^, parentheses, a backtick or a tab.
  for (const char* arg : {"two\nlines", "cr\r", "%PATH%", "!x!", "say \"hi\"", "a & calc", "a | b", "a > f", "a < f",
                          "^", "(x)", "`x`", "tab\there"})
    EXPECT_FALSE(batch_file_can_take(arg)) << arg;

  // A multi-line prompt never reaches a batch file: the start is refused, nothing runs.
  test::ScriptedRunner runner;
  std::optional<AiRunOutcome> outcome;
  // The refusal comes through the completion, before wait_with_timeout returns, as an
  // AiStartFailure, and the runner records no call.
  wait_with_timeout(runner, ai_cli_command("C:\\npm\\claude.cmd", {"-p", "line one\nline two"}), kAiTimeLimit,
                    [&](AiRunOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<AiStartFailure>(*outcome));
  EXPECT_TRUE(runner.calls.empty());
}

TEST(AiRunner, WaitOutcomesMapToTheCommandsTerms) {
  test::ScriptedRunner runner;
  // Five queued results, one per wait; each wait consumes the front one.
  runner.then(test::ended(3, "out", "err"));
  runner.then(ChildFailure{ChildFailureKind::start, "No such file or directory (os error 2)"});
  runner.then(ChildFailure{ChildFailureKind::timeout, ""});
  runner.then(ChildFailure{ChildFailureKind::status, "Interrupted (os error 4)"});
  runner.then(ChildFailure{ChildFailureKind::output, ""});
  std::vector<AiRunOutcome> outcomes;
  for (int i = 0; i < 5; ++i)
    wait_with_timeout(runner, ChildCommand{"/bin/tool", {}}, std::chrono::milliseconds(700),
                      [&](AiRunOutcome o) { outcomes.push_back(std::move(o)); });
  ASSERT_EQ(outcomes.size(), 5u);
  const auto& output = std::get<platform::ChildOutput>(outcomes[0]);
  EXPECT_EQ(output.exit_code, 3u);
  EXPECT_EQ(output.out, "out");
  EXPECT_EQ(output.err, "err");
  // A start failure keeps the system text as its detail instead of becoming an error code.
  EXPECT_EQ(std::get<AiStartFailure>(outcomes[1]).detail, "No such file or directory (os error 2)");
  EXPECT_EQ(ai_error_text(std::get<AiErrorCode>(outcomes[2])), "timeout");
  // A status failure maps to "spawn", which is distinct from the "spawn_failed" text.
  EXPECT_EQ(ai_error_text(std::get<AiErrorCode>(outcomes[3])), "spawn");
  EXPECT_EQ(ai_error_text(std::get<AiErrorCode>(outcomes[4])), "output_too_large");
  // The time limit is passed through as given, while the poll interval is fixed at 150 ms and
  // output is capped at 16 MiB, which is 16,777,216 bytes.
  EXPECT_EQ(runner.calls[0].limits.limit, std::chrono::milliseconds(700));
  EXPECT_EQ(runner.calls[0].limits.poll, std::chrono::milliseconds(150));
  EXPECT_EQ(runner.calls[0].limits.max_output, std::optional<std::size_t>(16 * 1024 * 1024));
}

TEST(AiRunner, ErrorTextsAreTheClosedSet) {
  const char* texts[] = {"bad_engine",       "bad_lang",  "bad_model",    "empty_input", "too_long",
                         "bad_task",         "not_found", "spawn_failed", "timeout",     "spawn",
                         "output_too_large", "cli_error", "empty"};
  // Assumes the codes run contiguously from zero with empty last, so that index i selects
  // texts[i].
  for (int i = 0; i <= static_cast<int>(AiErrorCode::empty); ++i)
    EXPECT_EQ(ai_error_text(static_cast<AiErrorCode>(i)), texts[i]);
}

}  // namespace
}  // namespace parlune
