/*
 * Tests handle_framework_command, which answers some page commands itself: window actions on the
 * calling window, autostart, opening targets and notifications. For any other command it returns
 * false and leaves the call for the bridge. Each test builds a Call whose responder fills a shared
 * promise, hands the invocation to the handler, and waits up to ten seconds for its single answer.
 * The platform services are fakes passed in through AppHandlers, so a test can read what was
 * opened or sent and can force failures. The fixture's app allows opening with shell open set to
 * true; tests of other shell settings build their own app.
 */
#include "framework/framework_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "platform/autostart.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "support/headless_app.h"

namespace parlune::fw {
namespace {

// Holds what the responder reported: resolved or rejected, and the text. On success the text is
// JSON as the page gets it, such as "null", "true" or "\"granted\"".
struct Answer {
  bool ok = false;
  std::string text;
  bool operator==(const Answer&) const = default;
};

// gtest uses this when an expectation fails, so a mismatch reads as "resolved null" or "rejected
// hide failed".
std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.ok ? "resolved " : "rejected ") << a.text;
}

// A page call and the one answer it gets, from whichever thread answers it.
struct Call {
  // The label goes into both the window and the webview label, and it defaults to chat_popup_2,
  // the window the expected backend requests name.
  explicit Call(std::string command, nlohmann::json args = nlohmann::json::object(),
                std::string label = "chat_popup_2") {
    invocation.command = std::move(command);
    invocation.args = std::move(args);
    invocation.window_label = label;
    invocation.webview_label = label;
    // The default member initializer has made the promise before this body runs. The lambda keeps
    // its own copy of the shared_ptr, so the promise stays alive whichever thread answers and
    // whenever it does. A second set_value on it would throw std::future_error.
    invocation.responder = Responder([answer = answer](bool ok, std::string text) {
      answer->set_value(Answer{ok, std::move(text)});
    });
  }
  // A promise gives out its future only once, so wait() can run only once per Call. The ten-second
  // limit turns a call that is never answered into "<no answer>" instead of a test that hangs.
  Answer wait() {
    auto future = answer->get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return Answer{false, "<no answer>"};
    return future.get();
  }
  std::shared_ptr<std::promise<Answer>> answer = std::make_shared<std::promise<Answer>>();
  Invocation invocation;
};

// Keeps the autostart state in memory. While failure is set, all three methods reject with that
// text, and enable or disable leaves the state as it was.
class FakeAutostart : public platform::Autostart {
 public:
  Result<bool> is_enabled() override {
    if (failure) return make_error(*failure);
    return enabled;
  }
  Status enable() override { return change(true); }
  Status disable() override { return change(false); }
  bool enabled = false;
  std::optional<std::string> failure;

 private:
  Status change(bool to) {
    if (failure) return make_error(*failure);
    enabled = to;
    return {};
  }
};

// The target is recorded before failure is checked, so an open that fails still appears in opened.
// The mutex guards the list because an answer may come from another thread.
class FakeOpener : public platform::Opener {
 public:
  Status open(const std::string& target) override {
    std::lock_guard lock(mutex);
    opened.push_back(target);
    if (failure) return make_error(*failure);
    return {};
  }
  std::mutex mutex;
  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

class FakeNotifier : public platform::Notifier {
 public:
  void notify(const platform::Notification& n, platform::NotifyDone done) override {
    {
      std::lock_guard lock(mutex);
      sent.push_back(n.title + "|" + n.body.value_or("<none>"));
    }
    done(n.title == refused_title ? Status(make_error("the service refused it")) : Status{});
  }
  std::mutex mutex;
  std::vector<std::string> sent;
  std::string refused_title = "refused";
};

AppContext context_with(nlohmann::json plugin_config) {
  AppContext context = test::minimal_context();
  context.config.plugin_config = std::move(plugin_config);
  return context;
}

class FrameworkCommandsTest : public ::testing::Test {
 protected:
  // The configured windows are built here, so chat_popup_2 exists before any test body runs.
  FrameworkCommandsTest() { app.create_configured_windows(); }

  // No process service is given; none of the commands tested here use one.
  AppHandlers with_fakes() const {
    AppHandlers handlers;
    handlers.platform = {.opener = opener, .notifier = notifier, .autostart = autostart, .processes = nullptr};
    return handlers;
  }

  // Handles the call; an unserved call is reported as such and never answered.
  Answer handle(Call& call) {
    // An unserved call returns at once. Its responder is never answered, so waiting would only run
    // out the ten seconds.
    if (!handle_framework_command(app.app(), call.invocation)) return Answer{false, "<not served>"};
    return call.wait();
  }
  // Lets a test pass a temporary Call straight in.
  Answer handle(Call&& call) { return handle(call); }

  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  // Members are initialized in the order they are declared, so with_fakes() reads fake pointers
  // that are already built. The app must stay after them.
  test::HeadlessApp app{with_fakes(), context_with({{"shell", {{"open", true}}}})};
};

TEST_F(FrameworkCommandsTest, WindowCommandsActOnTheCallingWindowOnly) {
  const struct {
    std::string command;
    std::string request;
  } cases[] = {
      {"hide", "hide chat_popup_2"},
      {"show", "show chat_popup_2"},
      {"minimize", "minimize chat_popup_2"},
      {"set_focus", "set_focus chat_popup_2"},
      {"toggle_maximize", "toggle_maximize chat_popup_2"},
  };
  for (const auto& c : cases) {
    app.backend.clear_log();
    // A label in the arguments is not read.
    EXPECT_EQ(handle(Call("plugin:window|" + c.command, {{"label", "notif_popup"}})), (Answer{true, "null"}))
        << c.command;
    EXPECT_EQ(app.backend.log(), std::vector<std::string>{c.request}) << c.command;
  }
}

TEST_F(FrameworkCommandsTest, IsVisibleAnswersTheWindowsState) {
  // A window built by the fixture starts hidden, so the first answer is the JSON text false.
  EXPECT_EQ(handle(Call("plugin:window|is_visible")), (Answer{true, "false"}));
  app.backend.set_visible("chat_popup_2", true);
  EXPECT_EQ(handle(Call("plugin:window|is_visible")), (Answer{true, "true"}));
}

TEST_F(FrameworkCommandsTest, WindowFailuresReachThePage) {
  // A backend failure reaches the page word for word. Once the window is removed, the answer is
  // the not-found text with its label.
  app.backend.fail_request("chat_popup_2", WindowOpKind::hide, "hide failed");
  EXPECT_EQ(handle(Call("plugin:window|hide")), (Answer{false, "hide failed"}));
  app.backend.remove_window("chat_popup_2");
  EXPECT_EQ(handle(Call("plugin:window|show")), (Answer{false, "window not found: chat_popup_2"}));
}

TEST_F(FrameworkCommandsTest, CommandsNotServedHereAreLeftToTheBridge) {
  // Unserved keys include unknown command names, a group missing its "|command" part, a key
  // without the "plugin:" prefix, a group spelled with a capital letter, and a plain command.
  for (const char* key : {"plugin:window|close", "plugin:window|set_title", "plugin:menu|bogus",
                          "plugin:clipboard-manager|read_text", "plugin:notification|bogus", "plugin:shell|execute",
                          "plugin:window", "window|hide", "plugin:Window|hide", "get_pending_nav"}) {
    Call call(key);
    EXPECT_FALSE(handle_framework_command(app.app(), call.invocation)) << key;
    EXPECT_FALSE(call.invocation.responder.answered()) << key;
  }
  // No unserved key made any request to the backend.
  EXPECT_TRUE(app.backend.log().empty());
}

TEST_F(FrameworkCommandsTest, Autostart) {
  EXPECT_EQ(handle(Call("plugin:autostart|is_enabled")), (Answer{true, "false"}));
  EXPECT_EQ(handle(Call("plugin:autostart|enable")), (Answer{true, "null"}));
  EXPECT_EQ(handle(Call("plugin:autostart|is_enabled")), (Answer{true, "true"}));
  EXPECT_EQ(handle(Call("plugin:autostart|disable")), (Answer{true, "null"}));
  EXPECT_FALSE(autostart->enabled);
  // While failure is set, every autostart command is rejected with that text.
  autostart->failure = "entry missing";
  for (const char* name : {"enable", "disable", "is_enabled"})
    EXPECT_EQ(handle(Call(std::string("plugin:autostart|") + name)), (Answer{false, "entry missing"})) << name;
}

TEST_F(FrameworkCommandsTest, OpenChecksTheTargetAgainstThePattern) {
  const std::string refused = "the target is refused: it must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";
  const struct {
    std::string target;
    bool opened;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://ab", true},
      {"mailto:someone@example.com", true},
      {"tel:01012345678", true},
      {"https://한국.kr", true},  // a word character of any script
      {"https://a_", true},
      {"https://a", false},  // nothing after the word character
      {"https://", false},
      {"https:///x", false},
      {"mailto:?subject=hi", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},  // the scheme as written
      {"ftp://example.com", false},
      {" https://example.com", false},  // anchored at the start
      {"https://a\nb", false},          // a line break is not "any character"
  };
  for (const auto& c : cases) {
    const Answer expected = c.opened ? Answer{true, "null"} : Answer{false, refused};
    EXPECT_EQ(handle(Call("plugin:shell|open", {{"path", c.target}})), expected) << c.target;
  }
  std::vector<std::string> want;
  for (const auto& c : cases)
    if (c.opened) want.push_back(c.target);
  // The opener only saw accepted targets, in the order the cases were given.
  EXPECT_EQ(opener->opened, want);
}

TEST_F(FrameworkCommandsTest, OpenArgumentsAndFailures) {
  // The same text comes back for a path that is not text, for an array instead of an object, and
  // for raw bytes as args.
  const std::string needs_path = "open needs the target as the text `path`";
  EXPECT_EQ(handle(Call("plugin:shell|open", {{"path", 3}})), (Answer{false, needs_path}));
  EXPECT_EQ(handle(Call("plugin:shell|open", nlohmann::json::array({"https://example.com"}))),
            (Answer{false, needs_path}));
  Call bytes("plugin:shell|open");
  bytes.invocation.args = Bytes{'h', 't'};
  EXPECT_EQ(handle(bytes), (Answer{false, needs_path}));

  // A failure from the opener reaches the page with its own text.
  opener->failure = "no handler for this kind";
  EXPECT_EQ(handle(Call("plugin:shell|open", {{"path", "https://example.com"}})),
            (Answer{false, "no handler for this kind"}));
}

TEST_F(FrameworkCommandsTest, OpenFollowsTheShellSetting) {
  {
    // With open set to false, every target is refused before the pattern is checked.
    test::HeadlessApp off(with_fakes(), context_with({{"shell", {{"open", false}}}}));
    Call call("plugin:shell|open", {{"path", "https://example.com"}});
    ASSERT_TRUE(handle_framework_command(off.app(), call.invocation));
    EXPECT_EQ(call.wait(), (Answer{false, "opening targets is switched off"}));
  }
  {
    // A string setting replaces the default pattern, and the refusal text quotes that string.
    test::HeadlessApp own(with_fakes(), context_with({{"shell", {{"open", "^https://docs\\."}}}}));
    Call allowed("plugin:shell|open", {{"path", "https://docs.example.com"}});
    ASSERT_TRUE(handle_framework_command(own.app(), allowed.invocation));
    EXPECT_EQ(allowed.wait(), (Answer{true, "null"}));
    Call refused("plugin:shell|open", {{"path", "https://example.com"}});
    ASSERT_TRUE(handle_framework_command(own.app(), refused.invocation));
    EXPECT_EQ(refused.wait(), (Answer{false, "the target is refused: it must match ^https://docs\\."}));
  }
}

TEST_F(FrameworkCommandsTest, Notifications) {
  // The permission queries answer fixed values; the notifier is never asked.
  EXPECT_EQ(handle(Call("plugin:notification|is_permission_granted")), (Answer{true, "true"}));
  EXPECT_EQ(handle(Call("plugin:notification|request_permission")), (Answer{true, "\"granted\""}));
  EXPECT_EQ(handle(Call("plugin:notification|notify", {{"options", {{"title", "새 메시지"}, {"body", "안녕"}}}})),
            (Answer{true, "null"}));
  EXPECT_EQ(handle(Call("plugin:notification|notify", {{"options", {{"title", "only a title"}}}})),
            (Answer{true, "null"}));
  // The title has to sit inside `options`; a top-level title gets the same refusal.
  const Answer needs_title{false, "notify needs `options` with a text `title`"};
  EXPECT_EQ(handle(Call("plugin:notification|notify", {{"options", {{"body", "b"}}}})), needs_title);
  EXPECT_EQ(handle(Call("plugin:notification|notify", {{"title", "not inside options"}})), needs_title);
  EXPECT_EQ(notifier->sent, (std::vector<std::string>{"새 메시지|안녕", "only a title|<none>"}));
}

TEST_F(FrameworkCommandsTest, ABatchGoesOutInOrderAndStopsAtTheFirstFailure) {
  const auto batch = [](std::vector<std::string> titles) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& title : titles) list.push_back({{"title", title}});
    return Call("plugin:notification|batch", {{"notifications", list}});
  };
  EXPECT_EQ(handle(batch({"a", "b"})), (Answer{true, "null"}));
  // "never" is not sent because the batch stops at "refused". An empty batch resolves with null.
  EXPECT_EQ(handle(batch({"c", "refused", "never"})), (Answer{false, "the service refused it"}));
  EXPECT_EQ(handle(batch({})), (Answer{true, "null"}));
  EXPECT_EQ(notifier->sent, (std::vector<std::string>{"a|<none>", "b|<none>", "c|<none>", "refused|<none>"}));
}

}  // namespace
}  // namespace parlune::fw
