// The system process runner against real children: small scripts written into a temp folder.
#include "platform/process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include "platform/notifier.h"
#include "platform_fixture.h"
#include "support/process_watch.h"
#include "support/thread_limit.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempTree;

// Guards against a hang only; no test depends on how fast anything is.
constexpr auto kHangGuard = 60s;

class ProcessRunnerTest : public ::testing::Test {
 protected:
  // A shell script in the temp folder, ready to run.
  std::string script(const std::string& name, const std::string& body) {
    fs::path path = tree.dir("bin") / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  ChildResult run(ChildCommand command, ChildLimits limits = {.limit = 60s}) {
    auto answer = std::make_shared<std::promise<ChildResult>>();
    auto answered = answer->get_future();
    runner->run(std::move(command), limits, [answer](ChildResult result) { answer->set_value(std::move(result)); });
    if (answered.wait_for(kHangGuard) != std::future_status::ready) throw std::runtime_error("no answer");
    return answered.get();
  }

  static ChildOutput output(const ChildResult& result) {
    if (const auto* failure = std::get_if<ChildFailure>(&result)) {
      ADD_FAILURE() << "child failed: " << static_cast<int>(failure->kind) << " " << failure->detail;
      return {};
    }
    return std::get<ChildOutput>(result);
  }

  static ChildFailure failure(const ChildResult& result) {
    if (std::holds_alternative<ChildOutput>(result)) {
      ADD_FAILURE() << "child ended normally";
      return {};
    }
    return std::get<ChildFailure>(result);
  }

  // Waits (against hangs only) until `path` has been written in whole.
  static std::string read_when_written(const fs::path& path) {
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("never written: " + path.string());
      std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempTree tree;
  std::shared_ptr<ProcessRunner> runner = make_system_process_runner();
};

// Processes whose parent is this one: all of them, or those that have ended but were
// never reaped.
std::vector<pid_t> children(bool zombies_only) {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (const test::ProcessEntry& p : test::list_processes())
    if (p.parent == self && (p.state == 'Z' || !zombies_only)) found.push_back(p.pid);
  return found;
}

// Children may be reaped a moment after they answered; waits for that (against hangs only).
bool none_left(bool zombies_only) {
  const auto until = std::chrono::steady_clock::now() + kHangGuard;
  while (!children(zombies_only).empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool no_zombies_left() { return none_left(true); }
bool no_children_left() { return none_left(false); }

TEST_F(ProcessRunnerTest, ChildrenThatEndGiveTheirCodeAndEveryByte) {
  const std::string big_out(300 * 1024, 'o');
  const std::string big_err(200 * 1024, 'e');
  struct Case {
    std::string name;
    std::string body;
    std::uint32_t code;
    std::string out;
    std::string err;
  } cases[] = {
      {"ok", "printf 'hello\\n'", 0, "hello\n", ""},
      {"three", "printf 'partial'; exit 3", 3, "partial", ""},
      {"silent", "exit 0", 0, "", ""},
      {"stderr-only", "printf '경고' >&2", 0, "", "경고"},
      // Far more than a pipe holds, all of one pipe first: it ends only if both are read while it runs.
      {"chatty", "head -c 307200 /dev/zero | tr '\\0' o; head -c 204800 /dev/zero | tr '\\0' e >&2", 0, big_out,
       big_err},
      // Standard output closed early; the child is still waited for.
      {"closes-stdout", "exec 1>&-; sleep 0.3; printf late >&2; exit 4", 4, "", "late"},
      // Standard input is the null device, so a reader ends at once.
      {"reads-stdin", "cat; printf 'read done'", 0, "read done", ""},
      {"killed-by-signal", "kill -TERM $$", 128 + SIGTERM, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOutput got = output(run({script(c.name, c.body), {}}));
    EXPECT_EQ(got.exit_code, c.code);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheChildByteForByte) {
  std::string korean;
  for (int i = 0; i < 12000; ++i) korean += "한";
  const std::vector<std::string> args = {
      "\"double\" 'single'", "$(touch pwned)",
      "`touch pwned`",       "a; touch pwned",
      "a && b & c",          "a | b",
      "line\nbreak\r\nend",  "",
      " spaced  out ",       "*",
      "--flag=value",        korean,
  };
  const std::string echo = script("echo-args", "cd \"$(dirname \"$0\")\" && printf '%s\\0' \"$@\"");
  ChildOutput got = output(run({echo, args}));
  std::string expected;
  for (const std::string& arg : args) expected += arg + '\0';
  EXPECT_EQ(got.exit_code, 0u);
  EXPECT_EQ(got.out, expected);
  EXPECT_FALSE(fs::exists(tree.root() / "bin" / "pwned"));
}

TEST_F(ProcessRunnerTest, ChildGetsOnlyItsStandardDescriptors) {
  // Opened without close-on-exec, as code that is not ours might.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  ChildOutput got = output(run({"/bin/sh", {"-c", "ls /proc/$$/fd; readlink /proc/$$/fd/0"}}));
  ::close(leaky);
  EXPECT_EQ(got.out, "0\n1\n2\n/dev/null\n");
}

TEST_F(ProcessRunnerTest, BareNameIsLookedUpOnTheSearchPath) {
  script("parlune-tool", "printf 'found %s' \"$1\"");
  ScopedEnv path({{"PATH", (tree.root() / "bin").string() + ":/usr/bin:/bin"}});
  ChildOutput got = output(run({"parlune-tool", {"it"}}));
  EXPECT_EQ(got.out, "found it");
}

TEST_F(ProcessRunnerTest, ProgramThatCannotStartIsAStartFailureWithTheSystemText) {
  const std::string not_executable = (tree.dir("plain") / "data.txt").string();
  std::ofstream(not_executable) << "text";
  struct Case {
    ChildCommand command;
    std::string detail;
  } cases[] = {
      {{(tree.root() / "missing").string(), {}}, "No such file or directory (os error 2)"},
      {{"parlune-no-such-program-anywhere", {}}, "No such file or directory (os error 2)"},
      {{not_executable, {}}, "Permission denied (os error 13)"},
      {{"/bin/true", {std::string("nul\0inside", 10)}}, "Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.program);
    bool answered = false;
    ChildFailure got;
    runner->run(c.command, {}, [&](ChildResult result) {
      answered = true;
      got = failure(result);
    });
    // A start that fails answers at once, on the caller's thread.
    ASSERT_TRUE(answered);
    EXPECT_EQ(got.kind, ChildFailureKind::start);
    EXPECT_EQ(got.detail, c.detail);
  }
}

TEST_F(ProcessRunnerTest, ChildStillRunningAtTheLimitIsKilled) {
  // Sleeps far longer than the hang guard, so only the kill can end it in time.
  const std::string slow = script("slow", "printf partial; exec sleep 600");
  ChildFailure got = failure(run({slow, {}}, {.limit = 300ms, .poll = 50ms}));
  EXPECT_EQ(got.kind, ChildFailureKind::timeout);
  // Killed and reaped: no child is left, running or as a zombie.
  EXPECT_TRUE(no_children_left());
}

// A child that ends while what it started holds its pipes, one still running with
// children at the limit, one that never stops writing: each gets its answer, its whole
// process group ends, and no descriptor stays open. A child ended at its limit may not
// have come as far as reporting its pid; then it had started nothing either.
TEST_F(ProcessRunnerTest, EverythingAChildStartedEndsWithItAndItsOutputIsCapped) {
  constexpr std::size_t kCap = 1 << 20;
  struct Case {
    std::string name;
    std::string body;
    ChildLimits limits;
    std::variant<ChildOutput, ChildFailureKind> expected;
    bool or_timeout = false;  // when the machine is too slow for it to end before the limit
  } cases[] = {
      {"leaves-a-child-on-its-pipes",
       "sleep 300 & printf answer",
       {.limit = 60s, .poll = 20ms, .drain = 200ms},
       ChildOutput{0, "answer", ""}},
      {"leaves-a-child-past-the-limit",
       "sleep 300 & printf answer; exit 5",
       {.limit = 1s, .poll = 20ms, .drain = 600s},
       ChildOutput{5, "answer", ""},
       true},
      {"children-running-at-the-limit",
       "sleep 300 & sleep 300 & printf partial; wait",
       {.limit = 1s, .poll = 20ms},
       ChildFailureKind::timeout},
      {"writes-without-end", "yes", {.limit = 60s, .poll = 20ms, .max_output = kCap}, ChildFailureKind::output},
      {"writes-errors-without-end",
       "yes >&2",
       {.limit = 60s, .poll = 20ms, .max_output = kCap},
       ChildFailureKind::output},
      {"leaves-a-writer-on-its-pipes",
       "yes & exit 0",
       {.limit = 60s, .poll = 20ms, .drain = 600s, .max_output = kCap},
       ChildFailureKind::output},
      {"writes-exactly-the-cap",
       "head -c 1048576 /dev/zero",
       {.limit = 60s, .poll = 20ms, .max_output = kCap},
       ChildOutput{0, std::string(kCap, '\0'), ""}},
  };
  run({"/bin/true", {}});  // the waiting thread and what it holds exist from here on
  const int descriptors = test::open_descriptor_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pid_file = tree.root() / (c.name + ".pid");
    // Its pid and its process group, before anything else.
    const std::string report = "echo \"$$ $(cut -d' ' -f5 /proc/$$/stat)\" > '" + pid_file.string() + ".new' && mv '" +
                               pid_file.string() + ".new' '" + pid_file.string() + "'; ";
    ChildResult got = run({script(c.name, report + c.body), {}}, c.limits);
    const auto* ended_at_limit = std::get_if<ChildFailure>(&got);
    if (c.or_timeout && ended_at_limit && ended_at_limit->kind == ChildFailureKind::timeout) {
      // Also bounded by the limit.
    } else if (const auto* expected = std::get_if<ChildOutput>(&c.expected)) {
      ChildOutput ended = output(got);
      EXPECT_EQ(ended.exit_code, expected->exit_code);
      EXPECT_EQ(ended.out, expected->out);
      EXPECT_EQ(ended.err, expected->err);
    } else {
      EXPECT_EQ(failure(got).kind, std::get<ChildFailureKind>(c.expected));
    }
    pid_t pid = 0;
    pid_t group = 0;
    if (!(std::ifstream(pid_file) >> pid >> group)) {
      EXPECT_TRUE(ended_at_limit) << "a child that ended by itself had reported its pid";
      continue;
    }
    EXPECT_EQ(group, pid) << "the child leads a group of its own";
    EXPECT_TRUE(test::group_ends(pid)) << "left running: " << testing::PrintToString(test::live_group_members(pid));
  }
  EXPECT_TRUE(no_zombies_left());
  EXPECT_EQ(test::open_descriptor_count(), descriptors);
}

TEST_F(ProcessRunnerTest, ExitThatCannotBeAskedIsAStatusFailure) {
  const fs::path pid_file = tree.root() / "pid";
  const std::string child = script("reaped-elsewhere", "echo $$ > '" + pid_file.string() + ".new' && mv '" +
                                                           pid_file.string() + ".new' '" + pid_file.string() + "'");
  auto answer = std::make_shared<std::promise<ChildResult>>();
  auto answered = answer->get_future();
  // The first question comes long after the child has ended and been reaped by someone else.
  runner->run({child, {}}, {.limit = 60s, .poll = 1500ms},
              [answer](ChildResult result) { answer->set_value(std::move(result)); });
  const pid_t pid = std::stoi(read_when_written(pid_file));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(answered.wait_for(kHangGuard), std::future_status::ready);
  ChildFailure got = failure(answered.get());
  EXPECT_EQ(got.kind, ChildFailureKind::status);
  EXPECT_EQ(got.detail, "No child processes (os error 10)");
}

TEST_F(ProcessRunnerTest, HundredChildrenAtOnceEachAnswerOnceWithNoThreadPerChild) {
  constexpr int kChildren = 100;
  const fs::path gate = tree.root() / "gate";
  // Each child waits until the test opens the gate, so all are pending together.
  const std::string slow = script("gated", "while [ ! -e '" + gate.string() + "' ]; do sleep 0.1; done; printf \"$1\"");
  run({"/bin/true", {}});  // the waiting thread is running from here on
  const int threads_before = test::thread_count();

  std::mutex mutex;
  std::vector<int> answers(kChildren, 0);
  std::vector<std::string> outputs(kChildren);
  std::atomic<int> done = 0;
  for (int i = 0; i < kChildren; ++i) {
    runner->run({slow, {std::to_string(i)}}, {.limit = 60s, .poll = 20ms}, [&, i](ChildResult result) {
      std::lock_guard lock(mutex);
      ++answers[i];
      if (auto* out = std::get_if<ChildOutput>(&result)) outputs[i] = out->out;
      ++done;
    });
  }
  // A thread left by earlier work may end meanwhile; none may start.
  EXPECT_LE(test::thread_count(), threads_before);
  EXPECT_EQ(done.load(), 0);
  std::ofstream(gate).put('1');

  const auto until = std::chrono::steady_clock::now() + kHangGuard;
  while (done.load() < kChildren && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(100ms);  // room for a wrong second answer to show
  std::lock_guard lock(mutex);
  for (int i = 0; i < kChildren; ++i) {
    EXPECT_EQ(answers[i], 1) << i;
    EXPECT_EQ(outputs[i], std::to_string(i)) << i;
  }
  EXPECT_TRUE(no_zombies_left());
}

TEST_F(ProcessRunnerTest, DetachedChildHasItsOwnSessionAndNullStdioAndIsReaped) {
  const fs::path report = tree.root() / "report";
  const std::string detached =
      script("detached",
             "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
             "{ cut -d' ' -f6 /proc/$$/stat; echo $$ \"$fds\"; } > '" +
                 report.string() + ".new' && mv '" + report.string() + ".new' '" + report.string() + "'");
  ASSERT_TRUE(runner->start_detached({detached, {}}));
  std::istringstream lines(read_when_written(report));
  std::string session, pid, in, out, err;
  lines >> session >> pid >> in >> out >> err;
  EXPECT_EQ(session, pid);
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
  EXPECT_TRUE(no_zombies_left());

  auto missing = runner->start_detached({(tree.root() / "missing").string(), {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error_text(), "No such file or directory (os error 2)");
}

TEST(WaitingThread, WhenItCannotStartCallsFailAndTheProgramGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!test::forbid_new_threads()) ::_exit(2);
        auto runner = make_system_process_runner();
        std::string ran = "no answer";
        runner->run({"/bin/true", {}}, {}, [&](ChildResult result) {
          const auto* failure = std::get_if<ChildFailure>(&result);
          ran = failure && failure->kind == ChildFailureKind::start ? failure->detail : "not a start failure";
        });
        auto detached = runner->start_detached({"/bin/true", {}});
        std::string shown = "no answer";
        make_system_notifier("Parlune")->notify({"title", "body"},
                                                [&](Status done) { shown = done ? "shown" : done.error_text(); });
        std::fprintf(stderr, "[%s|%s|%s]\n", ran.c_str(), detached ? "started" : detached.error_text().c_str(),
                     shown.c_str());
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[Resource temporarily unavailable \\(os error 11\\)\\|Resource temporarily unavailable \\(os error 11\\)"
      "\\|desktop notifications unavailable: Resource temporarily unavailable \\(os error 11\\)\\]");
}

}  // namespace
}  // namespace parlune::platform
