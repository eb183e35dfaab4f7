// Choosing a chat pop-up: reuse by topic or address, the first hidden slot with its
// delayed show, and takeover.

#include <optional>
#include <string>

#include "shell/commands.h"
#include "shell_fixture.h"

namespace parlune::test {
namespace {

using Lines = std::vector<std::string>;
using fw::WindowOpKind;

// The wake script as a std::string, so it can be appended to expected log lines. Reusing a visible
// pop-up always ends by evaluating it in that window.
const std::string kWake = std::string(popup_wake_script);

// A fixture over ShellWindows with two helpers: open for short requests, and all_visible to use up
// every free slot.
class ChatPopups : public ShellWindows {
 protected:
  // Takes the address first, unlike open_popup, so most calls pass only that. The caller defaults
  // to none, by_user to false, and the title to the one the expected set_title lines name.
  CommandResult open(const std::string& url, std::optional<std::string_view> caller = std::nullopt,
                     bool by_user = false, const std::string& title = "대화") {
    return open_popup(h.app(), caller, url, title, by_user);
  }
  void all_visible() {
    // Shows chat_popup_1 to chat_popup_5 on topics t1 to t5, so no hidden slot is left and a
    // request on any other topic must go to takeover. The log is then cleared so that only the
    // request's own actions are compared.
    for (int n = 1; n <= 5; ++n)
      show_at("chat_popup_" + std::to_string(n), "https://svc.example/main?topic=t" + std::to_string(n));
    h.backend.clear_log();
  }
};

TEST_F(ChatPopups, ReuseMatchesByDecodedTopicElseByWholeAddress) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> visible;  // label, address
    std::string request;
    Lines expected;
  } cases[] = {
      {"same topic, other host, path and items",
       {{"chat_popup_2", "https://other.example/x?a=1&topic=room%201"}},
       "https://svc.example/main?topic=room+1&name=x",
       {"unminimize chat_popup_2", "show chat_popup_2", "eval_script chat_popup_2 " + kWake}},
      {"other topic on the same path loads the first hidden",
       {{"chat_popup_1", "https://svc.example/main?topic=B"}},
       "https://svc.example/main?topic=A",
       {"navigate chat_popup_2 https://svc.example/main?topic=A", "set_title chat_popup_2 대화"}},
      {"letter case counts",
       {{"chat_popup_1", "https://svc.example/main?topic=abc"}},
       "https://svc.example/main?topic=ABC",
       {"navigate chat_popup_2 https://svc.example/main?topic=ABC", "set_title chat_popup_2 대화"}},
      {"empty topics match, with or without '='",
       {{"chat_popup_4", "https://svc.example/main?topic"}},
       "https://svc.example/p?topic=",
       {"unminimize chat_popup_4", "show chat_popup_4", "eval_script chat_popup_4 " + kWake}},
      {"first topic item counts",
       {{"chat_popup_1", "https://svc.example/main?topic=a&topic=b"}},
       "https://svc.example/main?topic=a",
       {"unminimize chat_popup_1", "show chat_popup_1", "eval_script chat_popup_1 " + kWake}},
      {"no topic: same serialized address",
       {{"chat_popup_3", "https://svc.example/main?wb_channel=c%201"}},
       "HTTPS://SVC.example:443/main?wb_channel=c%201",
       {"unminimize chat_popup_3", "show chat_popup_3", "eval_script chat_popup_3 " + kWake}},
      {"no topic: another address",
       {{"chat_popup_1", "https://svc.example/main?wb_channel=1"}},
       "https://svc.example/main?wb_channel=2",
       {"navigate chat_popup_2 https://svc.example/main?wb_channel=2", "set_title chat_popup_2 대화"}},
      {"topic on one side only compares addresses",
       {{"chat_popup_1", "https://svc.example/main"}},
       "https://svc.example/main?topic=",
       {"navigate chat_popup_2 https://svc.example/main?topic=", "set_title chat_popup_2 대화"}},
      {"two visible with the topic: the earlier label",
       {{"chat_popup_4", "https://svc.example/main?topic=z"}, {"chat_popup_2", "https://svc.example/main?topic=z"}},
       "https://svc.example/main?topic=z",
       {"unminimize chat_popup_2", "show chat_popup_2", "eval_script chat_popup_2 " + kWake}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every slot is hidden first so that a window shown by an earlier case cannot be picked up by
    // this one.
    for (auto label : popup_labels) h.backend.set_visible(label, false);
    // The last case shows chat_popup_4 before chat_popup_2 yet expects chat_popup_2, so the scan
    // goes by label order, not by the order the windows were shown.
    for (const auto& [label, url] : c.visible) show_at(label, url);
    h.backend.clear_log();
    auto result = open(c.request);
    ASSERT_TRUE(result.ok()) << result.error_text();
    EXPECT_EQ(actions(), c.expected);
  }
}

// Reuse looks only at visible windows. chat_popup_1 already holds topic x but is hidden, so it is
// taken as the first hidden slot and loaded again with navigate and set_title. The visible
// chat_popup_2, on topic y, is left alone.
TEST_F(ChatPopups, AHiddenPopupOnTheConversationIsLoadedAfresh) {
  h.backend.set_window_url("chat_popup_1", "https://svc.example/main?topic=x");
  show_at("chat_popup_2", "https://svc.example/main?topic=y");
  h.backend.clear_log();
  ASSERT_TRUE(open("https://svc.example/main?topic=x").ok());
  EXPECT_EQ(actions(),
            (Lines{"navigate chat_popup_1 https://svc.example/main?topic=x", "set_title chat_popup_1 대화"}));
  EXPECT_FALSE(h.backend.window_state("chat_popup_1")->visible);  // the page or the delayed show shows it
}

// With caller main and by_user true, reuse adds set_focus plus an always-on-top that is set and
// then cleared right after show. This lifts the window above the others without leaving it pinned,
// and the wake script still comes last.
TEST_F(ChatPopups, ByUserBringsToFrontAndFlashesOnTop) {
  show_at("chat_popup_1", "https://svc.example/main?topic=q");
  h.backend.clear_log();
  ASSERT_TRUE(open("https://svc.example/main?topic=q", "main", true).ok());
  EXPECT_EQ(actions(), (Lines{"unminimize chat_popup_1", "show chat_popup_1", "set_focus chat_popup_1",
                              "set_always_on_top chat_popup_1 true", "set_always_on_top chat_popup_1 false",
                              "eval_script chat_popup_1 " + kWake}));
}

// Each window fails in its own way. chat_popup_1 is visible on the topic but cannot report its
// address, and chat_popup_2 is visible with an address that does not parse. chat_popup_3 cannot
// say whether it is visible, and chat_popup_4 does not exist. None of them can be reused or
// counted as hidden, so the load reaches chat_popup_5 and open still succeeds.
TEST_F(ChatPopups, ScansPassOverWindowsWhoseQuestionsFail) {
  show_at("chat_popup_1", "https://svc.example/main?topic=q");
  h.backend.fail_request("chat_popup_1", WindowOpKind::current_url, "no view");
  h.backend.set_window_url("chat_popup_2", "not a url");
  h.backend.set_visible("chat_popup_2", true);
  h.backend.fail_request("chat_popup_3", WindowOpKind::is_visible, "no answer");
  h.backend.remove_window("chat_popup_4");
  h.backend.clear_log();
  ASSERT_TRUE(open("https://svc.example/main?topic=q").ok());
  EXPECT_EQ(actions(),
            (Lines{"navigate chat_popup_5 https://svc.example/main?topic=q", "set_title chat_popup_5 대화"}));
}

// With all five visible on other topics, the takeover target is chat_popup_1. The exception is a
// request from chat_popup_1 itself, which moves the target to chat_popup_2 so the caller is not
// replaced. Takeover navigates, sets the given title and shows at once, with no wake script and no
// focus.
TEST_F(ChatPopups, TakeoverTargetDependsOnTheCaller) {
  const struct {
    std::optional<std::string_view> caller;
    std::string target;
  } cases[] = {
      {std::nullopt, "chat_popup_1"},   {"main", "chat_popup_1"},         {"notif_popup", "chat_popup_1"},
      {"chat_popup_1", "chat_popup_2"}, {"chat_popup_2", "chat_popup_1"}, {"chat_popup_5", "chat_popup_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.caller.value_or("(none)")));
    // Called every round because the previous round moved one slot to topic new, and that slot
    // would otherwise be reused.
    all_visible();
    ASSERT_TRUE(open("https://svc.example/main?topic=new", c.caller, false, "새 대화").ok());
    EXPECT_EQ(actions(), (Lines{"navigate " + c.target + " https://svc.example/main?topic=new",
                                "set_title " + c.target + " 새 대화", "unminimize " + c.target, "show " + c.target}));
    EXPECT_EQ(delayed_shows_alive(), 0u);  // a takeover shows at once
  }
}

// The target is fixed by the caller alone. When that window is missing, open fails with the
// not-found text and sends no action, and no other visible pop-up is taken instead.
TEST_F(ChatPopups, MissingTakeoverTargetIsAnErrorEvenWithOtherPopups) {
  const struct {
    std::optional<std::string_view> caller;
    const char* missing;
  } cases[] = {{std::nullopt, "chat_popup_1"}, {"chat_popup_1", "chat_popup_2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    // Brings back the window that the previous round removed.
    h.create_all_windows();
    all_visible();
    h.backend.remove_window(c.missing);
    auto result = open("https://svc.example/main?topic=new", c.caller);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), "팝업 창을 찾을 수 없습니다");
    EXPECT_EQ(actions(), Lines{});
  }
}

// When navigate or set_title fails on the chosen window, open returns the framework's text
// unchanged and stops there: no show, no other slot and no delayed show. Both paths land on
// chat_popup_1 here: the free-slot path because it is the first hidden slot, and takeover because
// there is no caller.
TEST_F(ChatPopups, FailedNavigateOrSetTitlePassesOnTheFrameworkText) {
  const struct {
    const char* name;
    bool takeover;
    WindowOpKind failing;
    Lines expected;
  } cases[] = {
      {"free slot, navigate", false, WindowOpKind::navigate, {"navigate chat_popup_1 https://svc.example/c"}},
      {"free slot, set_title",
       false,
       WindowOpKind::set_title,
       {"navigate chat_popup_1 https://svc.example/c", "set_title chat_popup_1 대화"}},
      {"takeover, navigate", true, WindowOpKind::navigate, {"navigate chat_popup_1 https://svc.example/c"}},
      {"takeover, set_title",
       true,
       WindowOpKind::set_title,
       {"navigate chat_popup_1 https://svc.example/c", "set_title chat_popup_1 대화"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the failure set in the previous round, so only this round's failing request applies.
    h.backend.clear_failures();
    for (auto label : popup_labels) h.backend.set_visible(label, false);
    if (c.takeover) all_visible();
    h.backend.fail_request("chat_popup_1", c.failing, "web view refused");
    h.backend.clear_log();
    auto result = open("https://svc.example/c");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), "web view refused");
    EXPECT_EQ(actions(), c.expected);  // nothing shown, no other slot tried
    EXPECT_EQ(delayed_shows_alive(), 0u);
  }
}

// open_chat_popup parses the address before anything else, and a refused address returns the
// parser's own message as the error text.
TEST_F(ChatPopups, AnAddressTheParserRefusesTouchesNoWindow) {
  const struct {
    const char* url;
    const char* text;
  } cases[] = {
      {"/main?topic=1", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://svc.example:99999/", "invalid port number"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://a b/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = open_chat_popup(h.app(), window("main"), c.url, "t", std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), c.text);
  }
  // The full backend log, not only actions(), is checked after every case has run. So none of the
  // refused addresses led to any window request at all, not even a question.
  EXPECT_EQ(h.backend.log(), Lines{});
}

// However it is written, a script address is refused before any window is touched,
// whichever pop-ups are free, visible or on the same topic; other schemes still load.
TEST_F(ChatPopups, AScriptAddressIsRefusedAndTouchesNoWindow) {
  // Spellings that still begin with the script scheme once upper case, leading spaces or control
  // characters, and a tab or newline inside the word are set aside. Two of them also carry a topic
  // item in their text.
  const char* scripts[] = {
      "javascript:alert(1)",
      "JavaScript:alert(document.domain)",
      "  javascript:void(0)",
      "java\tscript:alert(1)",
      "jav\nascript:alert(1)",
      "\x01javascript:alert(1)",
      "javascript://svc.example/main?topic=t1%0Aalert(1)",
      "javascript:/*?topic=t2*/alert(1)",
  };
  // Two passes: the first before all_visible, the second after it. The refusal is thus checked
  // both with free slots and with every pop-up visible.
  for (int visible = 0; visible <= 5; visible += 5) {
    if (visible) all_visible();
    for (const char* url : scripts) {
      SCOPED_TRACE(url);
      auto result = open_chat_popup(h.app(), window("main"), url, "t", true);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error_text(), "스크립트 주소는 팝업으로 열 수 없습니다");
      EXPECT_EQ(actions(), Lines{});
    }
  }
  EXPECT_EQ(delayed_shows_alive(), 0u);

  // Addresses that must still load: other schemes, a scheme that only starts with the same
  // letters, and the word inside an https path.
  const struct {
    const char* url;
    const char* loaded;
  } others[] = {
      {"data:text/html,<p>x</p>", "data:text/html,<p>x</p>"},
      {"about:blank", "about:blank"},
      {"javascripts:x", "javascripts:x"},
      {"https://svc.example/javascript:x", "https://svc.example/javascript:x"},
  };
  // All five pop-ups are still visible from the second pass above, so each of these loads is a
  // takeover. With caller main it lands on chat_popup_1, and only its first action is checked.
  for (const auto& c : others) {
    SCOPED_TRACE(c.url);
    h.backend.clear_log();
    ASSERT_TRUE(open_chat_popup(h.app(), window("main"), c.url, "t", false).ok());
    EXPECT_EQ(actions().at(0), std::string("navigate chat_popup_1 ") + c.loaded);
  }
}

// open_chat_popup passes on the calling window's label and by_user. Caller chat_popup_1 moves the
// takeover to chat_popup_2, and by_user adds set_focus and the on-top flash after the show.
TEST_F(ChatPopups, OpenChatPopupPassesItsCallerAndByUser) {
  all_visible();
  ASSERT_TRUE(open_chat_popup(h.app(), window("chat_popup_1"), "https://svc.example/x", "x", true).ok());
  EXPECT_EQ(actions(), (Lines{"navigate chat_popup_2 https://svc.example/x", "set_title chat_popup_2 x",
                              "unminimize chat_popup_2", "show chat_popup_2", "set_focus chat_popup_2",
                              "set_always_on_top chat_popup_2 true", "set_always_on_top chat_popup_2 false"}));
}

// ---- The delayed show (each case waits out the real 1.2 s)

TEST_F(ChatPopups, ANotYetShownLoadIsShownWithoutFocusAndRecorded) {
  // A load into a hidden slot is followed, after the delay, by unminimize and show but no
  // set_focus. The show is recorded, so shown_since from a time taken before open holds.
  const auto before = ShownClock::now();
  ASSERT_TRUE(open("https://svc.example/main?topic=d").ok());
  ASSERT_TRUE(delayed_shows_end());
  EXPECT_EQ(actions(), (Lines{"navigate chat_popup_1 https://svc.example/main?topic=d", "set_title chat_popup_1 대화",
                              "unminimize chat_popup_1", "show chat_popup_1"}));
  EXPECT_TRUE(shown_since("chat_popup_1", before));
  EXPECT_FALSE(h.backend.window_state("chat_popup_1")->focused);
}

// The delayed show leaves a pop-up alone when it is already visible or has a show recorded since
// its load. In the third case the record comes before open, so it predates the load and the
// delayed show still acts.
TEST_F(ChatPopups, DelayedShowLeavesAPopupThePageShowedOrThatIsVisible) {
  const struct {
    const char* name;
    bool record_before_load;
    bool show_self_after;
    bool made_visible;
    Lines after_load;
  } cases[] = {
      {"page called show_self",
       false,
       true,
       false,
       {"unminimize chat_popup_1", "show chat_popup_1", "set_focus chat_popup_1"}},
      {"visible without a record", false, false, true, {}},
      {"a show_self before the load does not count",
       true,
       false,
       false,
       {"unminimize chat_popup_1", "show chat_popup_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.backend.set_visible("chat_popup_1", false);
    if (c.record_before_load) record_shown("chat_popup_1");
    ASSERT_TRUE(open(std::string("https://svc.example/main?topic=") + c.name).ok());
    // Clearing after open leaves only show_self's requests and whatever the delayed show sends.
    h.backend.clear_log();
    if (c.show_self_after) {
      ASSERT_TRUE(show_self(window("chat_popup_1"), std::nullopt).ok());
    }
    if (c.made_visible) h.backend.set_visible("chat_popup_1", true);
    ASSERT_TRUE(delayed_shows_end());
    EXPECT_EQ(actions(), c.after_load);
  }
}

// The second load arrives while chat_popup_1 is still hidden, so it takes the same slot again. A
// single unminimize and show follow both loads, and the window ends on the second address.
TEST_F(ChatPopups, TwoQuickLoadsShareTheFirstHiddenPopupAndShowItOnce) {
  ASSERT_TRUE(open("https://svc.example/main?topic=first").ok());
  // Apart enough that the first delayed show has acted when the second looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(open("https://svc.example/main?topic=second").ok());
  ASSERT_TRUE(delayed_shows_end());
  EXPECT_EQ(actions(),
            (Lines{"navigate chat_popup_1 https://svc.example/main?topic=first", "set_title chat_popup_1 대화",
                   "navigate chat_popup_1 https://svc.example/main?topic=second", "set_title chat_popup_1 대화",
                   "unminimize chat_popup_1", "show chat_popup_1"}));
  EXPECT_EQ(*window("chat_popup_1").current_url(), "https://svc.example/main?topic=second");
}

}  // namespace
}  // namespace parlune::test
