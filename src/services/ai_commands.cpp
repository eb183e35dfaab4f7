// The AI text commands: checks, the search for the tool, one run of it, its answer.

#include <utility>
#include <variant>

#include "base/utf8.h"
#include "services/ai_tools.h"
#include "services/commands.h"

namespace parlune {

namespace {

CommandResult failure(AiErrorCode code) { return make_error(std::string(ai_error_text(code))); }

// The tool's answer from a run: its trimmed standard output when it ended well.
CommandResult answer_of(AiRunOutcome outcome) {
  // Unlike the check, a start failure drops its detail and becomes spawn_failed.
  if (std::holds_alternative<AiStartFailure>(outcome)) return failure(AiErrorCode::spawn_failed);
  if (const auto* code = std::get_if<AiErrorCode>(&outcome)) return failure(*code);
  const auto& output = std::get<platform::ChildOutput>(outcome);
  // A non-zero exit is cli_error whatever the tool printed.
  if (output.exit_code != 0) return failure(AiErrorCode::cli_error);
  const std::string text = utf8::decode_lossy(output.out);
  const std::string_view answer = utf8::trim_white_space(text);
  // Output of only white space counts as the empty failure.
  if (answer.empty()) return failure(AiErrorCode::empty);
  return CommandValue{std::string(answer)};
}

}  // namespace

void run_ai_tool(const AiTools& tools, platform::ChildCommand command, AiRunDone done) {
  // Without a runner, done is called at once with a start failure.
  if (!tools.runner) return done(AiStartFailure{"no process runner"});
  // The run is bounded by tools.limit; its outcome goes to done.
  wait_with_timeout(*tools.runner, std::move(command), tools.limit, std::move(done));
}

void run_ai_request(const AiTools& tools, AiRequest request, Completion done) {
  auto args = ai_tool_args(request);
  // The arguments are checked before the tool is searched for, so an invalid request fails without
  // a search.
  if (const auto* code = std::get_if<AiErrorCode>(&args)) return done(failure(*code));
  const auto path = tools.find(kAiEngine);
  if (!path) return done(failure(AiErrorCode::not_found));
  // The error alternative was handled above, so std::get on the argument list cannot throw.
  run_ai_tool(tools, ai_cli_command(*path, std::get<std::vector<std::string>>(std::move(args))),
              [done = std::move(done)](AiRunOutcome outcome) { done(answer_of(std::move(outcome))); });
}

void ai_task(const platform::Services& services, std::string task, std::string engine, std::string text,
             std::string target, std::optional<std::string> model, Completion done) {
  run_ai_request(AiTools{.runner = services.processes},
                 AiRequest{std::move(task), std::move(engine), std::move(text), std::move(target), std::move(model)},
                 std::move(done));
}

void ai_translate(const platform::Services& services, std::string engine, std::string text, std::string target,
                  std::optional<std::string> model, Completion done) {
  // The same request as ai_task with no task, so the tool arguments are built from the engine,
  // text, target and model alone.
  run_ai_request(AiTools{.runner = services.processes},
                 AiRequest{std::nullopt, std::move(engine), std::move(text), std::move(target), std::move(model)},
                 std::move(done));
}

}  // namespace parlune
