// The command router: which calls it takes, what each body receives, the exact
// rejection texts, the JSON replies, and one answer per call from whichever thread.

#include "lib/route_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "config/permissions/command_set.h"
#include "support/headless_app.h"

namespace parlune {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Generous: only keeps a broken router from hanging the suite.
constexpr auto kHangGuard = 60s;

// Commands whose bodies run off the calling thread and answer through a Completion; route() skips
// its same-thread, already-answered checks for these names, so this set must match the long rows
// of the router.
const std::set<std::string> kLongCommands = {"ai_task", "ai_translate", "ai_cli_check", "download_and_update"};

// What a call got back. Shared with the responder, which may answer from a worker.
struct Answers {
  // Guards every field below, because the responder may write them from a worker thread while the
  // test thread reads them.
  std::mutex mutex;
  std::condition_variable arrived;
  // Counts responder calls; tests expect exactly 1, so a second answer to the same call shows up
  // as 2.
  int count = 0;
  std::string reply;  // "ok <json>" or "err <text>"
  // Id of the thread that gave the last answer, compared with the test thread to tell inline
  // answers from worker answers.
  std::thread::id thread;

  // Returns false only if no answer came within kHangGuard; the predicate form also covers an
  // answer that arrived before the wait began.
  bool wait() {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, kHangGuard, [&] { return count > 0; });
  }
  int answers() {
    std::lock_guard lock(mutex);
    return count;
  }
};

// The Answers block is captured by shared_ptr, so a worker that answers late still writes into
// live memory even after the test's own handle is gone.
fw::Invocation make_call(std::string command, fw::Payload args, std::shared_ptr<Answers> answers,
                         std::string label = "main") {
  fw::Invocation call;
  call.command = std::move(command);
  call.args = std::move(args);
  // The label is copied here before it is moved into webview_label on the next line; swapping the
  // two lines would leave window_label empty.
  call.window_label = label;
  call.webview_label = std::move(label);
  // Each answer increments count and overwrites reply, so reply holds the last answer; notify_all
  // runs under the lock and wakes wait().
  call.responder = fw::Responder([answers](bool ok, std::string text) {
    std::lock_guard lock(answers->mutex);
    ++answers->count;
    answers->reply = (ok ? "ok " : "err ") + text;
    answers->thread = std::this_thread::get_id();
    answers->arrived.notify_all();
  });
  return call;
}

// A byte payload rather than JSON, used to see whether each command rejects raw bytes or ignores
// them.
fw::Payload bytes() { return fw::Bytes{0x7b, 0x7d}; }

// How a recording hook writes a body's parameters: the calling window as `@label`,
// texts quoted, none as `none`; the app and the platform are left out.
void describe(std::string& out, const fw::Window& w) { out += " @" + w.label(); }
// Texts are wrapped in quotes without escaping, so an expected line shows any embedded quote raw.
void describe(std::string& out, const std::string& v) { out += " \"" + v + '"'; }
void describe(std::string& out, bool v) { out += v ? " true" : " false"; }
void describe(std::string& out, std::uint32_t v) { out += " " + std::to_string(v); }
// A present value is written as the value itself and an absent one as " none", so an explicit null
// and a missing key both read "none".
template <class T>
void describe(std::string& out, const std::optional<T>& v) {
  if (v) describe(out, *v);
  else out += " none";
}
// The app, platform services and completion write nothing, so an expected line lists only the
// calling window and what the page sent.
void describe(std::string&, const fw::App&) {}
void describe(std::string&, const platform::Services&) {}
void describe(std::string&, const Completion&) {}

// A hook that writes down what each body was given; each answers null unless a
// test sets `reply`. A long body's answer goes through its completion.
struct Recorder {
  std::mutex mutex;
  // Appended from worker threads as well as the test thread, hence the mutex.
  std::vector<std::string> calls;
  // Defaults to an empty CommandValue, which the router writes as "ok null" in the cases below.
  CommandResult reply = CommandValue{};

  // Records a line and returns a copy of reply, both under the lock.
  CommandResult note(std::string line) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(line));
    return reply;
  }
  // Returns the recorded lines and clears them, so each case checks only its own calls.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }

  // The router calls this generic lambda with the row and the parsed parameters; it builds "name
  // param…". A long row's last parameter is its Completion, which gets the result while the lambda
  // returns void; a short row returns the result directly. It captures this, so the Recorder must
  // outlive the hook.
  auto hook() {
    return [this](const auto& row, auto&&... params) {
      std::string line(row.name);
      (describe(line, params), ...);
      if constexpr (router::is_long_row<std::remove_cvref_t<decltype(row)>>) {
        // std::tie over the pack and get<size-1> pick the last parameter, which for a long row is
        // the Completion.
        const Completion& done = std::get<sizeof...(params) - 1>(std::tie(params...));
        done(note(std::move(line)));
      } else {
        return note(std::move(line));
      }
    };
  }
};

class RouteCommand : public ::testing::Test {
 protected:
  // Creates the windows so that bodies taking a window find the caller, and registers the
  // PendingNav that the program's get_pending_nav reads.
  RouteCommand() {
    shell.create_all_windows();
    shell.app().state().manage(std::make_shared<PendingNav>());
  }

  // Routes one call with the recording bodies and waits for its answer.
  std::string route(const std::string& command, fw::Payload args, const std::string& label = "main") {
    // For a short command the answer must already be in, exactly once and on this thread, when
    // route_command_with returns; the count is checked again after wait() so a late duplicate also
    // fails.
    auto answers = std::make_shared<Answers>();
    auto call = make_call(command, std::move(args), answers, label);
    EXPECT_TRUE(route_command_with(bodies, shell.app(), call)) << command;
    if (!kLongCommands.contains(command)) {
      // Answered inside the router's call, on the calling thread.
      EXPECT_EQ(answers->answers(), 1) << command;
      EXPECT_EQ(answers->thread, std::this_thread::get_id()) << command;
    }
    EXPECT_TRUE(answers->wait()) << command;
    EXPECT_EQ(answers->answers(), 1) << command;
    std::lock_guard lock(answers->mutex);
    return answers->reply;
  }

  // Routes one call to the program's own bodies.
  std::string route_program(const std::string& command) {
    // Uses the program's real bodies with empty-object args and checks the count at once, so it
    // only suits commands answered inline.
    auto answers = std::make_shared<Answers>();
    auto call = make_call(command, json::object(), answers);
    EXPECT_TRUE(route_command(shell.app(), call));
    EXPECT_EQ(answers->answers(), 1);
    std::lock_guard lock(answers->mutex);
    return answers->reply;
  }

  // Members initialize in this order: shell first, then recorder, then bodies, whose hook captures
  // &recorder; decltype names the lambda's unnamed type.
  test::HeadlessApp shell;
  Recorder recorder;
  decltype(recorder.hook()) bodies = recorder.hook();
};

struct RouteCase {
  const char* command;
  const char* args;  // JSON text, or nullptr for a byte payload
  std::string reply;
  // Empty means the arguments must be rejected before any body runs, so the recorder must stay
  // empty.
  std::string body;  // what the body was given; empty when no body may run
};

// The full rejection text: key and command in backticks, then the reason.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "err invalid args `" + key + "` for command `" + command + "`: " + reason;
}
// The reason for a missing key repeats the command and the key without backticks.
std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}
// The rejection a key-reading command gives when the call carried bytes instead of JSON.
std::string from_bytes(const std::string& key, const std::string& command) {
  return invalid(key, command,
                 "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload");
}

// The cases bear out these rules: unknown keys are ignored, and key matching is case-sensitive
// ("byuser" is ignored, so byUser reads none). Commands with no parameters accept any payload,
// arrays and bytes included. An array payload reads as a missing key. count takes the full u32
// range 0…4294967295 and rejects 4294967296, negatives, fractions, strings and null. An empty
// string stays distinct from none.
const RouteCase kRouteCases[] = {
    {"show_self", "{}", "ok null", "show_self @main none"},
    {"show_self", R"({"focus":null})", "ok null", "show_self @main none"},
    {"show_self", R"({"focus":false})", "ok null", "show_self @main false"},
    {"show_self", R"({"focus":true,"window":"notif_popup"})", "ok null", "show_self @main true"},
    {"show_self", R"({"focus":"false"})",
     invalid("focus", "show_self", "invalid type: string \"false\", expected a boolean"), ""},
    {"show_self", nullptr, from_bytes("focus", "show_self"), ""},
    {"hide_popup", nullptr, "ok null", "hide_popup @main"},
    {"hide_popup", R"([1,"x"])", "ok null", "hide_popup @main"},
    {"show_notif", R"({"title":"새 메시지","body":"안녕","nav_type":"topic","nav_topic":"t1","navType":"x"})",
     "ok null", R"(show_notif "새 메시지" "안녕" "topic" "t1")"},
    {"show_notif", R"({"title":"a","body":"b","nav_type":"c"})", missing("nav_topic", "show_notif"), ""},
    {"show_notif", R"({"title":5})", invalid("title", "show_notif", "invalid type: integer `5`, expected a string"),
     ""},
    {"minimize_main", nullptr, "ok null", "minimize_main"},
    {"get_autostart", R"({"enabled":"x"})", "ok null", "get_autostart"},
    {"set_autostart", R"({"enabled":true})", "ok null", "set_autostart true"},
    {"set_autostart", R"({})", missing("enabled", "set_autostart"), ""},
    {"set_autostart", R"({"enabled":null})",
     invalid("enabled", "set_autostart", "invalid type: null, expected a boolean"), ""},
    {"open_chat_popup", R"({"url":"https://x/main","title":"채팅"})", "ok null",
     R"(open_chat_popup @main "https://x/main" "채팅" none)"},
    {"open_chat_popup", R"({"url":"u","title":"t","byUser":true})", "ok null", R"(open_chat_popup @main "u" "t" true)"},
    {"open_chat_popup", R"({"url":"u","title":"t","byUser":null})", "ok null", R"(open_chat_popup @main "u" "t" none)"},
    {"open_chat_popup", R"({"url":"u","title":"t","byUser":1})",
     invalid("byUser", "open_chat_popup", "invalid type: integer `1`, expected a boolean"), ""},
    {"open_chat_popup", R"({"url":"u","title":"t","byuser":"x"})", "ok null", R"(open_chat_popup @main "u" "t" none)"},
    {"open_chat_popup", R"({"title":"t"})", missing("url", "open_chat_popup"), ""},
    {"set_badge_count", R"({"count":4294967295})", "ok null", "set_badge_count 4294967295"},
    {"set_badge_count", R"({"count":0})", "ok null", "set_badge_count 0"},
    {"set_badge_count", R"({"count":4294967296})",
     invalid("count", "set_badge_count", "invalid value: integer `4294967296`, expected u32"), ""},
    {"set_badge_count", R"({"count":-1})",
     invalid("count", "set_badge_count", "invalid value: integer `-1`, expected u32"), ""},
    {"set_badge_count", R"({"count":2.5})",
     invalid("count", "set_badge_count", "invalid type: floating point `2.5`, expected u32"), ""},
    {"set_badge_count", R"({"count":"3"})",
     invalid("count", "set_badge_count", "invalid type: string \"3\", expected u32"), ""},
    {"set_badge_count", R"({"count":null})", invalid("count", "set_badge_count", "invalid type: null, expected u32"),
     ""},
    {"set_badge_count", R"({})", missing("count", "set_badge_count"), ""},
    {"set_badge_count", nullptr, from_bytes("count", "set_badge_count"), ""},
    {"get_pending_nav", nullptr, "ok null", "get_pending_nav"},
    {"get_pending_nav", R"({"nav_type":"a"})", "ok null", "get_pending_nav"},
    {"read_file_base64", R"({"path":"/tmp/a b.txt"})", "ok null", R"(read_file_base64 "/tmp/a b.txt")"},
    {"read_file_base64", R"({})", missing("path", "read_file_base64"), ""},
    {"read_file_base64", R"(["/tmp/a"])", missing("path", "read_file_base64"), ""},
    {"update_tray_tooltip", R"({"tooltip":"파를룬 - 3"})", "ok null", R"(update_tray_tooltip "파를룬 - 3")"},
    {"update_tray_tooltip", R"({"tooltip":["x"]})",
     invalid("tooltip", "update_tray_tooltip", "invalid type: sequence, expected a string"), ""},
    {"show_main_and_hide_notif", R"({"navType":"a","navTopic":"b"})", "ok null", "show_main_and_hide_notif none none"},
    {"show_main_and_hide_notif", R"({"nav_type":"topic","nav_topic":null})", "ok null",
     "show_main_and_hide_notif \"topic\" none"},
    {"show_main_and_hide_notif", R"({"nav_type":"","nav_topic":"t"})", "ok null",
     "show_main_and_hide_notif \"\" \"t\""},
    {"show_main_and_hide_notif", R"({"nav_type":1})",
     invalid("nav_type", "show_main_and_hide_notif", "invalid type: integer `1`, expected a string"), ""},
    {"show_main_and_hide_notif", nullptr, from_bytes("nav_type", "show_main_and_hide_notif"), ""},
    {"ai_task", R"({"task":"summarize","engine":"claude","text":" hi ","target":"ko"})", "ok null",
     R"(ai_task "summarize" "claude" " hi " "ko" none)"},
    {"ai_task", R"({"task":"translate","engine":"claude","text":"x","target":"en","model":"opus"})", "ok null",
     R"(ai_task "translate" "claude" "x" "en" "opus")"},
    {"ai_task", R"({"text":"x","target":"en"})", missing("task", "ai_task"), ""},
    {"ai_task", R"({"task":"t","engine":"claude","text":"x","target":"en","model":3})",
     invalid("model", "ai_task", "invalid type: integer `3`, expected a string"), ""},
    {"ai_task", R"("summarize")", missing("task", "ai_task"), ""},
    {"ai_task", nullptr, from_bytes("task", "ai_task"), ""},
    {"ai_translate", R"({"engine":"claude","text":"안녕","target":"en","model":null})", "ok null",
     R"(ai_translate "claude" "안녕" "en" none)"},
    {"ai_translate", R"({"engine":"claude","target":"en"})", missing("text", "ai_translate"), ""},
    {"ai_cli_check", R"({"engine":"claude"})", "ok null", R"(ai_cli_check "claude")"},
    {"ai_cli_check", R"({"engine":false})",
     invalid("engine", "ai_cli_check", "invalid type: boolean `false`, expected a string"), ""},
    {"download_and_update", R"({"url":"https://x/releases/a.exe"})", "ok null",
     R"(download_and_update "https://x/releases/a.exe")"},
    {"download_and_update", R"({})", missing("url", "download_and_update"), ""},
    {"download_and_update", nullptr, from_bytes("url", "download_and_update"), ""},
};

// Each case runs in the same fixture; taken() after every route keeps one case's recorded calls
// from leaking into the next.
TEST_F(RouteCommand, ReadsEachRowsArgumentsAndCallsItsBody) {
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(std::string(c.command) + " " + (c.args ? c.args : "<bytes>"));
    // A null args pointer selects the byte payload; any other value is JSON text parsed into a
    // value payload.
    fw::Payload args = c.args ? fw::Payload(json::parse(c.args)) : bytes();
    EXPECT_EQ(route(c.command, std::move(args)), c.reply);
    const auto calls = recorder.taken();
    if (c.body.empty()) EXPECT_TRUE(calls.empty());
    else EXPECT_EQ(calls, std::vector<std::string>{c.body});
  }
}

// The window parameter comes from the call's label and not from the args, so show_self from
// "chat_popup_3" records @chat_popup_3.
TEST_F(RouteCommand, SuppliesTheCallingWindow) {
  EXPECT_EQ(route("show_self", json::object({{"focus", true}}), "chat_popup_3"), "ok null");
  EXPECT_EQ(route("open_chat_popup", json::object({{"url", "u"}, {"title", "t"}}), "notif_popup"), "ok null");
  EXPECT_EQ(recorder.taken(),
            (std::vector<std::string>{"show_self @chat_popup_3 true", R"(open_chat_popup @notif_popup "u" "t" none)"}));
}

// Matching is exact: no case folding, no trimming, no dash-to-underscore swap, no prefix or
// suffix. On false the call must come back untouched, with the same command, the same args and an
// unanswered responder, so that the framework can take it.
TEST_F(RouteCommand, NamesOutsideTheTableAreLeftToTheFramework) {
  for (const char* name : {"SHOW_SELF", "Show_self", "show_self ", " show_self", "show-self", "show", "show_selfs",
                           "ai_task_", "plugin:window|hide", ""}) {
    SCOPED_TRACE(name);
    auto answers = std::make_shared<Answers>();
    auto call = make_call(name, json::object({{"focus", true}}), answers);
    EXPECT_FALSE(route_command_with(bodies, shell.app(), call));
    EXPECT_EQ(call.command, name);
    EXPECT_EQ(std::get<json>(call.args), json::object({{"focus", true}}));
    EXPECT_FALSE(call.responder.answered());
  }
  // A NUL inside the name is part of it.
  auto answers = std::make_shared<Answers>();
  // An 11-byte name whose last byte is NUL; it must not match "hide_popup", so the lookup compares
  // the full length and does not stop at the NUL.
  auto call = make_call(std::string("hide_popup\0", 11), json::object(), answers);
  EXPECT_FALSE(route_command_with(bodies, shell.app(), call));
  EXPECT_TRUE(recorder.taken().empty());
}

TEST_F(RouteCommand, WritesBodyValuesAsCompactJson) {
  struct ReplyCase {
    const char* command;
    const char* args;
    CommandResult body;
    std::string reply;
  };
  const ReplyCase cases[] = {
      {"get_autostart", "{}", CommandValue{true}, "ok true"},
      {"get_autostart", "{}", CommandValue{false}, "ok false"},
      {"ai_cli_check", R"({"engine":"claude"})", CommandValue{std::string("1.0.3 (도구)\n\"q\"")},
       "ok \"1.0.3 (도구)\\n\\\"q\\\"\""},
      // A file's reply is ASCII whole, its name escaped, so the page's copy of it keeps
      // one byte per character.
      {"read_file_base64", R"({"path":"/x"})", CommandValue{FileReadResult{"QUJD", "메모 1.txt", 3}},
       "ok [\"QUJD\",\"\\uba54\\ubaa8 1.txt\",3]"},
      {"read_file_base64", R"({"path":"/x"})", CommandValue{FileReadResult{"", "big", 5'000'000'000}},
       "ok [\"\",\"big\",5000000000]"},
      {"read_file_base64", R"({"path":"/x"})", CommandValue{FileReadResult{"QQ==", "a\"b\\c\xFF", 1}},
       "ok [\"QQ==\",\"a\\\"b\\\\c\\ufffd\",1]"},
      // A body's error text reaches the page unchanged.
      {"open_chat_popup", R"({"url":"u","title":"t"})", make_error("사용 가능한 팝업 창이 없습니다"),
       "err 사용 가능한 팝업 창이 없습니다"},
      {"ai_task", R"({"task":"x","engine":"claude","text":"x","target":"ko"})", make_error("bad_task"), "err bad_task"},
      {"hide_popup", "{}", make_error("window not found: main"), "err window not found: main"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.command);
    // Set before routing; the hook returns it for short commands and hands it to the completion
    // for long ones.
    recorder.reply = c.body;
    EXPECT_EQ(route(c.command, json::parse(c.args)), c.reply);
  }
}

// The program's own body returns the stored pair as a two-element array and clears it, so a second
// call answers null.
TEST_F(RouteCommand, GetPendingNavTakesThePairOut) {
  auto state = shell.app().state().get<PendingNav>();
  state->nav = NavPair{"topic", "주제"};
  EXPECT_EQ(route_program("get_pending_nav"), "ok [\"topic\",\"주제\"]");
  EXPECT_EQ(route_program("get_pending_nav"), "ok null");
  EXPECT_FALSE(state->nav.has_value());
}

// The body of a long command blocks until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  std::thread::id body_thread;
  std::string given;
  // A copy of the body's completion, so the test can answer after the body has returned.
  Completion done;
};

TEST_F(RouteCommand, LongCommandsAnswerThroughTheirCompletionAfterTheRouterReturned) {
  auto gate = std::make_shared<Gate>();
  // For a long row this records what the body got and returns without answering; short rows answer
  // null at once.
  auto hold = [gate](const auto& row, auto&&... params) {
    if constexpr (router::is_long_row<std::remove_cvref_t<decltype(row)>>) {
      std::lock_guard lock(gate->mutex);
      gate->entered = true;
      gate->body_thread = std::this_thread::get_id();
      gate->given = std::string(row.name);
      (describe(gate->given, params), ...);
      // Copies the Completion out of the parameters so that it outlives this call.
      gate->done = std::get<sizeof...(params) - 1>(std::tie(params...));
      gate->changed.notify_all();
    } else {
      return CommandResult(CommandValue{});
    }
  };
  auto answers = std::make_shared<Answers>();
  auto call = make_call("ai_cli_check", json::object({{"engine", "claude"}}), answers);
  // Returns true once the call is taken, before any answer exists.
  ASSERT_TRUE(route_command_with(hold, shell.app(), call));
  Completion done;
  {
    std::unique_lock lock(gate->mutex);
    // Waits for the body to be entered, then checks that it ran on a thread other than the test's.
    ASSERT_TRUE(gate->changed.wait_for(lock, kHangGuard, [&] { return gate->entered; }));
    EXPECT_NE(gate->body_thread, std::this_thread::get_id());
    done = gate->done;
  }
  // The body has returned; the page waits until the completion is called.
  EXPECT_EQ(answers->answers(), 0);
  // Calling the stored completion from the test thread gives the one answer; the reply embeds the
  // line the body recorded.
  done(CommandValue{"checked: " + gate->given});
  ASSERT_TRUE(answers->wait());
  std::lock_guard lock(answers->mutex);
  EXPECT_EQ(answers->reply, R"(ok "checked: ai_cli_check \"claude\"")");
}

// A byte payload to each long command is rejected on the worker, so the answer comes from another
// thread and no body runs.
TEST_F(RouteCommand, LongCommandsReadTheirArgumentsOnTheWorker) {
  for (const char* command : {"ai_task", "ai_translate", "ai_cli_check", "download_and_update"}) {
    SCOPED_TRACE(command);
    auto answers = std::make_shared<Answers>();
    auto call = make_call(command, bytes(), answers);
    ASSERT_TRUE(route_command_with(bodies, shell.app(), call));
    ASSERT_TRUE(answers->wait());
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(answers->count, 1);
    EXPECT_TRUE(answers->reply.starts_with("err invalid args `")) << answers->reply;
    EXPECT_NE(answers->thread, std::this_thread::get_id());
  }
  EXPECT_TRUE(recorder.taken().empty());
}

// Each even i sends a string engine, so the body runs and answers null; each odd i sends an
// integer, which is rejected with that number in its text. Every Answers must get exactly its own
// reply, once.
TEST_F(RouteCommand, ManyLongCallsAtOnceEachGetTheirOwnAnswer) {
  constexpr int kCalls = 64;
  std::vector<std::shared_ptr<Answers>> all;
  for (int i = 0; i < kCalls; ++i) {
    all.push_back(std::make_shared<Answers>());
    fw::Payload args = json::object({{"engine", "e" + std::to_string(i)}});
    if (i % 2) args = json::object({{"engine", i}});
    auto call = make_call("ai_cli_check", std::move(args), all.back());
    ASSERT_TRUE(route_command_with(bodies, shell.app(), call));
  }
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(all[i]->wait());
    std::lock_guard lock(all[i]->mutex);
    EXPECT_EQ(all[i]->count, 1);
    if (i % 2)
      EXPECT_EQ(all[i]->reply, invalid("engine", "ai_cli_check",
                                       "invalid type: integer `" + std::to_string(i) + "`, expected a string"));
    else EXPECT_EQ(all[i]->reply, "ok null");
  }
  // Only the 32 even calls reached a body: 64 / 2.
  EXPECT_EQ(recorder.taken().size(), kCalls / 2);
}

// The program's own table: every name is served, key-reading commands reject a
// byte payload naming their first key, and get_pending_nav answers null.
TEST_F(RouteCommand, ProgramTableServesAllSixteen) {
  // Twelve key-reading commands; each one's byte rejection names the key it reads first, for
  // example engine rather than text for ai_translate.
  const std::pair<const char*, const char*> first_keys[] = {
      {"show_self", "focus"},
      {"show_notif", "title"},
      {"set_autostart", "enabled"},
      {"open_chat_popup", "url"},
      {"set_badge_count", "count"},
      {"read_file_base64", "path"},
      {"update_tray_tooltip", "tooltip"},
      {"show_main_and_hide_notif", "nav_type"},
      {"ai_task", "task"},
      {"ai_translate", "engine"},
      {"ai_cli_check", "engine"},
      {"download_and_update", "url"},
  };
  for (const auto& [command, key] : first_keys) {
    SCOPED_TRACE(command);
    auto answers = std::make_shared<Answers>();
    auto call = make_call(command, bytes(), answers);
    ASSERT_TRUE(route_command(shell.app(), call));
    ASSERT_TRUE(answers->wait());
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(answers->reply, from_bytes(key, command));
  }
  // Four commands that read no keys take bytes and answer inline, here from a popup label; only
  // get_pending_nav's reply is checked, null because no pair was stored.
  for (const char* command : {"hide_popup", "minimize_main", "get_autostart", "get_pending_nav"}) {
    SCOPED_TRACE(command);
    auto answers = std::make_shared<Answers>();
    auto call = make_call(command, bytes(), answers, "chat_popup_1");
    ASSERT_TRUE(route_command(shell.app(), call));
    EXPECT_EQ(answers->answers(), 1);
    if (std::string(command) == "get_pending_nav") {
      EXPECT_EQ(answers->reply, "ok null");
    }
  }
  // get_pending_nav ignores its args; with nothing stored, repeated calls keep answering null.
  for (int i = 0; i < 3; ++i) {
    auto answers = std::make_shared<Answers>();
    auto call = make_call("get_pending_nav", json::object({{"nav_type", "a"}, {"nav_topic", "b"}}), answers);
    ASSERT_TRUE(route_command(shell.app(), call));
    EXPECT_EQ(answers->reply, "ok null");
  }
}

// The application's permission list and the router serve the same commands: a
// command added to one alone is either refused by the permissions or never served.
TEST(RouterTable, HoldsTheApplicationPermissionListsNames) {
  // The size check shows the names hold no duplicate; the set comparison then requires the
  // permission list to hold exactly the same names.
  const std::set<std::string_view> routed(kCommandNames.begin(), kCommandNames.end());
  const auto& acl = permissions::kAppAcl.commands;
  EXPECT_EQ(routed.size(), kCommandNames.size());
  EXPECT_EQ(routed, std::set<std::string_view>(acl.begin(), acl.end()));
}

}  // namespace
}  // namespace parlune
