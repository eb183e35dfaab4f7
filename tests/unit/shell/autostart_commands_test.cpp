// get_autostart and set_autostart on the real XDG autostart facility, in a private home.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/identity.h"
#include "platform/autostart.h"
#include "shell/commands.h"
#include "support/headless_app.h"
#include "support/temp_env.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// A home of the test's own; the user's settings are never touched.
class AutostartCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::AppHandlers handlers;
    handlers.platform.autostart =
        platform::make_system_autostart(std::string(kIdentifier), {"--autostart"}, std::string(kProductName));
    app_ = std::make_unique<test::HeadlessApp>(std::move(handlers));
  }

  fw::App app() const { return app_->app(); }
  fs::path entry() const { return home_ / ".config/autostart" / (std::string(kIdentifier) + ".desktop"); }
  bool query() {
    auto result = get_autostart(app());
    EXPECT_TRUE(result.ok());
    return result.ok() && std::get<bool>(*result);
  }

  test::TempTree tree_;
  const fs::path home_ = tree_.root();
  test::ScopedEnv env_{{{"HOME", home_.string()}, {"XDG_CONFIG_HOME", (home_ / ".config").string()}}};
  std::unique_ptr<test::HeadlessApp> app_;
};

TEST_F(AutostartCommands, EnableThenQueryThenDisable) {
  EXPECT_FALSE(query());
  auto enabled = set_autostart(app(), true);
  ASSERT_TRUE(enabled.ok()) << enabled.error_text();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*enabled));
  EXPECT_TRUE(query());
  // The entry starts this very executable with the log-on argument.
  const std::string content = read_file(entry());
  EXPECT_NE(content.find("\nExec=" + fs::read_symlink("/proc/self/exe").string() + " --autostart\n"), std::string::npos)
      << content;
  // Enabling again writes the entry again.
  ASSERT_TRUE(set_autostart(app(), true).ok());
  EXPECT_TRUE(query());

  ASSERT_TRUE(set_autostart(app(), false).ok());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(query());
}

TEST_F(AutostartCommands, DisablingWhenThereIsNoEntryIsTheFacilitysError) {
  auto disabled = set_autostart(app(), false);
  ASSERT_FALSE(disabled.ok());
  EXPECT_EQ(disabled.error_text(), "there is no autostart entry to remove");
  EXPECT_FALSE(query());
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(AutostartCommands, EntrySwitchedOffByTheDesktopReadsOffAndEnablingSwitchesItOn) {
  for (const char* switched_off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    SCOPED_TRACE(switched_off);
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/true --autostart\n" << switched_off;
    EXPECT_FALSE(query());
    ASSERT_TRUE(set_autostart(app(), true).ok());
    EXPECT_TRUE(query());
    EXPECT_EQ(read_file(entry()).find(switched_off), std::string::npos);
  }
}

TEST_F(AutostartCommands, FailuresOfTheSystemReachThePageAsTheirText) {
  // The settings folder is a file: nothing can be written under it or read from it.
  std::ofstream(home_ / "not-a-folder") << "x";
  auto config = std::make_unique<test::ScopedEnv>(
      std::map<std::string, std::optional<std::string>>{{"XDG_CONFIG_HOME", (home_ / "not-a-folder").string()}});
  auto facility = app().platform().autostart;
  auto enabled = set_autostart(app(), true);
  ASSERT_FALSE(enabled.ok());
  EXPECT_EQ(enabled.error_text(), facility->enable().error_text());
  EXPECT_FALSE(enabled.error_text().empty());

  // An entry that cannot be read: a folder in its place.
  config.reset();
  fs::create_directories(entry());
  auto queried = get_autostart(app());
  ASSERT_FALSE(queried.ok());
  EXPECT_EQ(queried.error_text(), facility->is_enabled().error_text());
}

TEST(AutostartCommandsWithoutFacility, AnswerAnErrorInsteadOfCrashing) {
  test::HeadlessApp bare;
  auto queried = get_autostart(bare.app());
  auto set = set_autostart(bare.app(), true);
  ASSERT_FALSE(queried.ok());
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(queried.error_text(), "start at log-on is not available");
  EXPECT_EQ(set.error_text(), "start at log-on is not available");
}

}  // namespace
}  // namespace parlune
