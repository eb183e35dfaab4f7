#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/subprocess.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("parlune-startup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    fs::create_directories(home_ / "tmp");
  }
  void TearDown() override { fs::remove_all(home_); }

  test::ProcessResult start(const std::string& mode) {
    return test::run_process({STARTUP_PROBE, mode}, {{"HOME", home_.string()},
                                                     {"XDG_RUNTIME_DIR", (home_ / "run").string()},
                                                     {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                                     {"TMPDIR", (home_ / "tmp").string()}});
  }

  fs::path home_;
};

TEST_F(Startup, NormalStartCreatesTheSixConfiguredWindowsThenMain) {
  auto r = start("ok");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The six windows the loop creates come first, hidden; setup then builds main.
  const char* order[] = {"create_window chat_popup_1", "create_window chat_popup_2", "create_window chat_popup_3",
                         "create_window chat_popup_4", "create_window chat_popup_5", "create_window notif_popup",
                         "create_window main"};
  std::size_t at = 0;
  for (const char* line : order) {
    auto found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
    at = found;
  }
}

TEST_F(Startup, FailedParseOfFixedDataEndsWith101BeforeAnyWindow) {
  struct Case {
    const char* mode;
    const char* report;
  };
  for (const Case& c : {Case{"bad-version", "invalid version \"2.2\""},
                        Case{"bad-dev-url", "invalid development address: invalid domain character"}}) {
    SCOPED_TRACE(c.mode);
    auto r = start(c.mode);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");  // no window, no request of any kind
    // The builder's one-line report names its thread and source location, then start-up's own line.
    EXPECT_NE(r.err.find("thread 'create-context' failed at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("the application context failed during its creation\n")) << r.err;
  }
}

TEST_F(Startup, AnApplicationThatCannotStartEndsWith101AndTheFrameworkError) {
  auto r = start("window-fails");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "파를룬 실행 오류: no display\n");
}

// The show event's listener outlives the loop: once the loop has ended the process ends
// with the loop's code, and neither a second start nor exit handlers find a backend gone.
TEST_F(Startup, TheLoopsEndEndsTheProcessWithItsCode) {
  for (int code : {0, 5}) {
    SCOPED_TRACE(code);
    auto r = start("quit-" + std::to_string(code));
    EXPECT_EQ(r.exit_code, code) << r.out << r.err;
    EXPECT_NE(r.out.find("create_window main"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("after its owner let it go"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("exit handlers ran"), std::string::npos) << r.out;
  }
}

// Only a lock that another process holds means the program runs already.
TEST_F(Startup, OnlyALockHeldElsewhereIsAnotherInstance) {
  const fs::path lock = home_ / "run" / "Parlune_Mutex.lock";
  const fs::path fallback = home_ / "tmp" / ("parlune-" + std::to_string(::geteuid()));
  {
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto r = start("ok");
    ::close(fd);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");  // no window
    EXPECT_EQ(r.err, "");
    fs::remove(lock);
  }
  // The lock path is a folder: the program starts on the fallback lock.
  fs::create_directory(lock);
  auto r = start("ok");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("create_window main"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(fallback / "Parlune_Mutex.lock"));

  // Nor can the fallback be used: one line saying why, and no window.
  fs::remove_all(fallback);
  fs::create_directory(fallback);
  fs::permissions(fallback, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  r = start("ok");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot start: no private lock Parlune_Mutex could be taken: " + lock.string() +
                       ": Is a directory (os error 21); the folder " + fallback.string() +
                       " is not private to the current user\n");
}

}  // namespace
}  // namespace parlune
