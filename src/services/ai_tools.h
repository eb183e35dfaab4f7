#pragma once
// What the AI commands reach outside themselves: the search for the tool, the process
// runner and the time limit. The commands build the real set; tests swap pieces.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command_result.h"
#include "platform/process_runner.h"
#include "services/ai_discovery.h"
#include "services/ai_runner.h"
#include "services/ai_text.h"

namespace parlune {

struct AiTools {
  std::shared_ptr<platform::ProcessRunner> runner;
  std::function<std::optional<std::string>(std::string_view tool)> find = find_ai_cli;
  std::function<std::vector<std::string>()> searched_dirs = searched_path_dirs;
  std::function<std::vector<std::string>(std::string_view tool)> candidates = ai_cli_candidates;
  std::chrono::milliseconds limit = kAiTimeLimit;
};

// Starts `command` on the tools' runner under their limit (see `wait_with_timeout`).
void run_ai_tool(const AiTools& tools, platform::ChildCommand command, AiRunDone done);

// `ai_task` and `ai_translate` (a request without a task) over `tools`.
void run_ai_request(const AiTools& tools, AiRequest request, Completion done);
// `ai_cli_check` over `tools`.
void run_ai_cli_check(const AiTools& tools, std::string engine, Completion done);

}  // namespace parlune
