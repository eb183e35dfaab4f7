/*
 * Tests setup_app and its first-start and update helpers against faked windows, a faked tray and a
 * faked autostart facility. setup_app builds main with its navigation guard and falls back to an
 * unguarded main, reporting each failure on standard error. It then builds the tray from two menu
 * items and makes the toast unfocusable, and a failing tray step fails the whole setup.
 * apply_autostart_default turns start at log-on on at most once per data folder, kept by a marker
 * entry. started_after_update looks for an exact flag among the arguments.
 */
#include "shell/setup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/app_icon.h"
#include "shell_fakes.h"
#include "support/temp_env.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;
using test::FakedApp;

// Name of the entry in the data folder whose presence marks the first-start default as done.
constexpr const char kMarker[] = ".autostart_initialized";

using test::read_file;

// The minimal context plus the real application icon, so the tray's icon can be compared with
// app_icon().
AppContext context_with_icon() {
  AppContext context = test::minimal_context();
  context.app_icon = app_icon();
  return context;
}

// Each setup runs with its own folders: the data folder under XDG_CONFIG_HOME and the
// show event's socket under XDG_RUNTIME_DIR.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() : env({{"XDG_CONFIG_HOME", tree.dir("config").string()}, {"XDG_RUNTIME_DIR", tree.dir("run").string()}}) {
    faked.headless.create_configured_windows();
  }

  // Runs setup; gives its outcome and what it wrote to standard error.
  std::pair<Status, std::string> setup() {
    testing::internal::CaptureStderr();
    Status outcome = setup_app(faked.app());
    return {outcome, testing::internal::GetCapturedStderr()};
  }

  // The marker inside the application's folder under the XDG_CONFIG_HOME set by env.
  fs::path marker() const { return tree.root() / "config" / "com.drovane.talk" / kMarker; }

  // tree must stay declared before env, because the constructor builds env from tree's folders and
  // members are built in declaration order.
  test::TempTree tree;
  test::ScopedEnv env;
  FakedApp faked{context_with_icon()};
};

// Main is created with its hook first. Then come the two menu items, a menu of two, and the tray
// with the product title. Making the toast unfocusable comes last. The tray menu does not open on
// a left click.
TEST_F(SetupTest, BuildsMainWithItsGuardThenTheTrayThenKeepsTheToastFromFocus) {
  auto [outcome, err] = setup();
  ASSERT_TRUE(outcome) << outcome.error_text();
  EXPECT_EQ(err, "");
  auto log = faked.backend().log();
  const std::vector<std::string> expected = {
      "prepare_window main", "create_window main hooked",      "menu_item show 열기", "menu_item quit 종료", "menu 2",
      "tray main 파를룬",    "set_focusable notif_popup false"};
  EXPECT_EQ(log, expected);

  auto tray = faked.backend().tray_state("main");
  ASSERT_TRUE(tray);
  EXPECT_EQ(
      tray->tray.menu,
      (fw::MenuSpec{{fw::MenuItemSpec::plain("show", "열기", true), fw::MenuItemSpec::plain("quit", "종료", true)}}));
  EXPECT_FALSE(tray->tray.menu_on_left_click);
  EXPECT_EQ(tray->tray.icon, app_icon());
  EXPECT_FALSE(faked.backend().window_state("notif_popup")->focusable);
}

// A main that already exists is not created again and keeps no hook, and the tray is still built.
TEST_F(SetupTest, AnExistingMainIsKeptAsItIs) {
  faked.backend().add_window(*faked.app().config().window("main"));
  auto [outcome, err] = setup();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(err, "");
  for (const auto& line : faked.backend().log()) EXPECT_FALSE(line.ends_with(" main") && line.starts_with("create"));
  EXPECT_FALSE(faked.backend().window_state("main")->hook);
  EXPECT_TRUE(faked.backend().tray_state("main"));
}

// Without a main entry in the configuration, setup succeeds, writes nothing to standard error and
// makes no main window.
TEST(SetupMainWindow, NoEntryNoWindowAndNoMessage) {
  test::TempTree tree;
  test::ScopedEnv env(
      {{"XDG_CONFIG_HOME", tree.dir("config").string()}, {"XDG_RUNTIME_DIR", tree.dir("run").string()}});
  AppContext context = test::minimal_context();
  std::erase_if(context.config.windows, [](const WindowEntry& e) { return e.label == "main"; });
  FakedApp faked(std::move(context));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(faked.app()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(faked.backend().window_state("main"));
}

// The failure rules of building main: which step fails, what standard error gets, and
// whether main ends up with its guard, without it, or not at all.
TEST_F(SetupTest, MainWindowFailuresFallBackAndAreReportedOnStandardError) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> failures;
    std::string err;
    enum { guarded, unguarded, none } outcome;
  };
  // A refused hooked creation falls back to a plain main. A creation that fails either way leaves
  // no main and writes two lines. A failed prepare writes only the first line and leaves no main.
  // In every case setup succeeds and the tray is built.
  const std::vector<Case> cases = {
      {{}, "", Case::guarded},
      {{{"create_window:main hooked", "hook refused"}},
       "[parlune] main window with nav guard failed: hook refused; falling back\n",
       Case::unguarded},
      {{{"create_window:main", "no display"}},
       "[parlune] main window with nav guard failed: no display; falling back\n"
       "[parlune] main window fallback failed: no display\n",
       Case::none},
      {{{"prepare_window:main", "bad entry"}},
       "[parlune] main window with nav guard failed: bad entry; falling back\n",
       Case::none},
  };
  for (const auto& c : cases) {
    FakedApp fresh(context_with_icon());
    for (const auto& [step, text] : c.failures) fresh.backend().fail_step(step, text);
    testing::internal::CaptureStderr();
    Status outcome = setup_app(fresh.app());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_TRUE(outcome) << "setup goes on: " << c.err;
    EXPECT_TRUE(fresh.backend().tray_state("main")) << c.err;
    auto main = fresh.backend().window_state("main");
    EXPECT_EQ(bool(main), c.outcome != Case::none) << c.err;
    if (main) {
      EXPECT_EQ(bool(main->hook), c.outcome == Case::guarded) << c.err;
    }
  }
}

// Whichever tray step fails, setup returns that step's text. The toast is still focusable
// afterwards, which shows that set_focusable only runs after the whole tray is built.
TEST_F(SetupTest, AFailedTrayStepFailsSetupBeforeTheToastIsTouched) {
  for (const char* step : {"menu_item:show", "menu_item:quit", "menu", "tray:main"}) {
    FakedApp fresh(context_with_icon());
    fresh.headless.create_configured_windows();
    fresh.backend().fail_step(step, std::string("cannot ") + step);
    testing::internal::CaptureStderr();
    Status outcome = setup_app(fresh.app());
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(outcome) << step;
    EXPECT_EQ(outcome.error_text(), std::string("cannot ") + step);
    EXPECT_TRUE(fresh.backend().window_state("notif_popup")->focusable) << step;
  }
}

TEST_F(SetupTest, AMissingToastWindowIsNoFailure) {
  faked.backend().remove_window("notif_popup");
  auto [outcome, err] = setup();
  EXPECT_TRUE(outcome);
}

// The first start finds autostart off, turns it on and writes "1" into the marker. With the marker
// present, a later call neither asks the facility nor enables, so a user's choice to turn it off
// stays.
TEST_F(SetupTest, FirstStartTurnsStartAtLogOnOnAndWritesTheMarkerLaterStartsLeaveIt) {
  ASSERT_TRUE(setup().first);
  EXPECT_TRUE(faked.autostart->enabled);
  EXPECT_EQ(read_file(marker()), "1");

  // The user turns it off; the next start respects that.
  faked.autostart->enabled = false;
  faked.autostart->queries = faked.autostart->enables = 0;
  apply_autostart_default(*faked.autostart, marker().parent_path());
  EXPECT_EQ(faked.autostart->queries, 0);
  EXPECT_EQ(faked.autostart->enables, 0);
  EXPECT_FALSE(faked.autostart->enabled);
}

// The first-run default against the facility's answers and the state of the marker.
TEST(AutostartDefault, AppliedAtMostOncePerFolderWhateverTheFacilitySays) {
  test::TempTree tree;
  struct Case {
    const char* name;
    bool enabled;
    std::optional<std::string> query_failure, enable_failure;
    int enables;
  };
  // Each case asks once. It enables when the answer is off or the question fails, and it writes
  // the marker even when enabling fails. A second call then asks nothing.
  const std::vector<Case> cases = {
      {"off", false, {}, {}, 1},
      {"already_on", true, {}, {}, 0},
      {"query_fails", true, "no session", {}, 1},
      {"enable_fails", false, {}, "read-only", 1},
  };
  for (const auto& c : cases) {
    const fs::path dir = tree.root() / c.name / "com.drovane.talk";  // missing parents are made
    test::FakeAutostart autostart;
    autostart.enabled = c.enabled;
    autostart.query_failure = c.query_failure;
    autostart.enable_failure = c.enable_failure;
    apply_autostart_default(autostart, dir);
    EXPECT_EQ(autostart.queries, 1) << c.name;
    EXPECT_EQ(autostart.enables, c.enables) << c.name;
    EXPECT_EQ(read_file(dir / kMarker), "1") << c.name;
    // Not retried at the next start, even when turning it on failed.
    apply_autostart_default(autostart, dir);
    EXPECT_EQ(autostart.queries, 1) << c.name;
  }
}

TEST(AutostartDefault, AnyEntryOfTheMarkerNameCountsAndAnUnwritableMarkerMeansEveryStart) {
  test::TempTree tree;
  {
    // A folder of the marker's name counts as present, so the facility is never asked.
    const fs::path dir = tree.dir("folder_marker");
    fs::create_directory(dir / kMarker);
    test::FakeAutostart autostart;
    apply_autostart_default(autostart, dir);
    EXPECT_EQ(autostart.queries, 0);
  }
  {
    // The data folder cannot exist: a file stands where a parent folder should be.
    std::ofstream(tree.root() / "plain_file") << "x";
    // No marker can be written here, so the default is applied on every start. The second start
    // finds autostart already on, so there is just one enable.
    const fs::path dir = tree.root() / "plain_file" / "com.drovane.talk";
    test::FakeAutostart autostart;
    apply_autostart_default(autostart, dir);
    apply_autostart_default(autostart, dir);
    EXPECT_EQ(autostart.queries, 2);
    EXPECT_EQ(autostart.enables, 1);  // on after the first start
    EXPECT_FALSE(fs::exists(dir / kMarker));
  }
}

// An empty data folder puts the marker in the current directory. The directory is restored right
// after the call, before any check.
TEST(AutostartDefault, AnUnknownDataFolderPutsTheMarkerInTheCurrentFolder) {
  test::TempTree tree;
  const fs::path before = fs::current_path();
  fs::current_path(tree.root());
  test::FakeAutostart autostart;
  apply_autostart_default(autostart, {});
  fs::current_path(before);
  EXPECT_EQ(autostart.enables, 1);
  EXPECT_EQ(read_file(tree.root() / kMarker), "1");
}

// Any argument, the first included, must equal the flag byte for byte. A different case, a suffix,
// a trailing space, an extra byte or an embedded NUL each give false, and repeats still give true.
TEST(UpdatedFlag, MatchedExactlyAnywhereAmongTheArguments) {
  struct Case {
    std::vector<std::string> args;
    bool greets;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/parlune"}, false},
      {{"/usr/bin/parlune", "--updated"}, true},
      {{"/usr/bin/parlune", "--autostart", "--updated", "x"}, true},
      {{"/usr/bin/parlune", "--updated", "--updated"}, true},
      {{"--updated"}, true},  // the program path counts as an argument too
      {{"/usr/bin/parlune", "--UPDATED"}, false},
      {{"/usr/bin/parlune", "--updated=1"}, false},
      {{"/usr/bin/parlune", "updated"}, false},
      {{"/usr/bin/parlune", "-updated"}, false},
      {{"/usr/bin/parlune", "--updated "}, false},
      {{"/usr/bin/parlune", "--updated\xFF"}, false},
      {{"/usr/bin/parlune", std::string("--updated\0", 10)}, false},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Brackets make trailing spaces and stray bytes visible in a failure message.
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(started_after_update(c.args), c.greets) << joined;
  }
}

}  // namespace
}  // namespace parlune
