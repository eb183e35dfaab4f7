// Showing and hiding a page's own window, and the record of when it last showed.

#include <optional>

#include "shell/commands.h"
#include "shell/popup_visibility.h"
#include "shell_fixture.h"

namespace parlune::test {
namespace {

using Lines = std::vector<std::string>;
using fw::WindowOpKind;

// shown_since holds only for a record taken at or after the given time. An unknown label gives
// false even for a default time point.
TEST(LastShown, ShownSinceCountsEqualAndLaterRecordsOnly) {
  EXPECT_FALSE(shown_since("never_recorded", ShownClock::time_point{}));

  const auto before = ShownClock::now();
  record_shown("w_last_shown");
  const auto after = ShownClock::now();
  EXPECT_TRUE(shown_since("w_last_shown", before));
  EXPECT_FALSE(shown_since("w_last_shown", after + std::chrono::nanoseconds(1)));
  EXPECT_FALSE(shown_since("W_LAST_SHOWN", before));  // labels compare byte for byte

  // A later record replaces the earlier one.
  record_shown("w_last_shown");
  EXPECT_TRUE(shown_since("w_last_shown", after));
}

TEST(LastShown, EqualTimeCountsAsShown) {
  // The recorded time is taken inside record_shown; find it by stepping back from
  // a bound until shown_since turns true, then check the step just past it.
  const auto before = ShownClock::now();
  record_shown("w_equal");
  auto at = ShownClock::now();
  while (!shown_since("w_equal", at)) at -= std::chrono::nanoseconds(1);
  // No earlier bound than before can be the recorded time, so at is that time, and one nanosecond
  // past it is already false. A record equal to the bound therefore counts.
  EXPECT_GE(at, before);
  EXPECT_FALSE(shown_since("w_equal", at + std::chrono::nanoseconds(1)));
}

class ShowSelf : public ShellWindows {};

// show_self always unminimizes and shows. A missing focus value acts as true, and only false
// leaves out set_focus. Each call records the time and returns an empty monostate result.
TEST_F(ShowSelf, FocusDecidesTheRequestsAndTheTimeIsAlwaysRecorded) {
  const struct {
    std::optional<bool> focus;
    Lines requests;
  } cases[] = {
      {std::nullopt, {"unminimize chat_popup_3", "show chat_popup_3", "set_focus chat_popup_3"}},
      {true, {"unminimize chat_popup_3", "show chat_popup_3", "set_focus chat_popup_3"}},
      {false, {"unminimize chat_popup_3", "show chat_popup_3"}},
  };
  for (const auto& c : cases) {
    h.backend.clear_log();
    h.backend.set_visible("chat_popup_3", false);
    (void)window("chat_popup_3").minimize();
    // The log is cleared a second time so that the minimize request, whose result is discarded, is
    // not compared.
    h.backend.clear_log();
    const auto before = ShownClock::now();
    auto result = show_self(window("chat_popup_3"), c.focus);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(std::get<std::monostate>(*result), std::monostate{});
    EXPECT_EQ(h.backend.log(), c.requests);
    EXPECT_TRUE(shown_since("chat_popup_3", before));
    auto state = *h.backend.window_state("chat_popup_3");
    EXPECT_TRUE(state.visible);
    EXPECT_FALSE(state.minimized);
    EXPECT_EQ(state.focused, c.focus.value_or(true));
  }
}

// All three requests are still sent in order, their failures are ignored, and the show is recorded
// as if they had succeeded.
TEST_F(ShowSelf, EveryRequestFailingStillAnswersNullAndRecords) {
  for (auto kind : {WindowOpKind::unminimize, WindowOpKind::show, WindowOpKind::set_focus})
    h.backend.fail_request("main", kind, "no");
  const auto before = ShownClock::now();
  auto result = show_self(window("main"), true);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(h.backend.log(), (Lines{"unminimize main", "show main", "set_focus main"}));
  EXPECT_TRUE(shown_since("main", before));
}

// A failed unminimize or show does not stop the later requests, so set_focus is still sent.
TEST_F(ShowSelf, BringToFrontSendsAllThreeDespiteFailures) {
  h.backend.fail_request("chat_popup_1", WindowOpKind::unminimize, "gone");
  h.backend.fail_request("chat_popup_1", WindowOpKind::show, "gone");
  bring_to_front(window("chat_popup_1"));
  EXPECT_EQ(h.backend.log(), (Lines{"unminimize chat_popup_1", "show chat_popup_1", "set_focus chat_popup_1"}));
}

// hide_popup hides whichever window calls it, main included. When the hide fails, the framework's
// text is returned as the error.
TEST_F(ShowSelf, HidePopupHidesAnyCallerAndPassesOnAFailedHide) {
  h.backend.set_visible("main", true);
  auto hidden = hide_popup(window("main"));
  ASSERT_TRUE(hidden.ok());
  EXPECT_FALSE(h.backend.window_state("main")->visible);

  h.backend.fail_request("chat_popup_2", WindowOpKind::hide, "the window is gone");
  auto failed = hide_popup(window("chat_popup_2"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error_text(), "the window is gone");
  EXPECT_EQ(h.backend.log(), (Lines{"hide main", "hide chat_popup_2"}));
}

}  // namespace
}  // namespace parlune::test
