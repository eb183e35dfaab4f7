// Single instance across real processes: the probe starts as the program does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_fixture.h"
#include "support/subprocess.h"

namespace parlune::test {
namespace {

namespace fs = std::filesystem;

// Builds the probe command line: the probe path, the "instance" mode, the mutex and event names,
// then any extra flags in their given order; {"--no-listener"} yields five arguments.
std::vector<std::string> instance_args(std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {probe_path(), "instance", "Parlune_Mutex", "Parlune_ShowEvent"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Every test gets a fresh temporary tree, with XDG_RUNTIME_DIR and TMPDIR both inside it, so lock
// and socket files stay out of real user folders and tests cannot see each other's instances.
// Members initialize in declaration order, so tree must stay above run and env, which both call
// tree.dir.
class SingleInstanceProcessTest : public ::testing::Test {
 protected:
  TempTree tree;
  fs::path run = tree.dir("run");
  std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", run.string()}, {"TMPDIR", tree.dir("tmp").string()}};

  // Starts a first instance and waits until it listens.
  std::unique_ptr<ChildProcess> start_first() {
    // Reading "first" and then "listening" before returning means the event exists, so a later
    // second start can be expected to reach it.
    auto first = std::make_unique<ChildProcess>(instance_args(), env);
    EXPECT_EQ(first->read_line(), "first");
    EXPECT_EQ(first->read_line(), "listening");
    return first;
  }

  // A second start always exits 0; its only output line says whether its signal reached a
  // listener.
  void expect_second_start(bool signalled) {
    ProcessResult second = run_process(instance_args(), env);
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, std::string("second signalled=") + (signalled ? "1" : "0") + "\n");
  }
};

// Two second starts in a row each wake the same first instance, so one wake-up does not use up the
// listener.
TEST_F(SingleInstanceProcessTest, SecondStartSignalsTheFirstAndEnds) {
  auto first = start_first();
  expect_second_start(true);
  EXPECT_EQ(first->read_line(), "woken");
  expect_second_start(true);
  EXPECT_EQ(first->read_line(), "woken");
}

TEST_F(SingleInstanceProcessTest, StartAfterTheFirstWasKilledBecomesFirst) {
  auto first = start_first();
  first->kill_hard();
  // Waiting for the killed child makes sure it is gone before its leftover files are checked and a
  // new start is made.
  first->wait();
  // What the killed process left stays on disk and must not get in the way.
  EXPECT_TRUE(fs::exists(run / "Parlune_Mutex.lock"));
  EXPECT_TRUE(fs::exists(run / "Parlune_ShowEvent.sock"));

  // The new start must treat the leftover lock file as free and replace the stale socket,
  // reporting first and listening again.
  auto next = start_first();
  expect_second_start(true);
  EXPECT_EQ(next->read_line(), "woken");
}

// With --no-listener the first holds the lock but creates no event, so the second start still
// exits 0 but reports signalled=0.
TEST_F(SingleInstanceProcessTest, SecondStartBeforeTheListenerEndsWithoutSignalling) {
  ChildProcess first(instance_args({"--no-listener"}), env);
  ASSERT_EQ(first.read_line(), "first");
  expect_second_start(false);
  first.close_stdin();
  EXPECT_EQ(first.wait(), 0);
}

// --spawn-child makes the first report a child's pid as "child <pid>"; the first is killed while
// that child lives on, and a new start must still become first, so the child did not inherit the
// lock.
TEST_F(SingleInstanceProcessTest, ChildrenOfTheFirstDoNotKeepTheLock) {
  ChildProcess first(instance_args({"--spawn-child"}), env);
  ASSERT_EQ(first.read_line(), "first");
  auto child = first.read_line();
  ASSERT_TRUE(child && child->rfind("child ", 0) == 0) << child.value_or("(none)");
  // substr(6) skips the six-character "child " prefix; "child 4321" gives 4321.
  pid_t child_pid = std::stoi(child->substr(6));
  first.kill_hard();
  first.wait();

  // start_first's expectations are the real check; the child is killed afterwards so it does not
  // outlive the test.
  auto next = start_first();
  ::kill(child_pid, SIGKILL);
}

// Needs root so the probe can switch to another uid with --as-user. Runs once with a runtime
// folder per user and once with XDG_RUNTIME_DIR empty, so both users share one temporary folder;
// either way both report first, and a second start by the other user wakes that user's instance.
TEST(SingleInstanceUsersTest, EachUserGetsAnInstanceOfTheirOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  constexpr uid_t kOther = 65534;
  for (bool runtime_dirs : {true, false}) {
    SCOPED_TRACE(runtime_dirs ? "each user's runtime folder" : "shared temporary folder");
    TempTree tree;
    ::chmod(tree.root().c_str(), 0755);
    // Mode 01777 makes tmp writable by everyone with the sticky bit, like a shared temporary
    // folder.
    std::string tmp = tree.dir("tmp", 01777).string();
    fs::path own_run = tree.dir("run-own");
    fs::path other_run = tree.dir("run-other");
    // The other user's runtime folder has to belong to that user, or it could not hold that user's
    // lock.
    ASSERT_EQ(::chown(other_run.c_str(), kOther, kOther), 0);
    std::map<std::string, std::string> own = {{"TMPDIR", tmp},
                                              {"XDG_RUNTIME_DIR", runtime_dirs ? own_run.string() : ""}};
    std::map<std::string, std::string> other = {{"TMPDIR", tmp},
                                                {"XDG_RUNTIME_DIR", runtime_dirs ? other_run.string() : ""}};

    ChildProcess mine(instance_args(), own);
    ASSERT_EQ(mine.read_line(), "first");
    ASSERT_EQ(mine.read_line(), "listening");
    ChildProcess theirs(instance_args({"--as-user", std::to_string(kOther)}), other);
    EXPECT_EQ(theirs.read_line(), "first");
    EXPECT_EQ(theirs.read_line(), "listening");

    // Only the other user's instance is read for "woken", so the signal must have found its socket
    // and not ours.
    ProcessResult second = run_process(instance_args({"--as-user", std::to_string(kOther)}), other);
    EXPECT_EQ(second.out, "second signalled=1\n");
    EXPECT_EQ(theirs.read_line(), "woken");
  }
}

// A runtime folder the user cannot write to (root could, so the starts run as another
// user): the lock goes to the temporary folder; where that is not private either, the
// start ends with 1 and says why instead of passing for a second instance.
TEST(SingleInstanceUsersTest, AnUnwritableRuntimeFolderFallsBackOrFailsAloud) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  constexpr uid_t kOther = 65534;
  // The fallback folder name is "parlune-" plus the uid, "parlune-65534" here.
  const std::string fallback = "parlune-" + std::to_string(kOther);
  for (bool fallback_taken_by_root : {false, true}) {
    SCOPED_TRACE(fallback_taken_by_root ? "fallback folder made by another user" : "fallback folder free");
    TempTree tree;
    ::chmod(tree.root().c_str(), 0755);
    fs::path tmp = tree.dir("tmp", 01777);
    // Mode 0500 with the other user as owner lets that user read the runtime folder but not create
    // a lock file in it.
    fs::path run = tree.dir("run", 0500);
    ASSERT_EQ(::chown(run.c_str(), kOther, kOther), 0);
    // tree.dir runs as root here, so the fallback folder exists but is owned by root, not by the
    // user who starts.
    if (fallback_taken_by_root) tree.dir("tmp/" + fallback);
    std::map<std::string, std::string> env = {{"TMPDIR", tmp.string()}, {"XDG_RUNTIME_DIR", run.string()}};
    const auto args = instance_args({"--as-user", std::to_string(kOther)});

    if (fallback_taken_by_root) {
      ProcessResult start = run_process(args, env);
      EXPECT_EQ(start.exit_code, 1);
      // The error lists both reasons in order: first why the runtime lock failed, then why the
      // fallback folder was refused.
      EXPECT_EQ(start.out, "error: no private lock Parlune_Mutex could be taken: " + run.string() +
                               "/Parlune_Mutex.lock: Permission denied (os error 13); the folder " +
                               (tmp / fallback).string() + " is not private to the current user\n");
      continue;
    }
    ChildProcess first(args, env);
    ASSERT_EQ(first.read_line(), "first");
    ASSERT_EQ(first.read_line(), "listening");
    // The lock landed in the per-user fallback folder inside tmp.
    EXPECT_TRUE(fs::exists(tmp / fallback / "Parlune_Mutex.lock"));
    ProcessResult second = run_process(args, env);
    EXPECT_EQ(second.out, "second signalled=1\n");
    EXPECT_EQ(first.read_line(), "woken");
  }
}

}  // namespace
}  // namespace parlune::test
