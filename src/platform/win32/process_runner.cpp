// Child processes on Windows. One waiting thread drives every child through an I/O
// completion port: both pipes are read as bytes arrive (a chatty child never stalls on a
// full pipe), and at every poll the child is asked, without waiting, whether it has
// ended. Each child runs in a job object of its own, so ending it (at the limit, past the
// output cap, or when what it started keeps its pipes open after it has ended) ends
// everything it started. No thread waits per child.
#include "platform/process_runner.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/win32/child_start.h"
#include "platform/win32/error_text.h"

namespace parlune::platform {

namespace {

using win32::OwnedHandle;
using Clock = std::chrono::steady_clock;

// Completion key of the packet that tells the waiting thread to look at its inbox.
constexpr ULONG_PTR kInboxKey = 1;
constexpr DWORD kPipeBuffer = 64 * 1024;

// A pipe whose read end alone supports overlapped reads; the write end is for the child.
struct Pipe {
  OwnedHandle read;
  OwnedHandle write;
};

// Anonymous pipes cannot be read overlapped, so each pipe is a named one with a name
// nobody can guess, made by us alone, with one instance and no remote clients.
Result<Pipe> make_pipe() {
  static std::atomic<unsigned long> counter{0};
  static const unsigned long long salt = [] {
    std::random_device seed;
    return (static_cast<unsigned long long>(seed()) << 32) ^ seed();
  }();
  const std::wstring name = L"\\\\.\\pipe\\parlune-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(salt) + L"-" + std::to_wstring(++counter);
  HANDLE read =
      ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer,
                         kPipeBuffer, 0, nullptr);
  if (read == INVALID_HANDLE_VALUE) return make_error(win32::last_error_text());
  Pipe pipe{OwnedHandle(read), {}};
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE write = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (write == INVALID_HANDLE_VALUE) return make_error(win32::last_error_text());
  pipe.write = OwnedHandle(write);
  return pipe;
}

class Waiter;

// One child from its start to its answer. Owned by the waiting thread, which deletes it
// once it has answered and no read of its pipes is still in flight.
class RunningChild {
 public:
  struct Stream;
  // What a read hands the port; a completion's OVERLAPPED* leads back to its stream.
  struct Ticket {
    OVERLAPPED overlapped;
    Stream* stream;
  };
  struct Stream {
    Ticket ticket{};
    RunningChild* owner = nullptr;
    OwnedHandle pipe;
    bool reading = false;  // a read is in flight
    std::string bytes;
    std::array<char, kPipeBuffer> buffer{};
  };

  RunningChild(OwnedHandle process, OwnedHandle job, OwnedHandle out, OwnedHandle err, ChildLimits limits,
               ChildDone done)
      : process_(std::move(process)),
        job_(std::move(job)),
        limits_(limits),
        done_(std::move(done)),
        started_(Clock::now()) {
    streams_[0].pipe = std::move(out);
    streams_[1].pipe = std::move(err);
    for (Stream& stream : streams_) {
      stream.owner = this;
      stream.ticket.stream = &stream;
    }
    next_check_ = started_ + poll();
  }

  std::array<Stream, 2>& streams() { return streams_; }
  bool answered() const { return !done_; }
  bool checking() const { return !answered(); }
  Clock::time_point next_check() const { return next_check_; }
  bool can_go() const { return answered() && !streams_[0].reading && !streams_[1].reading; }

  // Starts the next read of `stream`, or closes it when the pipe has ended.
  void read_on(Stream& stream) {
    if (answered() || !stream.pipe.valid()) return;
    stream.ticket.overlapped = OVERLAPPED{};
    if (::ReadFile(stream.pipe.get(), stream.buffer.data(), kPipeBuffer, nullptr, &stream.ticket.overlapped) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      stream.reading = true;  // the port reports it either way
      return;
    }
    // The end of the pipe, or a read that failed: what was read stays.
    stream.pipe.reset();
    answer_if_done();
  }

  void on_read(Stream& stream, bool ok, DWORD got) {
    stream.reading = false;
    if (answered()) return;
    if (ok) {
      stream.bytes.append(stream.buffer.data(), got);
      if (limits_.max_output && stream.bytes.size() > *limits_.max_output) {
        end();
        return finish(ChildFailure{ChildFailureKind::output, {}});
      }
      read_on(stream);
      return;
    }
    stream.pipe.reset();
    answer_if_done();
  }

  // Asks whether the child has ended; ends it at the limit, and what it started once
  // that has held its pipes open too long after the child's end.
  void check(Clock::time_point now) {
    const bool past_limit = limits_.limit && now - started_ >= *limits_.limit;
    if (exit_code_) {
      if (!past_limit && now - ended_ < limits_.drain) {
        next_check_ = now + poll();
        return;
      }
      end();
      return finish(ChildOutput{*exit_code_, std::move(streams_[0].bytes), std::move(streams_[1].bytes)});
    }
    const DWORD state = ::WaitForSingleObject(process_.get(), 0);
    if (state == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (!::GetExitCodeProcess(process_.get(), &code))
        return finish(ChildFailure{ChildFailureKind::status, win32::last_error_text()});
      exit_code_ = code;
      ended_ = now;
      next_check_ = now + poll();
      // What it wrote just before it ended may still be in the pipes: read them to the end.
      answer_if_done();
      return;
    }
    if (state != WAIT_TIMEOUT) return finish(ChildFailure{ChildFailureKind::status, win32::last_error_text()});
    if (past_limit) {
      end();
      return finish(ChildFailure{ChildFailureKind::timeout, {}});
    }
    next_check_ = now + poll();
  }

 private:
  std::chrono::milliseconds poll() const { return std::max(limits_.poll, std::chrono::milliseconds(1)); }

  // Ends the child and everything in its job; failures are dropped.
  void end() {
    if (job_.valid()) ::TerminateJobObject(job_.get(), 1);
    ::TerminateProcess(process_.get(), 1);
  }

  void answer_if_done() {
    if (!exit_code_ || streams_[0].pipe.valid() || streams_[1].pipe.valid()) return;
    finish(ChildOutput{*exit_code_, std::move(streams_[0].bytes), std::move(streams_[1].bytes)});
  }

  // Answers once. Reads still in flight are cancelled; the waiting thread lets this child
  // go once the port has reported them.
  void finish(ChildResult result) {
    ChildDone done = std::move(done_);
    done_ = nullptr;
    process_.reset();
    job_.reset();
    for (Stream& stream : streams_)
      if (stream.reading) ::CancelIoEx(stream.pipe.get(), &stream.ticket.overlapped);
    done(std::move(result));
  }

  OwnedHandle process_;
  OwnedHandle job_;  // holds what the child starts; none when the system gave none
  ChildLimits limits_;
  ChildDone done_;
  Clock::time_point started_;
  Clock::time_point ended_;
  Clock::time_point next_check_;
  std::array<Stream, 2> streams_;
  std::optional<std::uint32_t> exit_code_;
};

// The waiting thread and its completion port, started on first use and kept for the
// life of the process.
class Waiter {
 public:
  static Result<Waiter*> get() {
    static std::mutex starting;
    static Waiter* waiter = nullptr;
    std::lock_guard lock(starting);
    if (waiter != nullptr) return waiter;
    HANDLE port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (port == nullptr) return make_error(win32::last_error_text());
    auto* made = new Waiter(OwnedHandle(port));
    try {
      std::thread([made] { made->loop(); }).detach();
    } catch (const std::system_error& error) {
      delete made;  // a later call tries again
      return make_error(std::string("failed to start the waiting thread: ") + error.what());
    }
    waiter = made;
    return waiter;
  }

  // Has `pipe` report its reads to the port.
  Status watch(HANDLE pipe) {
    if (::CreateIoCompletionPort(pipe, port_.get(), 0, 0) == nullptr) return make_error(win32::last_error_text());
    return {};
  }

  // Hands `child`, whose pipes are watched, to the waiting thread.
  void adopt(RunningChild* child) {
    post([this, child] {
      children_.push_back(child);
      for (auto& stream : child->streams()) child->read_on(stream);
    });
  }

  // Runs `work` on the waiting thread.
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(inbox_mutex_);
      inbox_.push_back(std::move(work));
    }
    ::PostQueuedCompletionStatus(port_.get(), 0, kInboxKey, nullptr);
  }

 private:
  explicit Waiter(OwnedHandle port) : port_(std::move(port)) {}

  void loop() {
    for (;;) {
      DWORD got = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      const BOOL ok = ::GetQueuedCompletionStatus(port_.get(), &got, &key, &overlapped, wait_time());
      if (overlapped != nullptr) {
        RunningChild::Stream& stream = *reinterpret_cast<RunningChild::Ticket*>(overlapped)->stream;
        stream.owner->on_read(stream, ok != FALSE, got);
      } else if (ok && key == kInboxKey) {
        run_inbox();
      }
      check_due();
      let_go_finished();
    }
  }

  DWORD wait_time() const {
    std::optional<Clock::time_point> next;
    for (const RunningChild* child : children_)
      if (child->checking() && (!next || child->next_check() < *next)) next = child->next_check();
    if (!next) return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
  }

  void run_inbox() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(inbox_mutex_);
      work.swap(inbox_);
    }
    for (auto& item : work) item();
  }

  void check_due() {
    const auto now = Clock::now();
    for (RunningChild* child : children_)
      if (child->checking() && child->next_check() <= now) child->check(now);
  }

  void let_go_finished() {
    children_.remove_if([](RunningChild* child) {
      if (!child->can_go()) return false;
      delete child;
      return true;
    });
  }

  OwnedHandle port_;
  std::mutex inbox_mutex_;
  std::deque<std::function<void()>> inbox_;
  std::list<RunningChild*> children_;  // the waiting thread's alone
};

class SystemProcessRunner final : public ProcessRunner {
 public:
  void run(ChildCommand command, ChildLimits limits, ChildDone done) override {
    // The waiting thread first: a child must never start with nobody to wait for it.
    auto waiter = Waiter::get();
    if (!waiter) return done(ChildFailure{ChildFailureKind::start, waiter.error_text()});
    auto child = start(**waiter, command, limits, done);
    if (!child) {
      // Answered from the waiting thread, like every other outcome.
      (*waiter)->post([done = std::move(done), text = child.error_text()] {
        done(ChildFailure{ChildFailureKind::start, text});
      });
      return;
    }
    (*waiter)->adopt(*child);
  }

  Status start_detached(ChildCommand command) override {
    auto null = win32::open_null_device();
    if (!null) return null.error();
    // Its own process group, so a console signal to ours never reaches it; not waited for.
    auto process = win32::start_child(command, {null->get(), null->get(), null->get()}, CREATE_NEW_PROCESS_GROUP);
    if (!process) return process.error();
    return {};
  }

 private:
  // Starts the child with its pipes watched by the port; the child is not yet adopted.
  static Result<RunningChild*> start(Waiter& waiter, const ChildCommand& command, ChildLimits limits, ChildDone& done) {
    auto null = win32::open_null_device();
    if (!null) return null.error();
    auto out = make_pipe();
    if (!out) return out.error();
    auto err = make_pipe();
    if (!err) return err.error();
    for (const Pipe* pipe : {&*out, &*err})
      if (auto watched = waiter.watch(pipe->read.get()); !watched) return watched.error();
    auto process = win32::start_child(command, {null->get(), out->write.get(), err->write.get()}, 0);
    if (!process) return process.error();
    // Into its job as soon as it has started; what it starts from then on is in the job too.
    OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.valid() && !::AssignProcessToJobObject(job.get(), process->get())) job.reset();
    // Our copies of the child's ends go now, so its pipes end when it and its own
    // children have closed theirs.
    return new RunningChild(std::move(*process), std::move(job), std::move(out->read), std::move(err->read), limits,
                            std::move(done));
  }
};

}  // namespace

std::shared_ptr<ProcessRunner> make_system_process_runner() { return std::make_shared<SystemProcessRunner>(); }

}  // namespace parlune::platform
