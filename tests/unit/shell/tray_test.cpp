/*
 * Tests drive the main tray through the headless backend. Each fixture builds all windows and the
 * tray, then clears the backend's log. Injected tray and menu events are judged by the window
 * requests they log. The tooltip and minimize commands are checked for both their success and
 * their error answers.
 */
#include "shell/tray.h"

#include <gtest/gtest.h>

#include "shell/commands.h"
#include "shell_fakes.h"

namespace parlune {
namespace {

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() {
    faked.headless.create_all_windows();
    // The log is cleared after the tray is built, so the logs below hold only what injected events
    // and commands asked for.
    EXPECT_TRUE(build_main_tray(faked.app()));
    faked.backend().clear_log();
  }

  // Hidden and minimised, as a user leaves it.
  void tuck_main_away() {
    // Hidden and minimised, main needs show, unminimize and set_focus, in that order, to come
    // forward. Clearing the log last gives each case an empty start.
    faked.backend().set_visible("main", false);
    (void)faked.app().window("main")->minimize();
    faked.backend().clear_log();
  }

  std::vector<std::string> log() { return faked.backend().log(); }

  test::FakedApp faked;
};

const std::vector<std::string> kBroughtForward = {"show main", "unminimize main", "set_focus main"};

TEST_F(TrayTest, OnlyTheReleaseOfALeftClickBringsMainForward) {
  using K = fw::TrayEvent::Kind;
  using B = fw::MouseButton;
  using S = fw::ButtonState;
  struct Case {
    K kind;
    B button;
    S state;
    bool shows;
  };
  // Of these, only a released left-button click shows main; a released left double-click does not.
  const std::vector<Case> cases = {
      {K::click, B::left, S::up, true},         {K::click, B::left, S::down, false},
      {K::click, B::right, S::up, false},       {K::click, B::right, S::down, false},
      {K::click, B::middle, S::up, false},      {K::click, B::middle, S::down, false},
      {K::double_click, B::left, S::up, false}, {K::double_click, B::left, S::down, false},
      {K::enter, B::left, S::up, false},        {K::move, B::left, S::up, false},
      {K::leave, B::left, S::up, false},
  };
  for (const auto& c : cases) {
    tuck_main_away();
    faked.backend().inject_tray_event(fw::TrayEvent{c.kind, "main", c.button, c.state});
    EXPECT_EQ(log(), c.shows ? kBroughtForward : std::vector<std::string>{})
        << int(c.kind) << " " << int(c.button) << " " << int(c.state);
  }
  auto main = faked.backend().window_state("main");
  // Each case tucks main away first and the last case shows nothing, so main must end hidden.
  EXPECT_FALSE(main->visible);
}

TEST_F(TrayTest, MenuShowBringsMainForwardAndQuitEndsWithZero) {
  tuck_main_away();
  // A visible popup does not change the answer: only main's three requests are logged.
  faked.backend().set_visible("chat_popup_2", true);
  faked.backend().inject_menu_event(fw::MenuEvent{"show"});
  EXPECT_EQ(log(), kBroughtForward);
  auto main = faked.backend().window_state("main");
  EXPECT_TRUE(main->visible && !main->minimized && main->focused);

  faked.backend().clear_log();
  // Ids that differ from "show" or "quit" by case, spacing or text are ignored: nothing is
  // requested and no exit code is set.
  for (const char* other : {"Show", "quit ", "", "main", "열기"})
    faked.backend().inject_menu_event(fw::MenuEvent{other});
  EXPECT_EQ(log(), std::vector<std::string>{});
  EXPECT_FALSE(faked.backend().exit_code());

  faked.backend().inject_menu_event(fw::MenuEvent{"quit"});
  EXPECT_EQ(faked.backend().exit_code(), 0);
  EXPECT_EQ(log(), std::vector<std::string>{"exit 0"});  // nothing hidden or closed first
}

TEST_F(TrayTest, WithoutMainTheHandlersDoNothing) {
  faked.backend().remove_window("main");
  // The removal itself is cleared from the log, so any later entry would come from the handlers.
  faked.backend().clear_log();
  faked.backend().inject_menu_event(fw::MenuEvent{"show"});
  faked.backend().inject_tray_event(
      fw::TrayEvent{fw::TrayEvent::Kind::click, "main", fw::MouseButton::left, fw::ButtonState::up});
  EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(TrayTest, TooltipIsSetUnchangedOrTheFailureIsTheAnswer) {
  // Each tooltip is stored byte for byte, whether empty, space-padded or multi-line, and success
  // carries std::monostate.
  for (const std::string tooltip : {"", "  읽지 않은 메시지 3개  ", "a\nb"}) {
    auto result = update_tray_tooltip(faked.app(), tooltip);
    ASSERT_TRUE(result) << result.error_text();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*result));
    EXPECT_EQ(faked.backend().tray_state("main")->tray.tooltip, tooltip);
  }
  // A step failure keyed "tray_tooltip:main" comes back unchanged as the call's error text.
  faked.backend().fail_step("tray_tooltip:main", "tray is gone");
  EXPECT_EQ(update_tray_tooltip(faked.app(), "x").error_text(), "tray is gone");

  // This app never built a tray, so the lookup fails with the tray-not-found text rather than a
  // backend error.
  test::FakedApp bare;
  EXPECT_EQ(update_tray_tooltip(bare.app(), "x").error_text(), "트레이 아이콘을 찾을 수 없습니다");
}

TEST_F(TrayTest, MinimizeMainAsksEvenWhenHiddenAndPassesTheAnswerOn) {
  tuck_main_away();
  auto result = minimize_main(faked.app());
  ASSERT_TRUE(result);
  EXPECT_EQ(log(), std::vector<std::string>{"minimize main"});

  // Once the backend refuses the minimize, its reason becomes the returned error text.
  faked.backend().fail_request("main", fw::WindowOpKind::minimize, "window manager said no");
  EXPECT_EQ(minimize_main(faked.app()).error_text(), "window manager said no");

  faked.backend().remove_window("main");
  EXPECT_EQ(minimize_main(faked.app()).error_text(), "main window not found");
}

}  // namespace
}  // namespace parlune
