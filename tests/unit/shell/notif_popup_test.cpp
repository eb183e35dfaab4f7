// The toast: its script, its placement, its fallback window, and where a click leads.

#include <optional>
#include <string>

#include "base/script_literal.h"
#include "config/build_settings.h"
#include "shell/commands.h"
#include "shell/notif_popup.h"
#include "shell_fixture.h"

namespace parlune::test {
namespace {

using Lines = std::vector<std::string>;
using fw::WindowOpKind;

const std::string kOrigin = build::kServiceOrigin;

TEST(ScriptLiteral, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"("C:\\dir\\")"},
      {"a\bb\tc\nd\fe\rf", R"("a\bb\tc\nd\fe\rf")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"</script><script>alert(1)</script>", R"("</script><script>alert(1)</script>")"},
      {"line\u2028sep\u2029", "\"line\u2028sep\u2029\""},
      {"김민준 😀", "\"김민준 😀\""},
      {"'single'", R"("'single'")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_literal(c.in), c.out) << c.in;
}

// The four inputs are embedded as string literals in a self-running function. It fills title, body
// and icon, where the icon is the title's first character or 'V' when the title is empty, and it
// restarts a 5000 ms hide timer. The card's click hides the toast and invokes
// show_main_and_hide_notif with the type and topic under both key spellings. The close button
// stops propagation so it only hides.
TEST(NotifScript, ExactTextForAFixedInput) {
  EXPECT_EQ(notif_script("새 \"메시지\"", "a\\b\n</script>", "chat", "room 7"),
            "(function(){"
            "var t=\"새 \\\"메시지\\\"\", b=\"a\\\\b\\n</script>\", nt=\"chat\", np=\"room 7\";"
            "var $=function(id){return document.getElementById(id);};"
            "if($('notifTitle')) $('notifTitle').textContent=t||'';"
            "if($('notifBody')) $('notifBody').textContent=b||'';"
            "if($('notifIcon')) $('notifIcon').textContent=t?t.charAt(0):'V';"
            "if(window.__plNotifTimer) clearTimeout(window.__plNotifTimer);"
            "var hide=function(){try{window.__PARLUNE__.window.hide();}catch(e){}};"
            "window.__plNotifTimer=setTimeout(hide,5000);"
            "var card=$('notifCard');"
            "if(card) card.onclick=function(){if(window.__plNotifTimer) clearTimeout(window.__plNotifTimer);hide();"
            "try{window.__PARLUNE__.invoke('show_main_and_hide_notif',"
            "{nav_type:nt,nav_topic:np,navType:nt,navTopic:np});}catch(e){}};"
            "var x=document.querySelector('.notif-close');"
            "if(x) x.onclick=function(ev){ ev.stopPropagation(); hide(); };"
            "})();");
}

// Every byte outside letters, digits and - . _ ~ becomes %XX in upper-case hex. A space is %20,
// not +, and each UTF-8 byte of non-ASCII text is encoded separately. The fixed name item is
// encoded the same way.
TEST(NotifAddresses, EncodeEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(chat_popup_address("a b+c"), kOrigin + "/main?popup=1&notif=1&topic=a%20b%2Bc&name=%EC%B1%84%ED%8C%85");
  EXPECT_EQ(chat_popup_address("Az09-._~/?&=%"),
            kOrigin + "/main?popup=1&notif=1&topic=Az09-._~%2F%3F%26%3D%25&name=%EC%B1%84%ED%8C%85");
  EXPECT_EQ(workboard_popup_address("채널 1"), kOrigin +
                                                   "/main?popup=1&notif=1&wb_channel=%EC%B1%84%EB%84%90%201"
                                                   "&name=%EC%9B%8C%ED%81%AC%EB%B3%B4%EB%93%9C%20%EC%95%8C%EB%A6%BC");
}

class Toast : public ShellWindows {};

TEST_F(Toast, PlacedFromTheMonitorsFullSizeFilledThenShownWithoutFocus) {
  h.backend.set_primary_monitor({-100, 50, 2560, 1440, 2.0});
  ASSERT_TRUE(show_notif(h.app(), "제목", "본문", "chat", "t1").ok());
  EXPECT_EQ(h.backend.log(),
            (Lines{"primary_monitor notif_popup", "set_position notif_popup 910.000000,580.000000",
                   "eval_script notif_popup " + notif_script("제목", "본문", "chat", "t1"), "show notif_popup"}));

  h.backend.clear_log();
  h.backend.set_primary_monitor({0, 0, 1366, 768, 1.25});
  ASSERT_TRUE(show_notif(h.app(), "", "", "", "").ok());
  EXPECT_EQ(h.backend.log()[1], "set_position notif_popup 722.800000,474.400000");
}

// Failures of the monitor query and of the script are swallowed. show_notif still succeeds, no
// set_position is sent, and show still follows.
TEST_F(Toast, WithoutAMonitorOrWithFailingRequestsItIsStillFilledAndShown) {
  h.backend.fail_request("notif_popup", WindowOpKind::primary_monitor, "no monitor");
  h.backend.fail_request("notif_popup", WindowOpKind::eval_script, "no view");
  ASSERT_TRUE(show_notif(h.app(), "t", "b", "", "").ok());
  EXPECT_EQ(actions(), (Lines{"eval_script notif_popup " + notif_script("t", "b", "", ""), "show notif_popup"}));
  EXPECT_FALSE(h.backend.window_state("notif_popup")->position.has_value());
}

// The fallback entry is 360 by 86, resizable false, created hidden, undecorated and without focus,
// always on top and off the taskbar. It is visible afterwards only because show_notif shows it.
TEST_F(Toast, AMissingToastWindowIsMadeFromTheFallbackEntry) {
  h.backend.remove_window("notif_popup");
  ASSERT_TRUE(show_notif(h.app(), "t", "b", "", "").ok());
  auto made = h.backend.window_state("notif_popup");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->entry, notif_fallback_entry());
  EXPECT_EQ(made->entry.url, "notif-popup.html");
  EXPECT_EQ(made->entry.title, "");
  EXPECT_EQ(made->entry.width, 360);
  EXPECT_EQ(made->entry.height, 86);
  EXPECT_FALSE(made->entry.resizable || made->entry.visible || made->entry.decorations || made->entry.focus);
  EXPECT_TRUE(made->entry.always_on_top && made->entry.skip_taskbar && made->entry.focusable);
  EXPECT_TRUE(made->visible);

  // A creation that fails leaves nothing to fill: null, and no window request.
  h.backend.remove_window("notif_popup");
  h.backend.fail_step("create_window:notif_popup", "cannot");
  h.backend.clear_log();
  ASSERT_TRUE(show_notif(h.app(), "t", "b", "", "").ok());
  EXPECT_EQ(h.backend.log(), (Lines{"prepare_window notif_popup", "create_window notif_popup"}));
}

// A chat or workboard click with a topic hides the toast and loads that address into chat_popup_1
// under its own title. An empty or missing topic, or any type other than exactly lower-case chat
// or workboard, brings main forward instead. A workboard click without a topic also runs the
// navigation hook in main.
TEST_F(Toast, AClickFollowsTheNotification) {
  const std::string main_forward[] = {"hide notif_popup", "show main", "unminimize main", "set_focus main"};
  const std::string hook = "eval_script main if(typeof _handleNotifNav==='function')_handleNotifNav('workboard','')";
  const Lines to_main(std::begin(main_forward), std::end(main_forward));
  Lines to_main_hook = to_main;
  to_main_hook.push_back(hook);
  const struct {
    std::optional<std::string> type, topic;
    Lines expected;
  } cases[] = {
      {"chat",
       "a b+c",
       {"hide notif_popup", "navigate chat_popup_1 " + chat_popup_address("a b+c"),
        "set_title chat_popup_1 채팅 - 파를룬"}},
      {"workboard",
       "채널",
       {"hide notif_popup", "navigate chat_popup_1 " + workboard_popup_address("채널"),
        "set_title chat_popup_1 워크보드 알림 - 파를룬"}},
      {"chat", "", to_main},
      {"chat", std::nullopt, to_main},
      {"workboard", "", to_main_hook},
      {"workboard", std::nullopt, to_main_hook},
      {"Chat", "t", to_main},
      {"WORKBOARD", "", to_main},
      {"", "t", to_main},
      {std::nullopt, std::nullopt, to_main},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.value_or("(none)") + " / " + c.topic.value_or("(none)"));
    h.backend.clear_log();
    auto result = show_main_and_hide_notif(h.app(), c.type, c.topic);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(actions(), c.expected);
  }
}

// With neither main nor any pop-up present, each of the four clicks only hides the toast and still
// succeeds.
TEST_F(Toast, AClickWithoutMainOrPopupsOnlyHidesTheToast) {
  for (auto label : popup_labels) h.backend.remove_window(label);
  h.backend.remove_window("main");
  h.backend.clear_log();
  for (const char* type : {"chat", "workboard"}) {
    ASSERT_TRUE(show_main_and_hide_notif(h.app(), type, "x").ok());
    ASSERT_TRUE(show_main_and_hide_notif(h.app(), type, "").ok());
  }
  EXPECT_EQ(actions(), (Lines(4, "hide notif_popup")));
}

// chat_popup_3 is on the same topic once decoded, though on another host, so the click reuses it.
// It is brought to front with the on-top flash and woken, and it is not navigated.
TEST_F(Toast, AReusedPopupKeepsItsPageOnAClick) {
  show_at("chat_popup_3", "https://elsewhere.example/main?topic=a%20b%2Bc");
  h.backend.clear_log();
  ASSERT_TRUE(show_main_and_hide_notif(h.app(), "chat", "a b+c").ok());
  EXPECT_EQ(actions(),
            (Lines{"hide notif_popup", "unminimize chat_popup_3", "show chat_popup_3", "set_focus chat_popup_3",
                   "set_always_on_top chat_popup_3 true", "set_always_on_top chat_popup_3 false",
                   "eval_script chat_popup_3 " + std::string(popup_wake_script)}));
}

}  // namespace
}  // namespace parlune::test
