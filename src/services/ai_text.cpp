/*
 * Checks a page's AI request and turns it into the tool's arguments: the "-p" flag, an optional
 * model and a prompt built from a language name and the text. ai_tool_args runs its checks in a
 * fixed order (engine, target language, model, blank text, length, task) and returns the code of
 * the first that fails, so a request breaking several rules gets one code.
 */
#include "services/ai_text.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace parlune {

namespace {

// Both limits count Unicode scalars, not bytes, and every task other than "summarize" uses the
// translation limit.
constexpr std::size_t kSummaryLimit = 12'000;
constexpr std::size_t kTranslationLimit = 3'000;

// What comes between a prompt's instructions and the text.
constexpr std::string_view kTextSeparator = "\n\n---\n";

// Whether the model choice is good, and the model it names (none: the tool's own).
std::optional<std::optional<std::string_view>> model_choice(const std::optional<std::string>& model) {
  // An outer none marks a bad choice and an inner none leaves the pick to the tool; unset, empty
  // and "default" give the inner none, one of three exact lower-case names gives that name, and
  // the same name in other case is bad.
  if (!model || model->empty() || *model == "default") return std::optional<std::string_view>();
  for (std::string_view known : {"haiku", "sonnet", "opus"})
    if (*model == known) return std::optional<std::string_view>(known);
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> language_name(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLanguages{{
      {"ko", "Korean"},
      {"en", "English"},
      {"ja", "Japanese"},
      {"vi", "Vietnamese"},
      {"id", "Indonesian"},
      {"zh", "Chinese"},
  }};
  // Exact comparison against six codes, so "EN" or "en-US" give none.
  for (const auto& [known, name] : kLanguages)
    if (code == known) return name;
  return std::nullopt;
}

std::string summarize_prompt(std::string_view language, std::string_view text) {
  std::string prompt = "Summarize the chat conversation below in ";
  prompt += language;
  prompt +=
      ". Rules: 3-6 short bullet items, one line each. Always include requests, questions or confirmations "
      "directed at me, with who said it. Keep dates, times, amounts and quantities exactly as written. Skip "
      "greetings and small talk. Do not invent anything not in the conversation. Output ONLY the summary - no "
      "preamble, no closing remark.";
  prompt += kTextSeparator;
  prompt += text;
  return prompt;
}

std::string translate_prompt(std::string_view language, std::string_view text) {
  std::string prompt = "Translate the text below into ";
  prompt += language;
  prompt +=
      ". Output ONLY the translation - no explanations, no quotes, no preamble. Preserve line breaks, emoji, "
      "names, numbers, @mentions and URLs as-is. If it is already in the target language, return it unchanged.";
  prompt += kTextSeparator;
  prompt += text;
  return prompt;
}

std::variant<std::vector<std::string>, AiErrorCode> ai_tool_args(const AiRequest& request) {
  if (request.engine != kAiEngine) return AiErrorCode::bad_engine;
  const auto language = language_name(request.target);
  if (!language) return AiErrorCode::bad_lang;
  const auto model = model_choice(request.model);
  if (!model) return AiErrorCode::bad_model;
  if (utf8::trim_white_space(request.text).empty()) return AiErrorCode::empty_input;
  // The limit is chosen before the task is checked, so an unknown task is measured against 3,000
  // and a longer text reports too_long before bad_task.
  const std::size_t limit = request.task == "summarize" ? kSummaryLimit : kTranslationLimit;
  if (utf8::count_scalars(request.text) > limit) return AiErrorCode::too_long;

  std::string prompt;
  // An absent task and "translate" both build the translation prompt.
  if (!request.task || *request.task == "translate") prompt = translate_prompt(*language, request.text);
  else if (*request.task == "summarize") prompt = summarize_prompt(*language, request.text);
  else return AiErrorCode::bad_task;

  // With the tool's own model the result is {"-p", prompt}; with a named one it is {"-p",
  // "--model", name, prompt}.
  std::vector<std::string> args{"-p"};
  if (*model) {
    args.emplace_back("--model");
    args.emplace_back(**model);
  }
  // The prompt, instructions and text together, goes last as a single argument.
  args.push_back(std::move(prompt));
  return args;
}

}  // namespace parlune
