#pragma once
// The checks and prompts of the AI text commands, before any tool is sought.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/ai_runner.h"

namespace parlune {

// The one engine the commands know: the tool's name as the search uses it.
inline constexpr std::string_view kAiEngine = "claude";

// A page's request, untouched. `task` none: a translation as `ai_translate` asks it.
struct AiRequest {
  std::optional<std::string> task;
  std::string engine;
  std::string text;
  std::string target;
  std::optional<std::string> model;
};

// The English name of a two-letter target code (exact, lower case), or none.
std::optional<std::string_view> language_name(std::string_view code);

std::string summarize_prompt(std::string_view language, std::string_view text);
std::string translate_prompt(std::string_view language, std::string_view text);

// The tool's arguments for `request` ("-p", the model choice, the prompt), or the code
// of the first check that fails.
std::variant<std::vector<std::string>, AiErrorCode> ai_tool_args(const AiRequest& request);

}  // namespace parlune
