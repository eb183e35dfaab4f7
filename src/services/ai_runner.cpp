/*
 * Maps error codes to the text a page receives, builds the child command for a tool path, and runs
 * it once through the process runner under a time limit, a poll interval and an output cap.
 * wait_with_timeout screens the arguments when the program is a batch file, then turns the
 * runner's result into an AiRunOutcome passed to `done`.
 */
#include "services/ai_runner.h"

#include <utility>

#include "base/utf8.h"

namespace parlune {

std::string_view ai_error_text(AiErrorCode code) {
  switch (code) {
    case AiErrorCode::bad_engine: return "bad_engine";
    case AiErrorCode::bad_lang: return "bad_lang";
    case AiErrorCode::bad_model: return "bad_model";
    case AiErrorCode::empty_input: return "empty_input";
    case AiErrorCode::too_long: return "too_long";
    case AiErrorCode::bad_task: return "bad_task";
    case AiErrorCode::not_found: return "not_found";
    case AiErrorCode::spawn_failed: return "spawn_failed";
    case AiErrorCode::timeout: return "timeout";
    case AiErrorCode::spawn: return "spawn";
    case AiErrorCode::output_too_large: return "output_too_large";
    case AiErrorCode::cli_error: return "cli_error";
    case AiErrorCode::empty: return "empty";
  }
  // Reached only for a value outside the enumerators, which then reports as spawn.
  return "spawn";
}

platform::ChildCommand ai_cli_command(std::string_view path, std::vector<std::string> args) {
  platform::ChildCommand command;
  // The suffix test uses a lower-cased copy, so "RUN.PS1" also goes through powershell; the script
  // path becomes the -File value and the tool's arguments follow it.
  if (utf8::to_lower(path).ends_with(".ps1")) {
    command.program = "powershell";
    command.args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", std::string(path)};
  } else {
    command.program = std::string(path);
  }
  for (std::string& arg : args) command.args.push_back(std::move(arg));
  return command;
}

bool is_batch_file(std::string_view path) {
  const std::string lower = utf8::to_lower(path);
  return lower.ends_with(".cmd") || lower.ends_with(".bat");
}

bool batch_file_can_take(std::string_view argument) {
  for (const char c : argument) {
    // Rejects any byte below 0x20, DEL, and each listed character, so "a b" passes but "50%"
    // fails; bytes of multibyte UTF-8 characters pass.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;  // line breaks and other controls
    if (std::string_view("\"%!^&|<>()`").find(c) != std::string_view::npos) return false;
  }
  return true;
}

void wait_with_timeout(platform::ProcessRunner& runner, platform::ChildCommand command, std::chrono::milliseconds limit,
                       AiRunDone done) {
  // The screen runs before anything starts, so a refused argument ends in AiStartFailure with no
  // child created, and `done` is called before this returns.
  if (is_batch_file(command.program)) {
    for (const std::string& arg : command.args) {
      if (!batch_file_can_take(arg)) return done(AiStartFailure{"a batch file cannot take this argument unchanged"});
    }
  }
  runner.run(std::move(command),
             platform::ChildLimits{.limit = limit, .poll = kAiPollInterval, .max_output = kAiOutputCap},
             [done = std::move(done)](platform::ChildResult result) {
               // A child that ended, with any exit code, hands its output through unchanged;
               // otherwise the failure kind picks the outcome.
               if (auto* output = std::get_if<platform::ChildOutput>(&result)) return done(std::move(*output));
               auto& failure = std::get<platform::ChildFailure>(result);
               switch (failure.kind) {
                 case platform::ChildFailureKind::start: return done(AiStartFailure{std::move(failure.detail)});
                 case platform::ChildFailureKind::timeout: return done(AiErrorCode::timeout);
                 case platform::ChildFailureKind::status: return done(AiErrorCode::spawn);
                 case platform::ChildFailureKind::output: return done(AiErrorCode::output_too_large);
               }
               // Covers a failure kind outside the four handled, so `done` is still called once.
               done(AiErrorCode::spawn);
             });
}

}  // namespace parlune
