/*
 * Drives the app over the in-memory headless backend, which records each window request as a text
 * line and keeps per-window and per-tray state that the tests read back. Tests can inject
 * failures, either for one kind of request on one window or for one named creation step, and they
 * stay until clear_failures. Tests can also inject tray events. test::HeadlessApp wraps an app
 * that is not yet running, and StartedHeadlessApp wraps one that has already run. run_app is
 * driven directly to check its order: configured windows, then setup, then the loop until exit.
 */
#include <gtest/gtest.h>

#include <thread>

#include "config/builtin_pages.h"
#include "config/context_builder.h"
#include "contract/backend_contract.h"
#include "support/headless_app.h"

namespace parlune {
namespace {

using fw::WindowOpKind;

TEST(HeadlessBackend, RecordsRequestsInOrderAndKeepsWindowState) {
  test::HeadlessApp h;
  h.create_configured_windows();
  auto popup = h.app().window("chat_popup_2");
  ASSERT_TRUE(popup);
  ASSERT_TRUE(popup->navigate("https://example.com/main?topic=1").ok());
  ASSERT_TRUE(popup->set_title("상담").ok());
  ASSERT_TRUE(popup->show().ok());
  ASSERT_TRUE(popup->set_focus().ok());
  // Each log line is the operation, the window label, then the argument if there is one, in call
  // order.
  EXPECT_EQ(h.backend.log(),
            (std::vector<std::string>{"navigate chat_popup_2 https://example.com/main?topic=1",
                                      "set_title chat_popup_2 상담", "show chat_popup_2", "set_focus chat_popup_2"}));
  EXPECT_EQ(*popup->current_url(), "https://example.com/main?topic=1");
  EXPECT_TRUE(*popup->is_visible());
  EXPECT_TRUE(h.backend.window_state("chat_popup_2")->focused);
  // chat_popup_1 was created but never shown, so requests on one window leave the others as they
  // were.
  EXPECT_FALSE(*h.app().window("chat_popup_1")->is_visible());
}

TEST(HeadlessBackend, KeepsTheBackendContract) {
  test::StartedHeadlessApp h;
  // An empty list means the contract check found no breach.
  EXPECT_EQ(test::backend_contract_breaches(*h.app), std::vector<std::string>{});
  EXPECT_EQ(h.backend.window_state("main")->url, "parlune://app.localhost/second.html");
  EXPECT_EQ(h.backend.tray_state("contract")->tray.tooltip, "파를룬 - 3");
  // The hidden windows' pages were still waiting while it ran.
  EXPECT_EQ(h.backend.window_state("chat_popup_4")->url, "");
}

// A second icon refused for its id leaves the first one's handlers in place.
TEST(HeadlessBackend, TakenTrayIdKeepsTheFirstHandlers) {
  test::HeadlessApp h;
  std::vector<std::string> heard;
  // handler("x") makes a tray handler that records "x", so the test can see which icon's handler
  // an event reached.
  auto handler = [&heard](std::string who) {
    return [&heard, who](const fw::App&, const fw::TrayEvent&) { heard.push_back(who); };
  };
  ASSERT_TRUE(h.app().build_tray({"main", {}, "first", {}, true}, nullptr, handler("first")).ok());
  // Same id "main" as the first icon, so the build is refused even though the tooltip and handler
  // differ.
  EXPECT_FALSE(h.app().build_tray({"main", {}, "second", {}, true}, nullptr, handler("second")).ok());
  h.backend.inject_tray_event(fw::TrayEvent{.id = "main"});
  EXPECT_EQ(heard, std::vector<std::string>{"first"});
  EXPECT_EQ(h.backend.tray_state("main")->tray.tooltip, "first");

  // A tray the backend fails to make leaves its id free.
  h.backend.fail_step("tray:side", "no tray");
  EXPECT_FALSE(h.app().build_tray({"side", {}, "", {}, true}, nullptr, handler("side")).ok());
  h.backend.clear_failures();
  // Succeeds on the same id, which shows the failed attempt did not reserve it.
  EXPECT_TRUE(h.app().build_tray({"side", {}, "", {}, true}, nullptr, handler("side")).ok());
}

TEST(HeadlessBackend, FailuresAndMissingWindowsOnRequest) {
  test::HeadlessApp h;
  h.create_configured_windows();
  EXPECT_FALSE(h.app().window("main").has_value());  // the loop does not create main

  // Only hide on notif_popup is made to fail; other requests and windows answer normally.
  h.backend.fail_request("notif_popup", WindowOpKind::hide, "boom");
  auto toast = h.app().window("notif_popup");
  ASSERT_TRUE(toast);
  auto hidden = toast->hide();
  ASSERT_FALSE(hidden.ok());
  EXPECT_EQ(hidden.error_text(), "boom");
  EXPECT_TRUE(toast->show().ok());  // only the named request fails

  // Dropping the window on the backend side makes the app's lookup miss it.
  h.backend.remove_window("notif_popup");
  EXPECT_FALSE(h.app().window("notif_popup").has_value());
  // A handle kept from before answers every request with an error.
  EXPECT_FALSE(toast->show().ok());
}

TEST(HeadlessBackend, CreationStepsCanFail) {
  test::HeadlessApp h;
  // A prepare_window failure stops window_builder itself, before any builder exists.
  h.backend.fail_step("prepare_window:main", "no builder");
  auto builder = h.app().window_builder(*h.app().config().window("main"));
  ASSERT_FALSE(builder.ok());
  EXPECT_EQ(builder.error_text(), "no builder");

  h.backend.clear_failures();
  // A create_window failure lets the builder be made but makes build() fail.
  h.backend.fail_step("create_window:main", "no window");
  auto again = h.app().window_builder(*h.app().config().window("main"));
  ASSERT_TRUE(again.ok());
  auto built = again->build();
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error_text(), "no window");

  h.backend.clear_failures();
  ASSERT_TRUE(h.app().window_builder(*h.app().config().window("main"))->build().ok());
  // A second window of one label is refused.
  EXPECT_FALSE(h.app().window_builder(*h.app().config().window("main")).ok());
}

// 8 threads times 100 is_visible calls gives the 800 requests expected. t % 5 + 1 maps threads 0
// and 5 to chat_popup_1, 1 and 6 to chat_popup_2, and so on, so some threads share a window.
TEST(HeadlessBackend, RequestsFromManyThreadsAreAllRecorded) {
  test::HeadlessApp h;
  h.create_configured_windows();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      auto w = h.app().window("chat_popup_" + std::to_string(t % 5 + 1));
      for (int i = 0; i < 100; ++i) (void)w->is_visible();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(h.backend.requests().size(), 800u);
}

// run_app creates the configured windows before calling setup, so setup already sees the popups
// but never main, and an exit asked from any thread ends the loop with its code.
TEST(HeadlessBackend, RunCreatesConfiguredWindowsThenSetupThenLoopsUntilExit) {
  fw::HeadlessBackend backend;
  fw::AppHandlers builder;
  std::vector<std::string> seen_at_setup;
  builder.setup = [&](const fw::App& app) -> Status {
    for (const char* label : {"main", "chat_popup_1", "chat_popup_5", "notif_popup"})
      if (app.window(label)) seen_at_setup.push_back(label);
    std::thread([app] { app.exit(0); }).detach();  // exit asked from another thread
    return {};
  };
  auto code = fw::run_app(backend, std::move(builder), test::minimal_context());
  ASSERT_TRUE(code.ok()) << code.error_text();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(seen_at_setup, (std::vector<std::string>{"chat_popup_1", "chat_popup_5", "notif_popup"}));
  // Configured windows are created hidden.
  EXPECT_FALSE(backend.window_state("notif_popup")->visible);
}

TEST(HeadlessBackend, AFailedSetupOrWindowEndsTheRun) {
  {
    fw::HeadlessBackend backend;
    fw::AppHandlers builder;
    // An error returned by setup becomes the error of the whole run.
    builder.setup = [](const fw::App&) -> Status { return make_error("tray failed"); };
    auto code = fw::run_app(backend, std::move(builder), test::minimal_context());
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.error_text(), "tray failed");
  }
  {
    fw::HeadlessBackend backend;
    // A window that cannot be created ends the run before setup is called.
    backend.fail_step("create_window:chat_popup_3", "no display");
    bool setup_ran = false;
    fw::AppHandlers builder;
    builder.setup = [&](const fw::App&) -> Status {
      setup_ran = true;
      return {};
    };
    auto code = fw::run_app(backend, std::move(builder), test::minimal_context());
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.error_text(), "no display");
    EXPECT_FALSE(setup_ran);
  }
}

TEST(HeadlessBackend, ServesTheEmbeddedPages) {
  AppContext context = test::minimal_context();
  context.embedded_pages = builtin_embedded_pages();
  // The policy is built from a remote origin and its host, and the served page must carry a nonce
  // source in it.
  context.config.csp = content_security_policy("https://talk.drovane.com", "talk.drovane.com");
  test::HeadlessApp h({}, std::move(context));
  auto page = h.backend.serve_page("/popup.html");
  ASSERT_TRUE(page.ok()) << page.error_text();
  EXPECT_TRUE(page->body.starts_with("<!DOCTYPE html>"));
  ASSERT_TRUE(page->content_security_policy.has_value());
  EXPECT_NE(page->content_security_policy->find("'nonce-"), std::string::npos);
}

}  // namespace
}  // namespace parlune
