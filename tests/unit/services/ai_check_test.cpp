/*
 * Tests run_ai_cli_check with a scripted runner and a find function the test controls, so no real
 * program is searched for or started. Check wires both into AiTools, counts searches and turns the
 * single reply into "value:" or "error:" text. The cases then compare that text and the one runner
 * call that was recorded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "ai_fake_runner.h"
#include "services/ai_tools.h"

namespace parlune {
namespace {

using platform::ChildCommand;
using platform::ChildFailure;
using platform::ChildFailureKind;
using platform::ChildResult;
using test::ended;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Check {
  std::shared_ptr<test::ScriptedRunner> runner = std::make_shared<test::ScriptedRunner>();
  std::optional<std::string> found;
  int searches = 0;

  std::string call(std::string engine) {
    AiTools tools{.runner = runner};
    tools.find = [this](std::string_view) {
      ++searches;
      return found;
    };
    // With no stored folders and 48 candidates, the not-found text counts 0 PATH places and 48
    // known ones.
    tools.searched_dirs = [] { return std::vector<std::string>{}; };  // as when PowerShell fails
    tools.candidates = [](std::string_view) { return std::vector<std::string>(48, "x"); };
    int replies = 0;
    std::string text;
    run_ai_cli_check(tools, std::move(engine), [&](CommandResult result) {
      ++replies;
      text = result ? "value:" + std::get<std::string>(*result) : "error:" + result.error_text();
    });
    // The reply is checked as soon as the call returns, so with this runner it must already have
    // come, and only once.
    EXPECT_EQ(replies, 1);
    return text;
  }
};

TEST(AiCliCheck, WrongEngineStartsNothingAndMissingToolCountsThePlacesSearched) {
  // Engine names match exactly: a different case, a trailing space, an empty name or an unknown
  // name is refused before any search or start.
  for (const char* engine : {"Claude", "claude ", "", "gpt"}) {
    Check check;
    check.found = "/bin/claude";
    EXPECT_EQ(check.call(engine), "error:bad_engine") << engine;
    EXPECT_EQ(check.searches, 0);
    EXPECT_TRUE(check.runner->calls.empty());
  }
  Check check;
  EXPECT_EQ(check.call("claude"), "error:미설치 또는 경로 못찾음 (PATH 0곳, 알려진 위치 48곳 확인)");
  EXPECT_TRUE(check.runner->calls.empty());
}

// On Linux nothing is stored apart from PATH, so the text counts the PATH folders searched.
TEST(AiCliCheck, MissingToolOnLinuxCountsTheAbsolutePathFolders) {
  const char* saved = std::getenv("PATH");
  const std::string before = saved ? saved : "";
  ::setenv("PATH", "/nowhere/a:relative/b::/nowhere/c:/nowhere/d", 1);
  AiTools tools{.runner = std::make_shared<test::ScriptedRunner>()};
  tools.find = [](std::string_view) { return std::optional<std::string>(); };
  tools.candidates = [](std::string_view) { return std::vector<std::string>(8, "x"); };
  std::string text;
  run_ai_cli_check(tools, "claude", [&](CommandResult result) { text = result.error_text(); });
  // PATH is restored before the assertion, so a failing check cannot leave it changed for other
  // tests.
  if (saved) ::setenv("PATH", before.c_str(), 1);
  else ::unsetenv("PATH");
  EXPECT_EQ(text, "미설치 또는 경로 못찾음 (PATH 3곳, 알려진 위치 8곳 확인)");
}

TEST(AiCliCheck, OutcomesOfTheVersionRun) {
  // Both texts are longer than the 70-character cut; the Korean case shows that the cut counts
  // characters, not bytes.
  const std::string hundred = repeat("e", 100);
  const std::string korean = repeat("오", 80);
  const struct {
    const char* name;
    ChildResult child;
    std::string expected;
  } cases[] = {
      {"version", ended(0, "  2.1.0 (Claude Code)\r\n", "warning"), "value:2.1.0 (Claude Code)"},
      {"version on stderr only", ended(0, " \n", "2.1.0"), "value:ok"},
      {"long message on stderr", ended(1, "out", "\n" + hundred + "\n"), "error:실행 실패: " + hundred.substr(0, 70)},
      {"Korean message", ended(2, "", korean), "error:실행 실패: " + repeat("오", 70)},
      {"message on stdout", ended(1, " 설정 오류\xFF ", "\r\n"), "error:실행 실패: 설정 오류\xEF\xBF\xBD"},
      {"silent failure", ended(7, "", ""), "error:실행 실패: "},
      {"cannot start", ChildFailure{ChildFailureKind::start, "Permission denied (os error 13)"},
       "error:실행 불가: Permission denied (os error 13) (/opt/claude)"},
      {"limit", ChildFailure{ChildFailureKind::timeout, ""}, "error:timeout (/opt/claude)"},
      {"status", ChildFailure{ChildFailureKind::status, "x"}, "error:spawn (/opt/claude)"},
      {"output cap", ChildFailure{ChildFailureKind::output, ""}, "error:output_too_large (/opt/claude)"},
  };
  // stdout is trimmed and becomes the value; a failure message is taken from stderr when that has
  // text, otherwise from stdout; runner failures name their kind together with the found path.
  for (const auto& c : cases) {
    Check check;
    check.found = "/opt/claude";
    check.runner->then(c.child);
    EXPECT_EQ(check.call("claude"), c.expected) << c.name;
    ASSERT_EQ(check.runner->calls.size(), 1u);
    // Each case starts the found path with --version alone, under kAiTimeLimit.
    EXPECT_EQ(check.runner->calls[0].command, (ChildCommand{"/opt/claude", {"--version"}}));
    EXPECT_EQ(check.runner->calls[0].limits.limit, kAiTimeLimit);
  }
}

TEST(AiCliCheck, PowerShellScriptToolGetsTheVersionAfterItsPath) {
  Check check;
  // The mixed-case .PS1 extension still goes through powershell -File, so extension matching
  // ignores case.
  check.found = "C:\\Users\\U\\AppData\\Roaming\\npm\\Claude.PS1";
  check.runner->then(ended(0, "1.0"));
  EXPECT_EQ(check.call("claude"), "value:1.0");
  EXPECT_EQ(check.runner->calls.at(0).command,
            (ChildCommand{"powershell",
                          {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                           "C:\\Users\\U\\AppData\\Roaming\\npm\\Claude.PS1", "--version"}}));
}

}  // namespace
}  // namespace parlune
