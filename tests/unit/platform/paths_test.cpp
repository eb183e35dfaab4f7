/*
 * Tests the platform path helpers against the environment. The app data folder comes from
 * XDG_CONFIG_HOME when it is absolute, otherwise from HOME/.config, otherwise from the passwd home
 * folder. The temp folder comes from TMPDIR when it is absolute, otherwise it is /tmp. A real
 * probe process reports its canonical executable and its raw arguments.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform_fixture.h"
#include "support/subprocess.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

TEST(PathsTest, AppDataFolderIsTheUsersConfigHome) {
  // The passwd entry of the effective user supplies the expected folder for the case where HOME is
  // unset.
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  struct Case {
    std::optional<std::string> config_home;
    std::optional<std::string> home;
    fs::path expected;
  };
  // An empty or relative XDG_CONFIG_HOME counts as unset, so it falls back to HOME/.config.
  // Example: "relative" with HOME /x/home gives /x/home/.config.
  const std::vector<Case> cases = {
      {"/x/config", "/x/home", "/x/config"},
      {std::nullopt, "/x/home", "/x/home/.config"},
      {"", "/x/home", "/x/home/.config"},
      {"relative", "/x/home", "/x/home/.config"},
      {std::nullopt, std::nullopt, fs::path(user->pw_dir) / ".config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config_home.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    // A nullopt value stands for an unset variable, as the trace label shows.
    ScopedEnv env{{{"XDG_CONFIG_HOME", c.config_home}, {"HOME", c.home}}};
    EXPECT_EQ(roaming_app_data_dir().value(), c.expected);
  }
}

TEST(PathsTest, TempFolderIsTmpdirOrTmp) {
  const std::vector<std::pair<std::optional<std::string>, fs::path>> cases = {
      {"/x/tmp", "/x/tmp"}, {std::nullopt, "/tmp"}, {"", "/tmp"}, {"relative", "/tmp"}};
  for (const auto& [tmpdir, expected] : cases) {
    ScopedEnv env{{{"TMPDIR", tmpdir}}};
    EXPECT_EQ(temp_dir(), expected);
  }
}

// Every argument comes back byte for byte, the program path first, whatever it holds.
TEST(PathsTest, ExecutableAndArgumentsOfARealProcess) {
  std::string probe = test::probe_path();
  test::ProcessResult result = test::run_process({probe, "paths", "--updated", "", "two words", "\xff\xfe raw"});
  EXPECT_EQ(result.exit_code, 0);
  // exe is the canonical path, with links resolved, while the first arg is the probe path exactly
  // as passed. The empty argument and the raw bytes must both survive.
  EXPECT_EQ(result.out, "exe=" + fs::canonical(probe).string() + "\narg=" + probe +
                            "\narg=paths\narg=--updated\narg=\narg=two words\narg=\xff\xfe raw\n");
}

}  // namespace
}  // namespace parlune::platform
