// The AI commands with real child processes: small scripts written by the test stand
// in for the tool, run by the system's process runner.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "services/ai_tools.h"
#include "support/process_watch.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string outcome_text(const CommandResult& result) {
  return result ? "value:" + std::get<std::string>(*result) : "error:" + result.error_text();
}

// Children of this process that have ended but were never waited for.
std::vector<std::string> zombie_children() {
  std::vector<std::string> zombies;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold blanks, so read after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self && state == "Z") zombies.push_back(entry.path().filename().string());
  }
  return zombies;
}

class AiChildren : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ai-children-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A tool made of `body` (sh); its path.
  std::string tool(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  AiTools tools_for(const std::string& path, std::chrono::milliseconds limit = kAiTimeLimit) {
    AiTools tools{.runner = runner_};
    tools.find = [path](std::string_view) { return std::optional<std::string>(path); };
    tools.limit = limit;
    return tools;
  }

  CommandResult ask(const AiTools& tools, AiRequest request) {
    std::promise<CommandResult> reply;
    run_ai_request(tools, std::move(request), [&](CommandResult r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }
  CommandResult check(const AiTools& tools) {
    std::promise<CommandResult> reply;
    run_ai_cli_check(tools, "claude", [&](CommandResult r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  fs::path dir_;
  std::shared_ptr<platform::ProcessRunner> runner_ = platform::make_system_process_runner();
};

AiRequest translate(std::string text) { return AiRequest{"translate", "claude", std::move(text), "ko", {}}; }

// Whatever the prompt holds reaches the tool as one argument, byte for byte, with no
// shell between: the tool writes back its argument count and its last argument.
TEST_F(AiChildren, PromptsReachTheToolUnchangedAsOneArgument) {
  const auto tools = tools_for(tool("claude", "for last; do :; done; printf '%s\\n%s' \"$#\" \"$last\""));
  const std::string marker = (dir_ / "ran").string();
  const std::string hostile = "\"quoted\" 'single' $(touch " + marker + ") `touch " + marker + "` ; touch " + marker +
                              " & echo x | cat\nline two\r\n\ttab %PATH% !x! \\ end";
  const std::string korean = repeat("한", 12'000);
  EXPECT_EQ(outcome_text(ask(tools, translate(hostile))), "value:2\n" + translate_prompt("Korean", hostile));
  EXPECT_EQ(outcome_text(ask(tools, AiRequest{"summarize", "claude", korean, "en", "opus"})),
            "value:4\n" + summarize_prompt("English", korean));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(AiChildren, ExitCodesStreamsAndFullPipes) {
  const std::string big = "head -c 200000 /dev/zero | tr '\\0' e >&2; head -c 200000 /dev/zero | tr '\\0' o";
  const struct {
    const char* name;
    std::string body;
    std::string answer;
    std::string check;
  } cases[] = {
      {"answer", "echo '  번역된 답\r'; echo warn >&2", "value:번역된 답", "value:번역된 답"},
      {"exit 3", "echo partial; echo '고장 났어요' >&2; exit 3", "error:cli_error", "error:실행 실패: 고장 났어요"},
      {"stderr only", "echo 'the answer' >&2", "error:empty", "value:ok"},
      {"invalid bytes", "printf 'a\\377b\\n'",
       "value:a\xEF\xBF\xBD"
       "b",
       "value:a\xEF\xBF\xBD"
       "b"},
      {"both pipes full", big, "value:" + repeat("o", 200'000), "value:" + repeat("o", 200'000)},
      {"both pipes full, failing", big + "; exit 1", "error:cli_error", "error:실행 실패: " + repeat("e", 70)},
  };
  for (const auto& c : cases) {
    const auto tools = tools_for(tool("claude", c.body));
    EXPECT_EQ(outcome_text(ask(tools, translate("hi"))), c.answer) << c.name;
    EXPECT_EQ(outcome_text(check(tools)), c.check) << c.name;
  }
}

TEST_F(AiChildren, VersionCheckVariants) {
  const struct {
    const char* name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"version", "[ \"$1\" = --version ] && [ $# = 1 ] && echo ' 2.0.14 (Claude Code)'", "value:2.0.14 (Claude Code)"},
      {"silent", "exit 0", "value:ok"},
      {"long Korean failure", "printf '%s' '" + repeat("오류", 50) + "' >&2; exit 1",
       "error:실행 실패: " + repeat("오류", 35)},
      {"silent failure", "exit 9", "error:실행 실패: "},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_text(check(tools_for(tool("claude", c.body)))), c.expected) << c.name;

  const std::string missing = (dir_ / "gone").string();
  const auto start = outcome_text(check(tools_for(missing)));
  EXPECT_EQ(start.rfind("error:실행 불가: ", 0), 0u) << start;
  EXPECT_NE(start.find("(os error 2) (" + missing + ")"), std::string::npos) << start;
  EXPECT_EQ(outcome_text(ask(tools_for(missing), translate("hi"))), "error:spawn_failed");
}

// A tool still running at the limit, one that leaves a child holding its pipes, one that
// never stops writing: each call gets its answer, nothing the tool started is left
// running, and no descriptor stays open. A tool ended at its limit may not have come as
// far as reporting its pid; then it had started nothing either.
TEST_F(AiChildren, EveryRunEndsWithEverythingTheToolStarted) {
  const std::string pid_file = (dir_ / "pid").string();
  const std::string report = "echo $$ > '" + pid_file + ".new' && mv '" + pid_file + ".new' '" + pid_file + "'; ";
  const struct {
    const char* name;
    std::string body;
    std::chrono::milliseconds limit;
    const char* answer;
    const char* check;
  } cases[] = {
      {"still running", "sleep 30 & echo early; exec sleep 30", std::chrono::milliseconds(1000), "error:timeout",
       "error:timeout (@)"},
      {"leaves a child", "sleep 300 & echo '  the answer'", kAiTimeLimit, "value:the answer", "value:the answer"},
      {"writes without end", "yes 번역", kAiTimeLimit, "error:output_too_large", "error:output_too_large (@)"},
      {"leaves a writer", "yes & echo done", kAiTimeLimit, "error:output_too_large", "error:output_too_large (@)"},
  };
  // The waiting thread and what it holds exist from here on.
  ASSERT_EQ(outcome_text(ask(tools_for(tool("claude", "echo warm")), translate("hi"))), "value:warm");
  const int descriptors = test::open_descriptor_count();
  for (const auto& c : cases) {
    const std::string path = tool("claude", report + c.body);
    const auto tools = tools_for(path, c.limit);
    std::string check_text = c.check;  // '@' stands for the tool's path
    if (const auto at = check_text.find('@'); at != std::string::npos) check_text.replace(at, 1, path);
    for (bool version : {false, true}) {
      fs::remove(pid_file);
      EXPECT_EQ(outcome_text(version ? check(tools) : ask(tools, translate("hi"))), version ? check_text : c.answer)
          << c.name;
      pid_t pid = 0;
      std::ifstream(pid_file) >> pid;
      if (pid == 0) {
        EXPECT_NE(c.limit, kAiTimeLimit) << c.name << ": a tool that ended by itself had reported its pid";
        continue;
      }
      EXPECT_TRUE(test::group_ends(pid)) << c.name;
    }
  }
  EXPECT_EQ(test::open_descriptor_count(), descriptors);
}

// A hundred calls at once: each runs its own child and gets exactly one answer, its own.
TEST_F(AiChildren, AHundredCallsAtOnceEachGetTheirOwnAnswer) {
  const auto tools = tools_for(tool("claude", "printf '%s' \"$2\" | tail -n 1"));
  constexpr int kCalls = 100;
  std::mutex mutex;
  std::condition_variable all_done;
  std::vector<std::vector<std::string>> answers(kCalls);
  int replies = 0;
  for (int i = 0; i < kCalls; ++i) {
    run_ai_request(tools, translate("call " + std::to_string(i)), [&, i](CommandResult r) {
      std::lock_guard lock(mutex);
      answers[i].push_back(outcome_text(r));
      ++replies;
      all_done.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  all_done.wait(lock, [&] { return replies == kCalls; });
  for (int i = 0; i < kCalls; ++i)
    EXPECT_EQ(answers[i], std::vector<std::string>{"value:call " + std::to_string(i)}) << i;
  lock.unlock();
  std::vector<std::string> zombies = zombie_children();
  for (int i = 0; i < 200 && !zombies.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zombies = zombie_children();
  }
  EXPECT_TRUE(zombies.empty());
}

}  // namespace
}  // namespace parlune
