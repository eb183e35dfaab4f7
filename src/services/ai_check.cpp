// The AI tool check: is the tool found, does it run, and which version does it report.

#include <utility>
#include <variant>

#include "base/utf8.h"
#include "services/ai_tools.h"
#include "services/commands.h"

namespace parlune {

namespace {

// How much of a failing tool's message the check passes on, in characters.
constexpr std::size_t kMessageCut = 70;

// Turns one run's outcome into the check's result; every failure message ends with the tool's
// path.
CommandResult check_answer(AiRunOutcome outcome, const std::string& path) {
  if (const auto* start = std::get_if<AiStartFailure>(&outcome))
    return make_error("실행 불가: " + start->detail + " (" + path + ")");
  if (const auto* code = std::get_if<AiErrorCode>(&outcome))
    return make_error(std::string(ai_error_text(*code)) + " (" + path + ")");
  // Only ChildOutput remains after the two checks above, so std::get cannot throw here.
  const auto& output = std::get<platform::ChildOutput>(outcome);
  const std::string out_text = utf8::decode_lossy(output.out);
  const std::string_view out = utf8::trim_white_space(out_text);
  if (output.exit_code != 0) {
    const std::string err_text = utf8::decode_lossy(output.err);
    const std::string_view err = utf8::trim_white_space(err_text);
    // On a non-zero exit the trimmed error output is preferred, with standard output as a
    // fallback, cut to 70 scalars so no multi-byte character is split.
    return make_error("실행 실패: " + std::string(utf8::first_scalars(err.empty() ? out : err, kMessageCut)));
  }
  // On success the trimmed output (the reported version) is the answer, or "ok" when it is empty.
  return CommandValue{out.empty() ? std::string("ok") : std::string(out)};
}

}  // namespace

void run_ai_cli_check(const AiTools& tools, std::string engine, Completion done) {
  if (engine != kAiEngine) return done(make_error(std::string(ai_error_text(AiErrorCode::bad_engine))));
  auto path = tools.find(kAiEngine);
  if (!path) {
    // The message counts the PATH directories searched and the known candidate locations tried.
    return done(make_error("미설치 또는 경로 못찾음 (PATH " + std::to_string(tools.searched_dirs().size()) +
                           "곳, 알려진 위치 " + std::to_string(tools.candidates(kAiEngine).size()) + "곳 확인)"));
  }
  // Runs the tool with --version; the path is copied into the callback so it stays valid when the
  // run completes.
  run_ai_tool(
      tools, ai_cli_command(*path, {"--version"}),
      [done = std::move(done), path = *path](AiRunOutcome outcome) { done(check_answer(std::move(outcome), path)); });
}

void ai_cli_check(const platform::Services& services, std::string engine, Completion done) {
  run_ai_cli_check(AiTools{.runner = services.processes}, std::move(engine), std::move(done));
}

}  // namespace parlune
