#include "shell/show_event_listener.h"

#include <gtest/gtest.h>

#include "config/window_table.h"
#include "platform/single_instance.h"
#include "shell_fakes.h"
#include "support/temp_env.h"

namespace parlune {
namespace {

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A real listener on a real named event, in a folder of the test's own.
TEST(ShowEventListener, SecondStartsBringMainForwardAndTheListenerWaitsOn) {
  test::TempTree tree;
  test::ScopedEnv env({{"XDG_RUNTIME_DIR", tree.dir("run").string()}});
  // The listener lives as long as the process, so the application it serves does too.
  auto& faked = *new test::FakedApp;
  faked.headless.create_all_windows();
  auto& backend = faked.backend();
  (void)faked.app().window("main")->minimize();

  start_show_event_listener(faked.app());
  // The event exists once the listener has made it; a signal before that is lost.
  ASSERT_TRUE(eventually([] { return platform::signal_named_event(kShowEventName); }));
  auto shown = [&] {
    auto main = backend.window_state("main");
    return main && main->visible && !main->minimized && main->focused;
  };
  ASSERT_TRUE(eventually(shown));

  // Three quick second starts: main ends up shown, and the listener waits on.
  backend.set_visible("main", false);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(platform::signal_named_event(kShowEventName));
  ASSERT_TRUE(eventually(shown));

  // Without main a wake-up changes nothing; the next one finds it again.
  backend.remove_window("main");
  EXPECT_TRUE(platform::signal_named_event(kShowEventName));
  backend.add_window(*faked.app().config().window("main"));
  backend.set_visible("main", false);
  EXPECT_TRUE(eventually([&] {
    (void)platform::signal_named_event(kShowEventName);
    return shown();
  }));
}

TEST(ShowEventListener, EndsQuietlyWhenTheEventHasAListenerAlready) {
  test::TempTree tree;
  test::ScopedEnv env({{"XDG_RUNTIME_DIR", tree.dir("run").string()}});
  auto held = platform::create_named_event(kShowEventName);
  ASSERT_TRUE(held);
  test::FakedApp faked;
  show_event_listener(faked.app());  // returns instead of waiting
  SUCCEED();
}

}  // namespace
}  // namespace parlune
