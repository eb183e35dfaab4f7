/*
 * Tests deliver window events through the application to handle_window_event, the only window
 * handler FakedApp is given, and check closes and file drops. A close must call prevent_close and
 * hide the window. A drop admits its paths, as seen through is_allowed_path, and runs
 * file_drop_script's text in the dropping window's page only. FileDropScript checks that script's
 * JSON encoding on its own.
 */
#include "shell/window_events.h"

#include <gtest/gtest.h>

#include "config/window_table.h"
#include "services/dropped_files.h"
#include "shell_fakes.h"

namespace parlune {
namespace {

// The built-in windows take no drops; here every window does, as a configuration may ask.
AppContext context_with_drops() {
  AppContext context = test::minimal_context();
  // Setting drag_drop_enabled on every configured window lets the drop tests use any label.
  for (auto& entry : context.config.windows) entry.drag_drop_enabled = true;
  return context;
}

// Events reach the handler as the framework delivers them, through the application.
class WindowEventsTest : public ::testing::Test {
 protected:
  WindowEventsTest() { faked.headless.create_all_windows(); }

  void deliver(const fw::WindowEvent& event) { faked.backend().inject_window_event(event); }

  fw::WindowEvent drop(std::string label, std::vector<std::string> paths) {
    fw::WindowEvent event;
    event.kind = fw::WindowEvent::Kind::files_dropped;
    event.label = std::move(label);
    event.paths = std::move(paths);
    return event;
  }

  test::FakedApp faked{context_with_drops(), {handle_window_event}};
};

TEST_F(WindowEventsTest, ClosingAnyWindowHidesItAndKeepsIt) {
  for (const auto& entry : window_table()) {
    // Made visible first, so a hidden state afterwards can only come from the close handler.
    faked.backend().set_visible(entry.label, true);
    bool prevented = false;
    fw::WindowEvent event;
    event.kind = fw::WindowEvent::Kind::close_requested;
    event.label = entry.label;
    // The handler cancels the close through this callback; the flag records that it was called.
    event.prevent_close = [&] { prevented = true; };
    deliver(event);
    EXPECT_TRUE(prevented) << entry.label;
    auto state = faked.backend().window_state(entry.label);
    ASSERT_TRUE(state) << entry.label;
    EXPECT_FALSE(state->visible) << entry.label;
  }
  // No close, of any window here, sets an exit code.
  EXPECT_FALSE(faked.backend().exit_code());
}

TEST_F(WindowEventsTest, AFailedHideStillCancelsTheClose) {
  // With the hide refused, prevent_close is still called and main stays visible: the close is
  // cancelled whether or not the hide worked.
  faked.backend().fail_request("main", fw::WindowOpKind::hide, "busy");
  faked.backend().set_visible("main", true);
  bool prevented = false;
  fw::WindowEvent event;
  event.label = "main";
  event.prevent_close = [&] { prevented = true; };
  deliver(event);
  EXPECT_TRUE(prevented);
  EXPECT_TRUE(faked.backend().window_state("main")->visible);
}

// Here a backslash is part of a name; a name that is not UTF-8 reaches the page as
// text with U+FFFD, and only its own bytes are admitted.
TEST_F(WindowEventsTest, ADropIsAdmittedThenHandedToThatWindowsPageOnly) {
  deliver(drop("chat_popup_3", {"/docs/a.txt", "/docs/b\\c.png", "/docs/n\xFF.txt"}));
  for (const char* admitted : {"/docs/a.txt", "/docs/b\\c.png", "/docs/n\xFF.txt"})
    EXPECT_TRUE(is_allowed_path(admitted)) << admitted;
  // Admission compares exact bytes. A slash in place of the backslash is refused, and so are the
  // U+FFFD bytes the page received in place of 0xFF.
  for (const char* refused : {"/docs/b/c.png", "/docs/n\xEF\xBF\xBD.txt"}) EXPECT_FALSE(is_allowed_path(refused));
  // In the script the backslash appears escaped and the lone 0xFF byte appears as U+FFFD.
  EXPECT_EQ(faked.backend().window_state("chat_popup_3")->scripts,
            std::vector<std::string>{"if(window._handleFileDrop)window._handleFileDrop("
                                     R"(["/docs/a.txt","/docs/b\\c.png","/docs/n)"
                                     "\xEF\xBF\xBD.txt\"])"});
  // No other window's page receives a script.
  for (const auto& entry : window_table())
    if (entry.label != "chat_popup_3") {
      EXPECT_TRUE(faked.backend().window_state(entry.label)->scripts.empty());
    }
}

TEST_F(WindowEventsTest, ADropOnAWindowThatIsGoneOrFailsItsScriptStaysAdmitted) {
  faked.backend().remove_window("chat_popup_1");
  // chat_popup_1 no longer exists, yet its dropped path is still admitted.
  deliver(drop("chat_popup_1", {"/tmp/gone.txt"}));
  EXPECT_TRUE(is_allowed_path("/tmp/gone.txt"));
  faked.backend().fail_request("main", fw::WindowOpKind::eval_script, "page crashed");
  // A failing eval_script on main does not undo the admission either.
  deliver(drop("main", {"/tmp/crashed.txt"}));
  EXPECT_TRUE(is_allowed_path("/tmp/crashed.txt"));
}

TEST_F(WindowEventsTest, ALargeDropIsAdmittedWholeAndTheNextDropStartsAfresh) {
  std::vector<std::string> many;
  for (int i = 0; i < 250; ++i) many.push_back("/drop/" + std::to_string(i) + ".txt");
  deliver(drop("main", many));
  for (const auto& path : many) ASSERT_TRUE(is_allowed_path(path)) << path;
  const std::string script = faked.backend().window_state("main")->scripts.back();
  // The single script holds the whole list in order and ends with the 250th path, so nothing is
  // cut.
  EXPECT_EQ(script, file_drop_script(many));
  EXPECT_NE(script.find("\"/drop/249.txt\"])"), std::string::npos);

  deliver(drop("main", {"/next.txt"}));
  EXPECT_TRUE(is_allowed_path("/next.txt"));
  // The next drop replaces the admitted set: paths from the earlier drop are refused afterwards.
  EXPECT_FALSE(is_allowed_path("/drop/0.txt"));
  EXPECT_FALSE(is_allowed_path("/drop/249.txt"));
}

TEST(FileDropScript, PathsAreJsonStringLiteralsNeverRawText) {
  struct Case {
    std::vector<std::string> texts;
    std::string array;
  };
  const std::vector<Case> cases = {
      {{}, "[]"},
      {{"/a\"b.txt"}, R"(["/a\"b.txt"])"},
      {{"/a\\b.txt"}, R"(["/a\\b.txt"])"},
      {{"/new\nline\t\x01\x1f.txt"}, R"(["/new\nline\t\u0001\u001f.txt"])"},
      {{"/보고서 최종.pdf", "/émoji 😀.png"}, R"(["/보고서 최종.pdf","/émoji 😀.png"])"},
      {{"/x\xEF\xBF\xBDy"}, "[\"/x\xEF\xBF\xBDy\"]"},
      {{"/</script><script>alert(1)//"}, R"(["/</script><script>alert(1)//"])"},
      {{"/a');alert(1);('"}, R"(["/a');alert(1);('"])"},
  };
  // Every expected script wraps the array in the same guarded _handleFileDrop call.
  for (const auto& c : cases)
    EXPECT_EQ(file_drop_script(c.texts), "if(window._handleFileDrop)window._handleFileDrop(" + c.array + ")")
        << c.array;
}

}  // namespace
}  // namespace parlune
