// The GTK backend's start, before any display is needed: the page bridge's handler
// name is random or the program does not start.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "framework/gtk/gtk_backend_impl.h"

namespace parlune::fw::gtk {
namespace {

TEST(GtkBackendStart, WithoutARandomSourceItRefusesToStartRatherThanUseAGuessableName) {
  int asked = 0;
  GtkBackend backend([&]() -> Result<std::uint64_t> {
    if (++asked == 2) return make_error("system random source unavailable: Function not implemented (os error 38)");
    return 7;
  });
  bool started = false;
  const Result<int> outcome = backend.run([&] {
    started = true;
    return Status();
  });
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error_text(),
            "cannot name the page bridge: system random source unavailable: Function not implemented (os error 38)");
  EXPECT_FALSE(started);
  EXPECT_EQ(backend.handler_name(), "");
}

TEST(GtkBackendStart, EachBackendNamesItsHandlerFromTheKernelsRandomSource) {
  // No display: the start ends right after naming the handler.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  GtkBackend first, second;
  for (GtkBackend* backend : {&first, &second}) {
    const Result<int> outcome = backend->run([] { return Status(); });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error_text(), "cannot open the display");
    EXPECT_TRUE(std::regex_match(backend->handler_name(), std::regex("p[0-9a-f]{64}"))) << backend->handler_name();
  }
  EXPECT_NE(first.handler_name(), second.handler_name());
}

}  // namespace
}  // namespace parlune::fw::gtk
