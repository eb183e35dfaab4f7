// The Windows process runner against real children (the test's own child program).
#include "platform/process_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win32/owned_handle.h"
#include "process_fixture.h"

namespace parlune::platform::win32::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own temporary folder and the system process runner, both destroyed when the
// test ends.
class Win32ProcessRunnerTest : public ::testing::Test {
 protected:
  // The child program is passed by its UTF-8 path, since ChildCommand holds strings rather than
  // paths.
  ChildCommand child(std::vector<std::string> args) const {
    return ChildCommand{utf8_path(child_program("process_child")), std::move(args)};
  }
  // The default 60 s limit keeps ordinary children far from a timeout, so only tests that pass a
  // shorter limit can see one.
  ChildResult run(ChildCommand command, ChildLimits limits = {.limit = 60s}) {
    return run_child(*runner, std::move(command), limits);
  }

  TempFolder temp;
  std::shared_ptr<ProcessRunner> runner = make_system_process_runner();
};

// The child's arguments are the byte count per stream and the exit code: here 204800 bytes of 'o'
// on stdout, 204800 of 'e' on stderr, and code 3.
TEST_F(Win32ProcessRunnerTest, ChildrenThatEndGiveTheirCodeAndEveryByte) {
  // 200 KiB on each pipe is more than either pipe holds: both are read while it runs.
  const ChildOutput flood = output_of(run(child({"flood", "204800", "3"})));
  EXPECT_EQ(flood.exit_code, 3u);
  EXPECT_EQ(flood.out, std::string(204800, 'o'));
  EXPECT_EQ(flood.err, std::string(204800, 'e'));

  // Zero bytes with code 0 shows that empty streams come back as empty strings rather than as a
  // failure.
  const ChildOutput quiet = output_of(run(child({"flood", "0", "0"})));
  EXPECT_EQ(quiet.exit_code, 0u);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

TEST_F(Win32ProcessRunnerTest, ArgumentsReachTheChildByteForByte) {
  // The list covers command-line quoting: an empty argument, embedded quotes, backslashes before a
  // quote and at the end, leading double backslashes, control characters, shell and batch
  // metacharacters, and non-ASCII UTF-8.
  const std::vector<std::string> args = {
      "plain",
      "two words",
      "",
      "say \"hi\"",
      "\"",
      "back\\slash",
      "trailing\\",
      "trailing and blank \\",
      "before quote\\\"",
      "\\\\\"\\\\",
      "\\\\server\\share\\",
      "line\nbreak",
      "cr\r\nlf",
      "tab\there",
      "%PATH% & echo | <in> ^ (x) 'y' !z!",
      "한국어 텍스트",
      "emoji \xF0\x9F\x98\x80",
  };
  // The first argument selects the child's mode; "args" makes it write back the rest, so the mode
  // word comes first and is left out of the expected text.
  std::vector<std::string> with_mode = {"args"};
  with_mode.insert(with_mode.end(), args.begin(), args.end());
  const ChildOutput output = output_of(run(child(with_mode)));
  EXPECT_EQ(output.exit_code, 0u);
  EXPECT_EQ(output.out, hex_lines(args));
}

TEST_F(Win32ProcessRunnerTest, ArgumentsNoCommandLineCanCarryAreRefusedBeforeAnyStart) {
  const fs::path marker = temp.path() / "ran";
  // The length 10 is given so the string keeps its embedded NUL; neither it nor the invalid UTF-8
  // argument can be carried on a Windows command line.
  for (const std::string& bad : {std::string("nul\0inside", 10), std::string("not utf-8 \xC3\x28")}) {
    const ChildFailure failure = failure_of(run(child({"touch", utf8_path(marker), bad})));
    EXPECT_EQ(failure.kind, ChildFailureKind::start);
    EXPECT_FALSE(failure.detail.empty());
  }
  // The touch child would have created the marker if it had started, so its absence shows both
  // refusals came before any process was created.
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Win32ProcessRunnerTest, ProgramThatCannotStartIsAStartFailureWithTheSystemText) {
  const ChildFailure missing = failure_of(run(ChildCommand{"parlune-no-such-program", {}}));
  EXPECT_EQ(missing.kind, ChildFailureKind::start);
  // 2 is the Windows file-not-found code, expected appended to the system text.
  EXPECT_NE(missing.detail.find(" (os error 2)"), std::string::npos) << missing.detail;

  // A text file with an .exe name fails to load with a system-dependent code, so only the " (os
  // error " suffix is checked.
  const ChildFailure not_a_program =
      failure_of(run(ChildCommand{utf8_path(temp.write("text.exe", "not a program")), {}}));
  EXPECT_EQ(not_a_program.kind, ChildFailureKind::start);
  EXPECT_NE(not_a_program.detail.find(" (os error "), std::string::npos) << not_a_program.detail;
}

TEST_F(Win32ProcessRunnerTest, ChildStillRunningAtTheLimitIsEnded) {
  const fs::path pid_file = temp.path() / "pid";
  const ChildFailure failure =
      failure_of(run(child({"sleep", "60000", utf8_path(pid_file)}), {.limit = 500ms, .poll = 20ms}));
  EXPECT_EQ(failure.kind, ChildFailureKind::timeout);

  // It wrote its id before the limit unless it was ended first; when it did, it is gone.
  std::ifstream in(pid_file);
  DWORD pid = 0;
  // The pid file can be missing or empty if the child was ended before writing it; there is then
  // nothing more to check.
  if (in >> pid) {
    OwnedHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // An invalid handle means no process has that id any more; only a process that is still open
    // is waited on.
    if (process.valid()) {
      ASSERT_EQ(::WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
      DWORD code = 0;
      ::GetExitCodeProcess(process.get(), &code);
      // The ended child is expected to report exit code 1 once it has stopped, within 60 s.
      EXPECT_EQ(code, 1u);
    }
  }
}

// A child that ends while what it started holds its pipes, one that never stops writing:
// each gets its answer, and what it started is ended with it.
TEST_F(Win32ProcessRunnerTest, EverythingAChildStartedEndsWithItAndItsOutputIsCapped) {
  // 1 << 20 is a 1 MiB cap for the child that writes without end.
  constexpr std::size_t kCap = 1 << 20;
  const struct {
    const char* name;
    ChildLimits limits;
    // An empty expected output marks the case that must end in an output failure rather than a
    // result.
    std::optional<ChildOutput> expected;  // none: the output cap
  } cases[] = {
      {"leave", {.limit = 60s, .poll = 20ms, .drain = 200ms}, ChildOutput{0, "answer", ""}},
      {"endless", {.limit = 60s, .poll = 20ms, .max_output = kCap}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pid_file = temp.path() / (std::string(c.name) + ".pid");
    // The mode word follows from whether an output is expected, so the two rows run "leave" and
    // "endless".
    const std::string mode = c.expected ? "leave" : "endless";
    const ChildResult result = run(child({mode, utf8_path(pid_file)}), c.limits);
    if (!c.expected) {
      EXPECT_EQ(failure_of(result).kind, ChildFailureKind::output);
      // The endless case has no pid check, so the loop moves on to the next case.
      continue;
    }
    // The leave case passes a 200 ms drain, so the answer must come back even though a process it
    // left still holds the pipes.
    const ChildOutput got = output_of(result);
    EXPECT_EQ(got.exit_code, c.expected->exit_code);
    EXPECT_EQ(got.out, c.expected->out);
    // What it left behind wrote its id; it is ended now.
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    DWORD pid = 0;
    // The left process writes the pid file itself, possibly after the run has returned, so the
    // file is polled every 20 ms until kHangGuard has passed.
    while (!(std::ifstream(pid_file) >> pid)) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the child it left never ran";
      std::this_thread::sleep_for(20ms);
    }
    OwnedHandle left(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (left.valid()) {
      ASSERT_EQ(::WaitForSingleObject(left.get(), 60000), WAIT_OBJECT_0);
      DWORD code = 0;
      ::GetExitCodeProcess(left.get(), &code);
      EXPECT_EQ(code, 1u);
    }
  }
}

TEST_F(Win32ProcessRunnerTest, ChildReadsTheNullDeviceAndInheritsNoOtherHandle) {
  // In "stdin" mode the child reports "eof", which shows its standard input gave end of file at
  // once.
  const ChildOutput input = output_of(run(child({"stdin"})));
  EXPECT_EQ(input.out, "eof");

  // An inheritable handle of ours stays ours.
  const fs::path secret = temp.write("secret-file.txt", "ours");
  // bInheritHandle is TRUE, so this handle is inheritable; the runner must still keep it out of
  // the child.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle file(::CreateFileW(secret.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file.valid());
  // The handle's numeric value goes to the probe child, which must answer "not inherited" for that
  // value and file name.
  const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(file.get()));
  EXPECT_EQ(output_of(run(child({"probe", value, "secret-file.txt"}))).out, "not inherited");
}

TEST_F(Win32ProcessRunnerTest, ManyChildrenAtOnceEachAnswerOnce) {
  constexpr int kChildren = 20;
  std::mutex lock;
  std::vector<int> answers(kChildren, 0);
  std::vector<std::string> outs(kChildren);
  // The count goes down from 20 under concurrent callbacks; only the callback that brings it to
  // zero fulfils the promise, so set_value runs once.
  std::atomic<int> left{kChildren};
  std::promise<void> all;
  for (int i = 0; i < kChildren; ++i) {
    // All 20 runs are started before any wait. Callbacks may run on other threads, so answers and
    // outs are changed only under the lock.
    runner->run(child({"args", std::to_string(i)}), {.limit = 60s}, [&, i](ChildResult result) {
      {
        std::lock_guard guard(lock);
        ++answers[i];
        // A failure leaves outs[i] empty, which the comparison below then reports.
        if (auto* output = std::get_if<ChildOutput>(&result)) outs[i] = output->out;
      }
      if (--left == 0) all.set_value();
    });
  }
  // kHangGuard bounds the wait, so a missing callback fails the test instead of hanging it.
  ASSERT_EQ(all.get_future().wait_for(kHangGuard), std::future_status::ready);
  for (int i = 0; i < kChildren; ++i) {
    EXPECT_EQ(answers[i], 1) << i;
    EXPECT_EQ(outs[i], hex_lines({std::to_string(i)})) << i;
  }
}

TEST_F(Win32ProcessRunnerTest, DetachedChildRunsOnItsOwn) {
  const fs::path marker = temp.path() / "detached";
  ASSERT_TRUE(runner->start_detached(child({"touch", utf8_path(marker)})));
  const auto until = std::chrono::steady_clock::now() + kHangGuard;
  // start_detached does not wait, so the marker is polled until it exists and is not empty, not
  // just created.
  while (!fs::exists(marker) || fs::file_size(marker) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the detached child never ran";
    std::this_thread::sleep_for(20ms);
  }
  // A detached start that fails is reported straight away, with the system text.
  const auto failed = runner->start_detached(ChildCommand{"parlune-no-such-program", {}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error_text().find(" (os error 2)"), std::string::npos);
}

TEST_F(Win32ProcessRunnerTest, DetachedPowerShellStartGetsTheRestartScriptAsOneArgument) {
  // A stand-in found by the bare name "powershell", as the restart starts it.
  const fs::path bin = temp.dir("bin");
  // The test child copied as powershell.exe; path_first puts bin first on PATH for as long as
  // `path` lives, so the bare name resolves there.
  fs::copy_file(child_program("process_child"), bin / "powershell.exe");
  const auto path = path_first(bin);
  // The script argument holds doubled single quotes, double quotes, backslashes, semicolons and
  // non-ASCII UTF-8, all of which must arrive as one argument.
  const std::vector<std::string> args = {
      "-NoProfile",
      "-ExecutionPolicy",
      "Bypass",
      "-WindowStyle",
      "Hidden",
      "-Command",
      "Start-Sleep -Seconds 3;$d='C:\\Users\\O''Brien \xE2\x80\x99\xE2\x80\x99 \"x\"\\Parlune.exe';"
      "if($ok){Copy-Item 'C:\\Temp\\Parlune_update.exe' $d -Force;Start-Process $d -ArgumentList '--updated'}"};
  ASSERT_TRUE(runner->start_detached(ChildCommand{"powershell", args}));
  const fs::path log = bin / "powershell.log";
  const auto until = std::chrono::steady_clock::now() + kHangGuard;
  std::string logged;
  // The log is reread until it ends in a newline and holds a blank line, the end that
  // hex_lines(args) + "\n" gives, so a half-written log is never compared.
  while (logged.empty() || logged.back() != '\n' || logged.find("\n\n") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the detached start never ran";
    std::this_thread::sleep_for(20ms);
    std::ifstream in(log, std::ios::binary);
    logged.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(logged, hex_lines(args) + "\n");
}

}  // namespace
}  // namespace parlune::platform::win32::test
