/*
 * Tests the POSIX autostart code in three layers. exec_value builds a desktop entry's Exec line,
 * quoting only what needs it. entry_switched_on decides from an entry's text whether autostart is
 * on. XdgAutostart writes, reads and removes the entry under the user's config home, and reports
 * OS failures as their text and number. The last test starts the written entry through GIO, the
 * way a desktop would, and compares the arguments the launched probe recorded against the ones the
 * entry was made with.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "platform/posix/desktop_entry.h"
#include "platform/posix/xdg_autostart.h"
#include "platform_fixture.h"

namespace parlune::platform::posix {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempTree;
using test::write_file;

TEST(DesktopEntryTest, ExecValueQuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string exec;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/parlune", {"--autostart"}, "/usr/bin/parlune --autostart"},
      {"/opt/my app/parlune", {"--autostart"}, R"("/opt/my app/parlune" --autostart)"},
      // Inside quotes " ` $ \ take a backslash.
      {R"(/a"b$c`d\e)", {}, R"("/a\"b\$c\`d\\e")"},
      {"/opt/100%/p", {"50%"}, "/opt/100%%/p 50%%"},
      {"/p", {"", "it's", "a;b", "~x", "*"}, R"(/p "" "it's" "a;b" "~x" "*")"},
      {"/p", {"two\nlines", "tab\there"}, "/p \"two\nlines\" \"tab\there\""},
      {"/p", {"\xed\x8c\x8c\xeb\xa5\xbc\xeb\xa3\xac"}, "/p \xed\x8c\x8c\xeb\xa5\xbc\xeb\xa3\xac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(exec_value(c.program, c.arguments), c.exec);
  }
}

// Empty content counts as on. Spaces around '=' and CRLF line ends are accepted. Comment lines are
// skipped, a later key overrides an earlier one, and keys in another group or with a locale suffix
// are ignored. A line without '=' makes the whole entry off.
TEST(DesktopEntryTest, SwitchedOnUnlessHiddenOrDisabled) {
  struct Case {
    std::string content;
    bool on;
  };
  const std::string head = "[Desktop Entry]\nType=Application\nExec=/p\n";
  const std::vector<Case> cases = {
      {head, true},
      {"", true},
      {head + "Hidden=true\n", false},
      {head + "Hidden=false\n", true},
      {head + "X-GNOME-Autostart-enabled=false\n", false},
      {head + "X-GNOME-Autostart-enabled=true\n", true},
      {head + "Hidden = true\n", false},
      {"[Desktop Entry]\r\nHidden=true\r\n", false},
      {head + "# Hidden=true\n", true},
      {head + "Hidden=true\nHidden=false\n", true},
      {head + "[Desktop Action quit]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
      {head + "Hidden[de]=true\n", true},
      // A file no desktop can read starts nothing.
      {head + "no key here\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(entry_switched_on(c.content), c.on);
  }
}

// Members initialize in order: tree, then config inside it, then env pointing the config home at
// config and HOME at a home folder. entry is where XdgAutostart is expected to write.
class XdgAutostartTest : public ::testing::Test {
 protected:
  TempTree tree;
  fs::path config = tree.dir("config");
  ScopedEnv env{{{"XDG_CONFIG_HOME", config.string()}, {"HOME", tree.dir("home").string()}}};
  fs::path entry = config / "autostart" / "com.drovane.talk.desktop";
  XdgAutostart autostart{"com.drovane.talk", "Parlune", "/opt/parlune/parlune", {"--autostart"}};
};

// enable writes exactly these six lines; a second enable succeeds and leaves the entry on; disable
// deletes the file.
TEST_F(XdgAutostartTest, EnableQueryAndDisableTheEntry) {
  EXPECT_EQ(autostart.is_enabled().value(), false);

  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Parlune\n"
            "Exec=/opt/parlune/parlune --autostart\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart.is_enabled().value(), true);
  // Enabling again rewrites the same entry.
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled().value(), true);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(autostart.is_enabled().value(), false);
}

// Removing an entry that does not exist is reported as an error, not as success.
TEST_F(XdgAutostartTest, RemovingAMissingEntryIsAnError) {
  auto removed = autostart.disable();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error_text(), "there is no autostart entry to remove");
  EXPECT_FALSE(fs::exists(entry));
}

// An appended switch-off line makes is_enabled read false; enable rewrites the file, which turns
// it back on; disable deletes even a switched-off entry.
TEST_F(XdgAutostartTest, EntrySwitchedOffByTheUserReadsOffUntilEnabledAgain) {
  for (const std::string switch_off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    SCOPED_TRACE(switch_off);
    ASSERT_TRUE(autostart.enable());
    write_file(entry, read_file(entry) + switch_off);
    EXPECT_EQ(autostart.is_enabled().value(), false);

    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.is_enabled().value(), true);
    // Disabling removes a switched-off entry just the same.
    write_file(entry, read_file(entry) + switch_off);
    EXPECT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(entry));
  }
}

// An absolute config home is used as given; unset, empty or relative falls back to HOME/.config.
// The inner ScopedEnv overrides the fixture's value for one iteration only.
TEST_F(XdgAutostartTest, EntryFolderFollowsTheUsersConfigHome) {
  fs::path home = tree.root() / "home";
  struct Case {
    std::optional<std::string> config_home;
    fs::path folder;
  };
  const std::vector<Case> cases = {
      {config.string(), config / "autostart"},
      {std::nullopt, home / ".config" / "autostart"},
      {"", home / ".config" / "autostart"},
      {"relative/config", home / ".config" / "autostart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config_home.value_or("(unset)"));
    ScopedEnv config_home{{{"XDG_CONFIG_HOME", c.config_home}}};
    EXPECT_EQ(autostart.entry_path().value(), c.folder / "com.drovane.talk.desktop");
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(fs::exists(c.folder / "com.drovane.talk.desktop"));
    EXPECT_TRUE(autostart.disable());
  }
}

TEST_F(XdgAutostartTest, FailuresOfTheSystemAreReportedWithTheirNumber) {
  // With a folder at the entry's path, all three operations fail with the OS error's text and
  // number.
  fs::create_directories(entry);  // a folder where the entry belongs
  EXPECT_EQ(autostart.is_enabled().error_text(), "Is a directory (os error 21)");
  EXPECT_EQ(autostart.enable().error_text(), "Is a directory (os error 21)");
  EXPECT_EQ(autostart.disable().error_text(), "Is a directory (os error 21)");
  // The folder is removed so that the next step can put a file where the autostart folder belongs.
  fs::remove(entry);
  fs::remove(entry.parent_path());

  write_file(entry.parent_path(), "not a folder");
  EXPECT_EQ(autostart.enable().error_text(), "Not a directory (os error 20)");
  EXPECT_EQ(autostart.is_enabled().error_text(), "Not a directory (os error 20)");
}

TEST_F(XdgAutostartTest, EntriesThatCannotBeWrittenFaithfullyAreRefused) {
  // A non-UTF-8 program path and an identifier containing "../" are both refused before anything
  // is written, so the autostart folder never appears.
  XdgAutostart bad_path("com.drovane.talk", "Parlune", "/opt/\xff/parlune", {"--autostart"});
  EXPECT_EQ(bad_path.enable().error_text(),
            "the program's path or arguments are not UTF-8 text and cannot go into an autostart entry");
  XdgAutostart bad_identifier("../talk", "Parlune", "/opt/parlune/parlune", {"--autostart"});
  EXPECT_EQ(bad_identifier.enable().error_text(), "invalid autostart identifier: \"../talk\"");
  EXPECT_FALSE(fs::exists(config / "autostart"));
}

// The entry, started the way the desktop starts it, runs the program with exactly the
// arguments it was made with.
TEST_F(XdgAutostartTest, DesktopStartsTheProgramWithItsExactArguments) {
  // A folder name packed with spaces, quotes, $, backticks and a backslash; the program is a
  // symlink to the probe inside it.
  fs::path odd = tree.dir(R"(odd 'dir' "q" $HOME `id` \ back)");
  fs::path program = odd / "parlune probe";
  fs::create_symlink(test::probe_path(), program);
  const std::vector<std::string> arguments = {"record-argv", "--autostart", "two words",   "quote\"s", "$HOME",
                                              "`id`",        "50%",         "back\\slash", "",         "tab\there",
                                              "semi;colon",  "new\nline",   "'single'"};
  XdgAutostart with_odd_path("com.drovane.talk", "Parlune", program, arguments);
  ASSERT_TRUE(with_odd_path.enable());

  fs::path out = tree.root() / "argv";
  // Gives the launched program, through the environment it inherits, the file in which to record
  // its arguments.
  ScopedEnv probe_out{{{"PARLUNE_PROBE_ARGV", out.string()}}};
  // GIO parses the entry as a desktop would; a null result means it could not read it, so the
  // failure message shows the entry's text.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr) << read_file(entry);
  GError* error = nullptr;
  // The streamed message is only evaluated when the assertion fails, which is exactly when error
  // has been set.
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << error->message;
  g_object_unref(info);

  ASSERT_TRUE(test::wait_for_file(out));
  std::string expected;
  // The expected record is every argument after arguments[0], each followed by a NUL, so empty
  // arguments and embedded newlines stay visible.
  for (size_t i = 1; i < arguments.size(); ++i) expected += arguments[i] + '\0';
  EXPECT_EQ(read_file(out), expected);
}

}  // namespace
}  // namespace parlune::platform::posix
