#pragma once
// An application on the headless backend, for unit tests of the shell's logic.

#include <memory>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "framework/app.h"
#include "framework/headless/headless_backend.h"
#include "framework/invocation.h"

namespace parlune::test {

// A context with the real configuration and window table, and an empty permission table.
AppContext minimal_context();
// The same, with the program's real grants for the built-in service origin.
AppContext granted_context();

struct HeadlessApp {
  explicit HeadlessApp(fw::AppHandlers handlers = {}, AppContext context = minimal_context());
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  // Creates the windows the event loop creates at start (all but main), hidden.
  void create_configured_windows();
  // Creates every window of the table, main included, as they start.
  void create_all_windows();

  fw::App app() const { return core->app(); }

  struct Answer {
    bool ok = false;
    std::string text;
  };
  // One call through the bridge, as the document `label` shows now makes it; waits for
  // its answer from whichever thread gives it.
  Answer call(std::string command, fw::Payload args, const std::string& label);

  fw::HeadlessBackend backend;
  std::shared_ptr<fw::AppCore> core;
};

// An application started as the event loop starts it (the configured windows, then
// the setup hook, which builds `main` when asked); the loop has ended by the time the
// constructor returns, and the windows remain for the test's requests.
struct StartedHeadlessApp {
  explicit StartedHeadlessApp(bool build_main = true);
  StartedHeadlessApp(const StartedHeadlessApp&) = delete;
  StartedHeadlessApp& operator=(const StartedHeadlessApp&) = delete;

  fw::Window window(const std::string& label) const { return *app->window(label); }

  fw::HeadlessBackend backend;
  std::optional<fw::App> app;
};

}  // namespace parlune::test
