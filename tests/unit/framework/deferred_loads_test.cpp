// The pages of the windows created hidden at start wait until a request needs them;
// callers see each window at its page all the same.
#include <gtest/gtest.h>

#include <functional>

#include "framework/headless/headless_backend.h"
#include "support/headless_app.h"

namespace parlune {
namespace {

using Lines = std::vector<std::string>;

const Lines kHidden = {"chat_popup_1", "chat_popup_2", "chat_popup_3", "chat_popup_4", "chat_popup_5", "notif_popup"};

std::string page_of(const std::string& label) {
  return label == "notif_popup" ? "parlune://app.localhost/notif-popup.html" : "parlune://app.localhost/popup.html";
}

struct Started : test::StartedHeadlessApp {
  using StartedHeadlessApp::StartedHeadlessApp;
  std::string backend_url(const std::string& label) const { return backend.window_state(label)->url; }
};

TEST(DeferredLoads, HiddenStartWindowsWaitUntilNeeded) {
  for (bool build_main : {true, false}) {
    SCOPED_TRACE(build_main ? "main built" : "no main window");
    Started s(build_main);
    // Created empty; a caller sees the page each will show.
    for (const auto& label : kHidden) {
      EXPECT_EQ(s.backend_url(label), "") << label;
      EXPECT_EQ(*s.window(label).current_url(), page_of(label)) << label;
    }
    if (build_main) {
      EXPECT_EQ(s.backend_url("main"), "parlune://app.localhost/index.html");
    }
    // Neither main's loads nor time opens them.
    s.backend.clear_log();
    s.backend.inject_page_loaded("main");
    s.backend.inject_page_loaded("main");
    EXPECT_TRUE(s.backend.timers().empty());
    EXPECT_EQ(s.backend.log(), Lines{});
    for (const auto& label : kHidden) EXPECT_EQ(s.backend_url(label), "") << label;
  }
}

TEST(DeferredLoads, RequestsOnAWaitingWindow) {
  const std::string target = "https://talk.example/chat?topic=7";
  const std::string popup = page_of("chat_popup_2");
  struct Case {
    const char* name;
    std::function<Status(const fw::Window&)> act;
    Lines at_once;        // backend requests the act makes
    std::string url;      // where the window is afterwards, for callers and for the backend
    Lines on_later_show;  // backend requests of a show that comes later
  };
  const Case cases[] = {
      {"navigate replaces the waiting page",
       [&](const fw::Window& w) { return w.navigate(target); },
       {"navigate chat_popup_2 " + target},
       target,
       {"show chat_popup_2"}},
      {"show loads the waiting page first",
       [](const fw::Window& w) { return w.show(); },
       {"navigate chat_popup_2 " + popup, "show chat_popup_2"},
       popup,
       {"show chat_popup_2"}},
      {"set_focus leaves it waiting",
       [](const fw::Window& w) { return w.set_focus(); },
       {"set_focus chat_popup_2"},
       popup,
       {"navigate chat_popup_2 " + popup, "show chat_popup_2"}},
      {"an unparsable address leaves it waiting",
       [](const fw::Window& w) { return w.navigate("https://[::1"); },
       {},
       popup,
       {"navigate chat_popup_2 " + popup, "show chat_popup_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    s.backend.clear_log();
    (void)c.act(s.window("chat_popup_2"));
    EXPECT_EQ(s.backend.log(), c.at_once);
    EXPECT_EQ(*s.window("chat_popup_2").current_url(), c.url);
    s.backend.clear_log();
    ASSERT_TRUE(s.window("chat_popup_2").show().ok());
    EXPECT_EQ(s.backend.log(), c.on_later_show);
    EXPECT_EQ(s.backend_url("chat_popup_2"), c.url);
    // The others still wait.
    EXPECT_EQ(s.backend_url("chat_popup_1"), "");
  }
}

// A script evaluated in an empty view would be lost with it: it runs once the page is there.
TEST(DeferredLoads, ScriptsWaitForTheWindowsPage) {
  Started s;
  s.backend.clear_log();
  fw::Window toast = s.window("notif_popup");
  ASSERT_TRUE(toast.eval_script("fill(1)").ok());
  ASSERT_TRUE(toast.eval_script("fill(2)").ok());
  ASSERT_TRUE(toast.show().ok());
  EXPECT_EQ(s.backend.log(), (Lines{"navigate notif_popup " + page_of("notif_popup"), "show notif_popup"}));
  // Main's own scripts never wait, nor does another window's load release these.
  s.backend.clear_log();
  ASSERT_TRUE(s.window("main").eval_script("hook()").ok());
  s.backend.inject_page_loaded("main");
  EXPECT_EQ(s.backend.log(), (Lines{"eval_script main hook()"}));
  s.backend.clear_log();
  s.backend.inject_page_loaded("notif_popup");
  EXPECT_EQ(s.backend.log(), (Lines{"eval_script notif_popup fill(1)", "eval_script notif_popup fill(2)"}));
  // Once loaded, a script runs at once, and a later load holds nothing back.
  s.backend.clear_log();
  ASSERT_TRUE(toast.eval_script("fill(3)").ok());
  s.backend.inject_page_loaded("notif_popup");
  EXPECT_EQ(s.backend.log(), (Lines{"eval_script notif_popup fill(3)"}));
}

TEST(DeferredLoads, AWindowMadeAnewUnderAWaitingLabelKeepsItsOwnPage) {
  Started s;
  fw::Window toast = s.window("notif_popup");
  ASSERT_TRUE(toast.eval_script("fill(1)").ok());  // held for a page that is never loaded
  s.backend.remove_window("notif_popup");
  WindowEntry fallback = *s.app->config().window("notif_popup");
  fallback.url = "other.html";
  ASSERT_TRUE(s.app->window_builder(fallback)->build().ok());
  EXPECT_EQ(*s.window("notif_popup").current_url(), "parlune://app.localhost/other.html");
  s.backend.clear_log();
  ASSERT_TRUE(s.window("notif_popup").show().ok());
  ASSERT_TRUE(s.window("notif_popup").eval_script("fill(2)").ok());
  s.backend.inject_page_loaded("notif_popup");
  EXPECT_EQ(s.backend.log(), (Lines{"show notif_popup", "eval_script notif_popup fill(2)"}));
}

}  // namespace
}  // namespace parlune
