/*
 * Exercises the single-instance primitives inside one process. create_named_mutex takes a lock
 * file, create_named_event binds a socket that signal_named_event writes to, and wait consumes
 * what is queued there. The fixture points XDG_RUNTIME_DIR and TMPDIR into a fresh temporary tree,
 * so each test starts from empty folders and can inspect the files directly. queued_bytes finds
 * the listener's socket among this process's own descriptors to measure what signals left waiting,
 * and leave_stale_socket recreates the file a vanished listener leaves behind. The folder test
 * walks through runtime and fallback folders that cannot hold the lock, showing where it lands or
 * why it fails.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "platform_fixture.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempTree;

constexpr const char* kMutex = "Parlune_Mutex";
constexpr const char* kEvent = "Parlune_ShowEvent";

// The zeroed struct and a copy limited to sun_path's size minus one keep a terminating zero, so a
// longer path is cut short rather than overrunning.
sockaddr_un unix_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Bytes waiting in this process's socket bound at `path`; -1 when there is no such socket.
int queued_bytes(const fs::path& path) {
  // Each entry of /proc/self/fd is named by a descriptor number; getsockname fails for anything
  // that is not a socket, so those are skipped.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    // The first descriptor whose bound Unix path equals path is the one measured; a datagram
    // socket's file path is compared as text.
    if (address.sun_family != AF_UNIX || path != address.sun_path) continue;
    int queued = 0;
    // SIOCINQ reports the bytes waiting in the receive queue.
    return ::ioctl(fd, SIOCINQ, &queued) == 0 ? queued : -1;
  }
  return -1;
}

// A socket file whose listener is gone, as a killed process leaves it.
void leave_stale_socket(const fs::path& path) {
  // Binding creates the socket file; closing the only descriptor leaves the file on disk with
  // nothing bound to it.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address = unix_address(path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  TempTree tree;
  fs::path run = tree.dir("run");
  ScopedEnv env{{{"XDG_RUNTIME_DIR", run.string()}, {"TMPDIR", tree.dir("tmp").string()}}};
};

// A handle means the lock is held; a second call gets no handle but already_exists, and dropping
// the first handle frees the lock for a third.
TEST_F(SingleInstanceTest, MutexIsHeldUntilItsHandleGoes) {
  MutexOutcome first = create_named_mutex(kMutex);
  ASSERT_TRUE(first.handle);
  EXPECT_FALSE(first.already_exists);
  EXPECT_TRUE(fs::exists(run / "Parlune_Mutex.lock"));

  MutexOutcome second = create_named_mutex(kMutex);
  EXPECT_FALSE(second.handle);
  EXPECT_TRUE(second.already_exists);

  first.handle.reset();
  MutexOutcome third = create_named_mutex(kMutex);
  EXPECT_TRUE(third.handle);
  EXPECT_FALSE(third.already_exists);
}

// Each of these names is refused the same way by all three calls, with no lock, no listener and
// the name quoted in the error; the closing check shows 64 characters pass while 65 fail.
TEST_F(SingleInstanceTest, NamesThatCannotNameAFileAreRefused) {
  for (const std::string& name :
       std::vector<std::string>{"", "a/b", "..", ".hidden", "two words", "line\nbreak", std::string(65, 'x')}) {
    SCOPED_TRACE(name);
    MutexOutcome mutex = create_named_mutex(name);
    EXPECT_FALSE(mutex.handle);
    EXPECT_FALSE(mutex.already_exists);
    EXPECT_EQ(mutex.error, "invalid name for a named object: \"" + name + "\"");
    auto event = create_named_event(name);
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error_text(), "invalid name for a named object: \"" + name + "\"");
    EXPECT_FALSE(signal_named_event(name));
  }
  EXPECT_TRUE(create_named_mutex(std::string(64, 'x')).handle);
}

// Three signals leave bytes queued, but one wait drains them all to zero; a later signal wakes the
// listener again.
TEST_F(SingleInstanceTest, SignalsThatArriveTogetherMergeIntoOneWakeUp) {
  auto event = create_named_event(kEvent);
  ASSERT_TRUE(event) << event.error_text();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(signal_named_event(kEvent));
  EXPECT_GT(queued_bytes(run / "Parlune_ShowEvent.sock"), 0);

  ASSERT_TRUE((*event)->wait());
  EXPECT_EQ(queued_bytes(run / "Parlune_ShowEvent.sock"), 0);

  EXPECT_TRUE(signal_named_event(kEvent));
  EXPECT_TRUE((*event)->wait());
}

// A thousand signals go beyond the queue, yet every send reports success and a single wait still
// empties it.
TEST_F(SingleInstanceTest, SignalsBeyondTheQueueStillCountAsDelivered) {
  auto event = create_named_event(kEvent);
  ASSERT_TRUE(event);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(signal_named_event(kEvent)) << i;
  ASSERT_TRUE((*event)->wait());
  EXPECT_EQ(queued_bytes(run / "Parlune_ShowEvent.sock"), 0);
}

// With no socket the signal fails, and a listener created afterwards finds nothing queued, so the
// signal is not kept for later.
TEST_F(SingleInstanceTest, SignalBeforeTheListenerExistsIsLost) {
  EXPECT_FALSE(signal_named_event(kEvent));
  auto event = create_named_event(kEvent);
  ASSERT_TRUE(event);
  EXPECT_EQ(queued_bytes(run / "Parlune_ShowEvent.sock"), 0);
}

// A signal to a socket file nobody listens on fails, yet create_named_event takes the path over
// and then receives signals normally.
TEST_F(SingleInstanceTest, StaleSocketFileIsReplaced) {
  leave_stale_socket(run / "Parlune_ShowEvent.sock");
  EXPECT_FALSE(signal_named_event(kEvent));

  auto event = create_named_event(kEvent);
  ASSERT_TRUE(event) << event.error_text();
  EXPECT_TRUE(signal_named_event(kEvent));
  EXPECT_TRUE((*event)->wait());
}

// A second listener is refused with a message, the first keeps working, and resetting it removes
// the socket file, so signals fail until a new listener is created.
TEST_F(SingleInstanceTest, EventHasOneListenerAndTakesItsSocketAlongWhenItGoes) {
  auto first = create_named_event(kEvent);
  ASSERT_TRUE(first);
  auto second = create_named_event(kEvent);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error_text(), "the event Parlune_ShowEvent already has a listener");

  // The refused attempt left the listener's socket alone.
  EXPECT_TRUE(signal_named_event(kEvent));
  EXPECT_TRUE((*first)->wait());

  first->reset();
  EXPECT_FALSE(fs::exists(run / "Parlune_ShowEvent.sock"));
  EXPECT_FALSE(signal_named_event(kEvent));
  EXPECT_TRUE(create_named_event(kEvent));
}

// Where the lock goes: a folder that cannot hold it is passed over for the next, and
// only when none can is the mutex an error, never "another instance".
TEST(SingleInstanceFolderTest, FallsBackToAPrivateFolderAndRefusesForeignOnes) {
  // The per-user fallback folder name, "parlune-" followed by the effective uid.
  const std::string own = "parlune-" + std::to_string(::geteuid());
  enum class Where { runtime, fallback, nowhere };
  using Arrange = std::function<void(const fs::path& tmp, const fs::path& run)>;
  // Each case prepares tmp and run, chooses whether XDG_RUNTIME_DIR is set, and states where the
  // lock must end up.
  struct Case {
    std::string name;
    Arrange arrange;
    bool use_runtime_dir;
    Where where;
    std::string error;  // when nowhere: the reasons, with @TMP@ and @RUN@ for the folders
  };
  const Arrange nothing = [](auto&, auto&) {};
  // A folder at the lock path cannot be opened as a lock file.
  const Arrange runtime_lock_is_folder = [](auto&, auto& run) { fs::create_directory(run / "Parlune_Mutex.lock"); };
  // A fallback folder with mode 0700 whose owner is another user, which must be refused as not
  // private.
  const Arrange fallback_of_another_user = [own](auto& tmp, auto&) {
    fs::create_directory(tmp / own);
    ::chmod((tmp / own).c_str(), 0700);
    ASSERT_EQ(::chown((tmp / own).c_str(), 65534, 65534), 0);
  };
  // The reason given whenever the fallback folder fails its privacy check.
  const std::string fallback_not_private = "the folder @TMP@/" + own + " is not private to the current user";
  const std::vector<Case> cases = {
      {"private runtime folder", nothing, true, Where::runtime, ""},
      {"no runtime folder", nothing, false, Where::fallback, ""},
      {"runtime folder open to others", [](auto&, auto& run) { ::chmod(run.c_str(), 0755); }, true, Where::fallback,
       ""},
      {"runtime folder missing", [](auto&, auto& run) { fs::remove(run); }, true, Where::fallback, ""},
      {"lock path is a folder", runtime_lock_is_folder, true, Where::fallback, ""},
      {"lock path is a FIFO",
       [](auto&, auto& run) { ASSERT_EQ(::mkfifo((run / "Parlune_Mutex.lock").c_str(), 0600), 0); }, true,
       Where::fallback, ""},
      {"lock file is a link",
       [](auto& tmp, auto& run) {
         std::ofstream(tmp / "target").put('x');
         fs::create_symlink(tmp / "target", run / "Parlune_Mutex.lock");
       },
       true, Where::fallback, ""},
      {"lock file of another user",
       [](auto&, auto& run) {
         std::ofstream(run / "Parlune_Mutex.lock").put('x');
         ASSERT_EQ(::chown((run / "Parlune_Mutex.lock").c_str(), 65534, 65534), 0);
       },
       true, Where::fallback, ""},
      {"fallback folder open to others",
       [&](auto& tmp, auto&) {
         fs::create_directory(tmp / own);
         ::chmod((tmp / own).c_str(), 0755);
       },
       false, Where::nowhere, fallback_not_private},
      {"fallback folder is a link",
       [&](auto& tmp, auto&) {
         fs::create_directory(tmp / "elsewhere");
         ::chmod((tmp / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(tmp / "elsewhere", tmp / own);
       },
       false, Where::nowhere, fallback_not_private},
      {"fallback folder of another user", fallback_of_another_user, false, Where::nowhere, fallback_not_private},
      {"lock path a folder, fallback folder of another user",
       [&](auto& tmp, auto& run) {
         // Both folders fail here, so the error must carry both reasons, runtime first.
         runtime_lock_is_folder(tmp, run);
         fallback_of_another_user(tmp, run);
       },
       true, Where::nowhere, "@RUN@/Parlune_Mutex.lock: Is a directory (os error 21); " + fallback_not_private},
      {"fallback lock path a folder",
       [&](auto& tmp, auto&) {
         fs::create_directories(tmp / own / "Parlune_Mutex.lock");
         ::chmod((tmp / own).c_str(), 0700);
       },
       false, Where::nowhere, "@TMP@/" + own + "/Parlune_Mutex.lock: Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases involving another user need chown, which only root can do, so they are skipped
    // otherwise.
    if (::geteuid() != 0 && c.name.find("another user") != std::string::npos) continue;
    TempTree tree;
    fs::path tmp = tree.dir("tmp", 01777);
    fs::path run = tree.dir("run");
    c.arrange(tmp, run);
    ScopedEnv env{{{"TMPDIR", tmp.string()},
                   {"XDG_RUNTIME_DIR", c.use_runtime_dir ? std::optional(run.string()) : std::nullopt}}};
    MutexOutcome outcome = create_named_mutex(kMutex);
    EXPECT_EQ(bool(outcome.handle), c.where != Where::nowhere);
    EXPECT_FALSE(outcome.already_exists);
    if (c.where == Where::nowhere) {
      std::string expected = "no private lock Parlune_Mutex could be taken: " + c.error;
      // Swaps the placeholders for the real folders; 5 is the length of "@TMP@" and of "@RUN@".
      for (auto [token, path] : {std::pair{"@TMP@", tmp}, std::pair{"@RUN@", run}})
        for (auto at = expected.find(token); at != std::string::npos; at = expected.find(token))
          expected.replace(at, 5, path.string());
      EXPECT_EQ(outcome.error, expected);
      continue;
    }
    EXPECT_EQ(outcome.error, "");
    const fs::path dir = c.where == Where::runtime ? run : tmp / own;
    struct stat st {};
    // lstat does not follow links, so a symlinked lock file would not pass as a regular file.
    ASSERT_EQ(::lstat((dir / "Parlune_Mutex.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    // The folder holding the lock must be exactly 0700, private to the current user.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A later start finds it held; the event lives where it can and is reached.
    EXPECT_TRUE(create_named_mutex(kMutex).already_exists);
    auto event = create_named_event(kEvent);
    ASSERT_TRUE(event) << event.error_text();
    EXPECT_TRUE(signal_named_event(kEvent));
    EXPECT_TRUE((*event)->wait());
  }
}

}  // namespace
}  // namespace parlune::platform
