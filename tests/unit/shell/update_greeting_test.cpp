// The restarted program's greeting against the headless application.

#include <gtest/gtest.h>

#include "shell/update_greeting.h"
#include "support/headless_app.h"

namespace parlune {
namespace {

TEST(UpdateGreeting, GreetingBringsMainForwardAndCallsThePage) {
  test::HeadlessApp app;
  app.create_all_windows();
  app.backend.clear_log();
  // Unminimize is made to fail, yet set_focus and eval_script are still requested after it: one
  // refused step does not end the greeting.
  app.backend.fail_request("main", fw::WindowOpKind::unminimize, "dropped");
  show_update_complete(app.app());
  std::vector<std::string> kinds;
  for (const auto& request : app.backend.requests_for("main")) kinds.push_back(fw::to_string(request.op.kind));
  EXPECT_EQ(kinds, (std::vector<std::string>{"show", "unminimize", "set_focus", "eval_script"}));
  // The typeof guard lets a page without showUpdateCompleteDialog take the script without an
  // error.
  EXPECT_EQ(app.backend.window_state("main")->scripts,
            std::vector<std::string>{"if(typeof showUpdateCompleteDialog==='function')showUpdateCompleteDialog()"});

  test::HeadlessApp without_main;
  without_main.create_configured_windows();
  without_main.backend.clear_log();
  show_update_complete(without_main.app());
  // Without main, nothing is requested of any window.
  EXPECT_TRUE(without_main.backend.requests().empty());
}

}  // namespace
}  // namespace parlune
