/*
 * Builds application contexts and headless applications for unit tests. minimal_context fills in
 * the configuration and window table, and granted_context adds the permission table built for the
 * service origin. HeadlessApp connects a core to its backend and turns one command into a bridge
 * call whose answer it waits for. StartedHeadlessApp runs the whole app loop once, with a setup
 * hook that records the app, builds main when asked, and asks the loop to exit.
 */
#include "support/headless_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "config/build_settings.h"
#include "config/context_builder.h"
#include "config/permission_table.h"
#include "config/window_table.h"
#include "framework/bridge.h"

namespace parlune::test {

AppContext minimal_context() {
  AppContext context;
  context.config.product_name = "Parlune";
  context.config.version = "2.2.23";
  context.config.identifier = "com.drovane.talk";
  context.config.windows = window_table();
  return context;
}

AppContext granted_context() {
  AppContext context = minimal_context();
  auto table = build_permission_table(build::kServiceOrigin);
  // A table that fails to build fails the test here without stopping it, and the context keeps its
  // default permission table.
  EXPECT_TRUE(table) << table.error_text();
  if (table) context.permission_table = std::move(*table);
  return context;
}

HeadlessApp::HeadlessApp(fw::AppHandlers handlers, AppContext context)
    : core(std::make_shared<fw::AppCore>(backend, std::move(handlers), std::move(context))) {
  // attach runs only once the core exists, so the backend has a core to hand requests to.
  backend.attach(*core);
}

HeadlessApp::Answer HeadlessApp::call(std::string command, fw::Payload args, const std::string& label) {
  // The promise is shared because the responder may run on another thread; the lambda's copy keeps
  // it alive even after call has returned on a timeout.
  auto promise = std::make_shared<std::promise<Answer>>();
  fw::Invocation invocation;
  invocation.command = std::move(command);
  invocation.args = std::move(args);
  invocation.window_label = label;
  invocation.webview_label = label;
  // The page is set only when the backend knows a window with this label; otherwise it keeps its
  // default.
  if (auto shown = backend.window_state(label)) invocation.page = shown->page;
  invocation.responder = fw::Responder([promise](bool ok, std::string text) {
    promise->set_value({ok, std::move(text)});
  });
  fw::dispatch_call(*core, std::move(invocation));
  auto future = promise->get_future();
  // An answer that has not come after 10 seconds gives {false, "<no answer>"} instead of hanging
  // the test.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "<no answer>"};
  return future.get();
}

void HeadlessApp::create_configured_windows() {
  for (const auto& entry : core->context().config.windows)
    if (entry.create) (void)backend.create_window(entry, nullptr, fw::FirstLoad::now);
  // Clearing the log here means a test sees only the requests it makes afterwards.
  backend.clear_log();
}

void HeadlessApp::create_all_windows() {
  for (const auto& entry : core->context().config.windows)
    (void)backend.create_window(entry, nullptr, fw::FirstLoad::now);
  backend.clear_log();
}

StartedHeadlessApp::StartedHeadlessApp(bool build_main) {
  fw::AppHandlers handlers;
  // The hook captures this, so the object must not move before run_app has ended.
  handlers.setup = [this, build_main](const fw::App& started) -> Status {
    app = started;
    if (build_main) {
      auto main = started.window_builder(*started.config().window("main"));
      if (!main) return main.error();
      if (auto built = main->build(); !built) return built.error();
    }
    // Asking the loop to exit from setup makes run_app return as soon as start-up is done.
    started.exit(0);
    return {};
  };
  auto ran = fw::run_app(backend, std::move(handlers), minimal_context());
  EXPECT_TRUE(ran.ok()) << ran.error_text();
  backend.clear_log();
}

}  // namespace parlune::test
