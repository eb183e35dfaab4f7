/*
 * Checks run_ai_request from start to end. It validates an AiRequest, asks AiTools::find for the
 * tool, builds the arguments with ai_tool_args, runs the tool through the runner and delivers one
 * CommandResult. Bench supplies a ScriptedRunner and a find that counts searches and returns
 * found. Its call() collects the single completion, so tests can assert the result, whether a
 * search happened and what command ran. Further tests pin the prompts, the language and model
 * tables, length limits counted in scalar values, and how the answer is decoded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ai_fake_runner.h"
#include "services/ai_tools.h"

namespace parlune {
namespace {

using platform::ChildFailure;
using platform::ChildFailureKind;
using test::ended;
using test::ScriptedRunner;

// Returned by find, and expected as the program of every command that runs.
constexpr std::string_view kToolPath = "/opt/ai/claude";

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Bench {
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  // Reset to nullopt to play a machine where the tool is not found.
  std::optional<std::string> found{kToolPath};
  int searches = 0;

  AiTools tools() {
    AiTools t{.runner = runner};
    // Asserts the tool asked for and counts each lookup, so a test can prove that no search
    // happened before validation passed.
    t.find = [this](std::string_view tool) {
      EXPECT_EQ(tool, "claude");
      ++searches;
      return found;
    };
    return t;
  }

  // The reply of one request; the completion must come exactly once.
  CommandResult call(AiRequest request) {
    // The completion is read right after run_ai_request returns, which relies on the scripted
    // runner finishing synchronously.
    int replies = 0;
    std::optional<CommandResult> reply;
    run_ai_request(tools(), std::move(request), [&](CommandResult result) {
      ++replies;
      reply.emplace(std::move(result));
    });
    EXPECT_EQ(replies, 1);
    // Without a completion this returns an error, so the comparison fails on a readable value.
    return reply ? std::move(*reply) : make_error("no reply");
  }
};

// Flattens a result into "error:<text>" or "value:<string>", so a single string comparison covers
// both outcomes.
std::string text_of(const CommandResult& result) {
  if (!result) return "error:" + result.error_text();
  return "value:" + std::get<std::string>(*result);
}

// Defaults are the target "ko", no model and the engine "claude". The arguments are reordered into
// AiRequest's field order: task, engine, text, target, model.
AiRequest request(std::optional<std::string> task, std::string text, std::string target = "ko",
                  std::optional<std::string> model = std::nullopt, std::string engine = "claude") {
  return AiRequest{std::move(task), std::move(engine), std::move(text), std::move(target), std::move(model)};
}

// Each case breaks its own rule and every later one: the earliest rule wins, and no
// search or child runs before the checks have passed.
TEST(AiText, EveryErrorCodeInItsOrderOfPrecedence) {
  // 5000 scalar values is within the 12000 summary limit but above 3000. Its too_long under the
  // capitalised "Summarize" shows that an unknown task is not measured by the summary limit, and
  // that length is judged before the task.
  const std::string over_summary = repeat("가", 5000);
  const struct Case {
    const char* name;
    AiRequest req;
    std::optional<platform::ChildResult> child;  // none: nothing may start
    bool found = true;
    const char* expected;
  } cases[] = {
      {"engine", request("Summarize", "", "KO", "Opus", "Claude"), {}, false, "error:bad_engine"},
      {"engine with a blank", request("translate", "hi", "ko", {}, "claude "), {}, true, "error:bad_engine"},
      {"target capitals", request("x", "", "KO", "Opus"), {}, false, "error:bad_lang"},
      {"target with region", request("translate", "hi", "ko-KR"), {}, true, "error:bad_lang"},
      {"target empty", request("translate", "hi", ""), {}, true, "error:bad_lang"},
      {"model case", request("x", " \n", "en", "Opus"), {}, false, "error:bad_model"},
      {"blank text", request("x", " \n\t\r\n\u3000", "ja", "default"), {}, false, "error:empty_input"},
      {"long with a wrong task", request("Summarize", over_summary, "vi"), {}, false, "error:too_long"},
      {"wrong task", request("Summarize", repeat("a", 100), "id"), {}, false, "error:bad_task"},
      {"no tool", request("summarize", "hi", "zh"), {}, false, "error:not_found"},
      {"no start", request("translate", "hi"), ChildFailure{ChildFailureKind::start, "No such file (os error 2)"}, true,
       "error:spawn_failed"},
      {"limit", request("translate", "hi"), ChildFailure{ChildFailureKind::timeout, ""}, true, "error:timeout"},
      {"status", request("translate", "hi"), ChildFailure{ChildFailureKind::status, "x"}, true, "error:spawn"},
      {"output cap", request("translate", "hi"), ChildFailure{ChildFailureKind::output, ""}, true,
       "error:output_too_large"},
      {"exit 1", request("translate", "hi"), ended(1, "an answer"), true, "error:cli_error"},
      {"only stderr", request("translate", "hi"), ended(0, " \r\n", "the answer"), true, "error:empty"},
      {"answer", request("translate", "hi"), ended(0, "안녕"), true, "value:안녕"},
  };
  // Each case gets a fresh Bench, so scripted results, searches and calls never leak between
  // cases.
  for (const Case& c : cases) {
    Bench run;
    if (!c.found) run.found.reset();
    if (c.child) run.runner->then(*c.child);
    EXPECT_EQ(text_of(run.call(c.req)), c.expected) << c.name;
    // A search happens only after every check passes, which is when a child is scripted or the
    // expected error is not_found.
    const bool checks_passed = c.child || std::string_view(c.expected) == "error:not_found";
    EXPECT_EQ(run.searches, checks_passed ? 1 : 0) << c.name;
    // A child is started only in the cases that script one. An exit of 1 with text on stdout still
    // gives cli_error, and stderr alone gives empty.
    EXPECT_EQ(run.runner->calls.size(), c.child ? 1u : 0u) << c.name;
  }
}

TEST(AiText, PromptsAreExactAndTheTextGoesInUntrimmed) {
  // The leading and trailing spaces must reach the prompt as they are, since the text is not
  // trimmed.
  const std::string text = "  민수: 내일 3시에 봐요\n지연: 네 👍 ";
  Bench run;
  run.runner->then(ended(0, "- 3시"));
  run.runner->then(ended(0, "ok"));
  run.runner->then(ended(0, "ok"));
  // haiku adds a model flag, while "" and "default" add none.
  EXPECT_TRUE(run.call(request("summarize", text, "en", "haiku")));
  EXPECT_TRUE(run.call(request("translate", text, "ko", "")));
  EXPECT_TRUE(run.call(request(std::nullopt, text, "zh", "default")));
  ASSERT_EQ(run.runner->calls.size(), 3u);

  // The target code is named in words (en becomes English), and the text follows the "\n\n---\n"
  // separator unchanged.
  const std::string summary =
      "Summarize the chat conversation below in English. Rules: 3-6 short bullet items, one line each. Always "
      "include requests, questions or confirmations directed at me, with who said it. Keep dates, times, amounts "
      "and quantities exactly as written. Skip greetings and small talk. Do not invent anything not in the "
      "conversation. Output ONLY the summary - no preamble, no closing remark.\n\n---\n" +
      text;
  const auto translation = [&](std::string_view language) {
    return "Translate the text below into " + std::string(language) +
           ". Output ONLY the translation - no explanations, no quotes, no preamble. Preserve line breaks, emoji, "
           "names, numbers, @mentions and URLs as-is. If it is already in the target language, return it "
           "unchanged.\n\n---\n" +
           text;
  };
  using Args = std::vector<std::string>;
  // The arguments go -p first, then the optional --model pair, and the whole prompt last as one
  // argument.
  EXPECT_EQ(run.runner->calls[0].command,
            (platform::ChildCommand{"/opt/ai/claude", Args{"-p", "--model", "haiku", summary}}));
  EXPECT_EQ(run.runner->calls[1].command,
            (platform::ChildCommand{"/opt/ai/claude", Args{"-p", translation("Korean")}}));
  EXPECT_EQ(run.runner->calls[2].command,
            (platform::ChildCommand{"/opt/ai/claude", Args{"-p", translation("Chinese")}}));
  EXPECT_EQ(run.runner->calls[0].limits.limit, kAiTimeLimit);
  EXPECT_EQ(run.runner->calls[0].limits.poll, std::chrono::milliseconds(150));
}

TEST(AiText, LanguagesAndModelsAreMatchedExactly) {
  const std::pair<const char*, const char*> languages[] = {{"ko", "Korean"},     {"en", "English"},
                                                           {"ja", "Japanese"},   {"vi", "Vietnamese"},
                                                           {"id", "Indonesian"}, {"zh", "Chinese"}};
  // Only these six exact lowercase codes have names; capitals, three letters, a region or an empty
  // code give no name.
  for (const auto& [code, name] : languages) EXPECT_EQ(language_name(code), name);
  for (const char* other : {"KO", "kor", "ko-KR", "", "k", "zh-TW"}) EXPECT_FALSE(language_name(other)) << other;

  const struct {
    std::optional<std::string> model;
    std::vector<std::string> added;
  } models[] = {{std::nullopt, {}},
                {"", {}},
                {"default", {}},
                {"haiku", {"--model", "haiku"}},
                {"sonnet", {"--model", "sonnet"}},
                {"opus", {"--model", "opus"}}};
  for (const auto& m : models) {
    const auto args = ai_tool_args(request("translate", "hi", "en", m.model));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(args));
    const auto& list = std::get<std::vector<std::string>>(args);
    // Drops the leading -p and the trailing prompt to compare only the model arguments between
    // them.
    EXPECT_EQ(std::vector<std::string>(list.begin() + 1, list.end() - 1), m.added) << m.model.value_or("null");
    EXPECT_EQ(list.front(), "-p");
  }
  // Model names are exact: letter case and a trailing blank matter, and unknown names are
  // rejected.
  for (const char* bad : {"Opus", "opus ", "gpt", "Default"})
    EXPECT_EQ(std::get<AiErrorCode>(ai_tool_args(request("translate", "hi", "en", bad))), AiErrorCode::bad_model);
}

// Limits count scalar values of the untrimmed text: a Korean syllable, a one-scalar
// emoji and a blank count one each, a flag two.
TEST(AiText, LengthLimitsCountScalarValues) {
  // The flag is two scalar values and the wave is one. Summaries allow 12000: 11998 + 2 = 12000
  // passes, and one wave more fails. Translation and the default task allow 3000: 2997 + 2 + 1
  // passes, while 2998 + 3 = 3001 fails.
  const std::string flag = "🇰🇷", wave = "👋";
  const struct {
    std::optional<std::string> task;
    std::string text;
    bool passes;
  } cases[] = {
      {"summarize", repeat("가", 11998) + flag, true},
      {"summarize", repeat("가", 11998) + flag + wave, false},
      {"summarize", repeat(wave, 12000), true},
      {"translate", repeat("가", 2997) + flag + wave, true},
      {"translate", repeat("가", 2998) + flag + wave, false},
      {std::nullopt, repeat(wave, 3000), true},
      {std::nullopt, repeat(wave, 3001), false},
      {std::nullopt, repeat("가", 2990) + repeat(" ", 10), true},
      {std::nullopt, repeat("가", 2990) + repeat(" ", 20), false},
  };
  for (const auto& c : cases) {
    // The target is left at "ko", so the length check is the only rule being tested.
    const auto args = ai_tool_args(request(c.task, c.text));
    const bool too_long =
        std::holds_alternative<AiErrorCode>(args) && std::get<AiErrorCode>(args) == AiErrorCode::too_long;
    EXPECT_EQ(!too_long, c.passes) << c.task.value_or("ai_translate") << " " << c.text.size() << " bytes";
    if (c.passes) {
      EXPECT_TRUE(std::holds_alternative<std::vector<std::string>>(args));
    }
  }
}

TEST(AiText, TheAnswerIsDecodedAndTrimmed) {
  // Each pair maps raw stdout to its expected result. Surrounding whitespace, including multi-byte
  // sequences, is trimmed, inner line breaks stay, bytes that are not valid UTF-8 come back
  // replaced, and output that trims to nothing gives the empty error.
  const std::pair<std::string, std::string> outputs[] = {
      {"  the answer\r\n", "value:the answer"},
      {"\xC2\xA0\xE3\x80\x80요약\n- 하나\n- 둘\xE2\x80\xA9\n", "value:요약\n- 하나\n- 둘"},
      {"a\xFF"
       "b\xE2\x82\n",
       "value:a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"\r\n\t \xC2\x85", "error:empty"},
  };
  for (const auto& [out, expected] : outputs) {
    Bench run;
    // stderr is ignored after a zero exit; only stdout becomes the answer.
    run.runner->then(ended(0, out, "warnings"));
    EXPECT_EQ(text_of(run.call(request("translate", "hi"))), expected);
  }
}

}  // namespace
}  // namespace parlune
