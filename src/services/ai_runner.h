#pragma once
// Running the AI command-line tool: the prepared command for a tool path, and one
// run under the tool's time limit with its outcome in the AI commands' terms.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/process_runner.h"

namespace parlune {

// The error codes of the AI commands, in the order the steps can produce them.
enum class AiErrorCode {
  bad_engine,
  bad_lang,
  bad_model,
  empty_input,
  too_long,
  bad_task,
  not_found,
  spawn_failed,
  timeout,
  spawn,
  output_too_large,
  cli_error,
  empty,
};

// The code's own text, which is what the page receives.
std::string_view ai_error_text(AiErrorCode code);

// The child for a tool at `path` with the tool's own `args`: a PowerShell script
// (".ps1", whatever its case) runs through `powershell`; anything else is the program
// itself. Each argument reaches the tool as one argument.
platform::ChildCommand ai_cli_command(std::string_view path, std::vector<std::string> args);

// A batch file (".cmd", ".bat") is run by the command interpreter, which reads its
// arguments as script text and cannot carry a line break at all. Such a tool only gets
// arguments that no interpreter character can turn into a different command.
bool is_batch_file(std::string_view path);
bool batch_file_can_take(std::string_view argument);

inline constexpr std::chrono::milliseconds kAiTimeLimit{std::chrono::seconds(60)};
inline constexpr std::chrono::milliseconds kAiPollInterval{150};
// Bytes kept of each of the tool's streams; far more than any answer needs.
inline constexpr std::size_t kAiOutputCap = 16 * 1024 * 1024;

// The tool could not be started; `detail` is the system's display text.
struct AiStartFailure {
  std::string detail;
};

// How one run of the tool went: it ended (with any exit code), it could not start,
// or the wait failed with "timeout" or "spawn".
using AiRunOutcome = std::variant<platform::ChildOutput, AiStartFailure, AiErrorCode>;
using AiRunDone = std::function<void(AiRunOutcome)>;

// Starts `command` and waits for it without holding a thread: ended with "timeout"
// once still running at `limit`, "output_too_large" once it wrote more than
// `kAiOutputCap` to one stream, "spawn" when asking whether it ended failed. Ending the
// tool ends everything it started. `done` is called exactly once, possibly before this
// returns.
void wait_with_timeout(platform::ProcessRunner& runner, platform::ChildCommand command, std::chrono::milliseconds limit,
                       AiRunDone done);

}  // namespace parlune
