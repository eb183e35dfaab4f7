// The pages of the windows created hidden at start wait for the first page the user
// sees; requests that need them open them at once.
#include <gtest/gtest.h>

#include <functional>

#include "framework/headless/headless_backend.h"
#include "support/headless_app.h"

namespace parlune {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const Lines kHidden = {"chat_popup_1", "chat_popup_2", "chat_popup_3", "chat_popup_4", "chat_popup_5", "notif_popup"};

std::string page_of(const std::string& label) {
  return label == "notif_popup" ? "parlune://app.localhost/notif-popup.html" : "parlune://app.localhost/popup.html";
}

struct Started : test::StartedHeadlessApp {
  using StartedHeadlessApp::StartedHeadlessApp;
  std::string backend_url(const std::string& label) const { return backend.window_state(label)->url; }
};

Lines navigations_of_all_hidden() {
  Lines lines;
  for (const auto& label : kHidden) lines.push_back("navigate " + label + " " + page_of(label));
  return lines;
}

TEST(DeferredLoads, HiddenStartWindowsLoadOnceMainHasLoaded) {
  Started s;
  // Created empty, while main loads at once; a caller sees the page each will show.
  for (const auto& label : kHidden) {
    EXPECT_EQ(s.backend_url(label), "") << label;
    EXPECT_EQ(*s.window(label).current_url(), page_of(label)) << label;
  }
  EXPECT_EQ(s.backend_url("main"), "parlune://app.localhost/index.html");
  EXPECT_EQ(s.backend.timers(), std::vector<std::chrono::milliseconds>{3000ms});

  s.backend.inject_page_loaded("chat_popup_1");  // not the page they wait for
  EXPECT_EQ(s.backend.log(), Lines{});
  s.backend.inject_page_loaded("main");
  EXPECT_EQ(s.backend.log(), navigations_of_all_hidden());
  for (const auto& label : kHidden) EXPECT_EQ(s.backend_url(label), page_of(label)) << label;

  // Each page is loaded once: neither main's next load nor the fallback loads it again.
  s.backend.clear_log();
  s.backend.inject_page_loaded("main");
  s.backend.fire_timers();
  EXPECT_EQ(s.backend.log(), Lines{});
}

TEST(DeferredLoads, FallbackLoadsThePagesWhenMainNeverLoads) {
  for (bool build_main : {true, false}) {
    SCOPED_TRACE(build_main ? "main built, its page never loads" : "no main window");
    Started s(build_main);
    EXPECT_EQ(s.backend.log(), Lines{});
    s.backend.fire_timers();
    EXPECT_EQ(s.backend.log(), navigations_of_all_hidden());
    s.backend.clear_log();
    s.backend.inject_page_loaded("main");
    EXPECT_EQ(s.backend.log(), Lines{});
  }
}

TEST(DeferredLoads, RequestsOnAWaitingWindow) {
  const std::string target = "https://talk.example/chat?topic=7";
  struct Case {
    const char* name;
    std::function<Status(const fw::Window&)> act;
    Lines at_once;                // backend requests the act makes
    bool still_waiting;           // whether main's load then loads its page
    std::string url_after_start;  // where the window is once the others have been released
  };
  const std::string popup = page_of("chat_popup_2");
  const Case cases[] = {
      {"navigate replaces the waiting page",
       [&](const fw::Window& w) { return w.navigate(target); },
       {"navigate chat_popup_2 " + target},
       false,
       target},
      {"show loads the waiting page first",
       [](const fw::Window& w) { return w.show(); },
       {"navigate chat_popup_2 " + popup, "show chat_popup_2"},
       false,
       popup},
      {"set_focus leaves it waiting",
       [](const fw::Window& w) { return w.set_focus(); },
       {"set_focus chat_popup_2"},
       true,
       popup},
      {"an unparsable address leaves it waiting",
       [](const fw::Window& w) { return w.navigate("https://[::1"); },
       {},
       true,
       popup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    (void)c.act(s.window("chat_popup_2"));
    EXPECT_EQ(s.backend.log(), c.at_once);
    s.backend.clear_log();
    s.backend.inject_page_loaded("main");
    Lines expected;
    for (const auto& label : kHidden)
      if (label != "chat_popup_2" || c.still_waiting) expected.push_back("navigate " + label + " " + page_of(label));
    EXPECT_EQ(s.backend.log(), expected);
    EXPECT_EQ(*s.window("chat_popup_2").current_url(), c.url_after_start);
  }
}

// A script evaluated in an empty view would be lost with it: it runs once the page is there.
TEST(DeferredLoads, ScriptsWaitForTheWindowsPage) {
  Started s;
  fw::Window toast = s.window("notif_popup");
  ASSERT_TRUE(toast.eval_script("fill(1)").ok());
  ASSERT_TRUE(toast.eval_script("fill(2)").ok());
  ASSERT_TRUE(toast.show().ok());
  EXPECT_EQ(s.backend.log(), (Lines{"navigate notif_popup " + page_of("notif_popup"), "show notif_popup"}));
  s.backend.clear_log();
  s.backend.inject_page_loaded("notif_popup");
  EXPECT_EQ(s.backend.log(), (Lines{"eval_script notif_popup fill(1)", "eval_script notif_popup fill(2)"}));
  s.backend.clear_log();
  ASSERT_TRUE(toast.eval_script("fill(3)").ok());
  EXPECT_EQ(s.backend.log(), (Lines{"eval_script notif_popup fill(3)"}));

  // Released with the others, a page still loading holds its scripts the same way;
  // main's own scripts never wait.
  s.backend.inject_page_loaded("main");
  s.backend.clear_log();
  ASSERT_TRUE(s.window("chat_popup_4").eval_script("wake()").ok());
  ASSERT_TRUE(s.window("main").eval_script("hook()").ok());
  EXPECT_EQ(s.backend.log(), (Lines{"eval_script main hook()"}));
  s.backend.inject_page_loaded("chat_popup_4");
  EXPECT_EQ(s.backend.log(), (Lines{"eval_script main hook()", "eval_script chat_popup_4 wake()"}));
}

TEST(DeferredLoads, AWindowMadeAnewUnderAWaitingLabelKeepsItsOwnPage) {
  Started s;
  s.backend.remove_window("notif_popup");
  WindowEntry fallback = *s.app->config().window("notif_popup");
  fallback.url = "other.html";
  ASSERT_TRUE(s.app->window_builder(fallback)->build().ok());
  EXPECT_EQ(*s.window("notif_popup").current_url(), "parlune://app.localhost/other.html");
  s.backend.clear_log();
  s.backend.inject_page_loaded("main");
  for (const auto& line : s.backend.log()) EXPECT_EQ(line.find("notif_popup"), std::string::npos) << line;
}

}  // namespace
}  // namespace parlune
