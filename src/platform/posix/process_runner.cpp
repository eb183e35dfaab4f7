// Child processes with posix_spawn from an argument vector, never through a shell, each
// leading a process group of its own. The waiting thread reads both pipes while the child
// runs (a chatty child never stalls on a full pipe), asks for its exit at every poll, and
// kills the group at the limit, past the output cap, or when what the child started keeps
// its pipes open after it has ended.
#include "platform/process_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>

#include <array>
#include <chrono>
#include <cstring>

#include "base/os_error.h"
#include "platform/posix/glib_owned.h"
#include "platform/posix/runtime_loop.h"
#include "platform/posix/unique_fd.h"

extern char** environ;

namespace parlune::platform {

namespace {

using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

// How often a child nobody waits for any more (ended at its limit, or started
// detached) is asked whether it has gone, so it never stays a zombie.
constexpr std::chrono::milliseconds kReapPoll{500};

// Attributes and file actions of one start, released on every path.
class SpawnPlan {
 public:
  SpawnPlan() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // The child starts with no blocked signals and every signal at its default, whatever
    // the thread that starts it has set up.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    flags_ = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  ~SpawnPlan() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  void open_null(int target, int mode) { ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", mode, 0); }
  void dup_to(int fd, int target) { ::posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  void own_session() { flags_ |= POSIX_SPAWN_SETSID; }
  // A process group of its own, led by the child.
  void own_group() {
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    flags_ |= POSIX_SPAWN_SETPGROUP;
  }

  // Starts `command`: a bare name is looked up on the search path. An errno on failure.
  int start(const ChildCommand& command, pid_t* pid) {
    // Only the three standard descriptors reach the child, even ones opened without
    // close-on-exec by code that is not ours.
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    ::posix_spawnattr_setflags(&attributes_, static_cast<short>(flags_));
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& arg : command.args) {
      // A NUL byte cannot pass in an argument; cutting it there would change what runs.
      if (arg.find('\0') != std::string::npos) return EINVAL;
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    if (command.program.find('\0') != std::string::npos) return EINVAL;
    const bool bare = command.program.find('/') == std::string::npos;
    return bare ? ::posix_spawnp(pid, argv[0], &actions_, &attributes_, argv.data(), environ)
                : ::posix_spawn(pid, argv[0], &actions_, &attributes_, argv.data(), environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  int flags_ = 0;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  // Only our end is non-blocking; the child's end stays as a child expects it.
  ::fcntl(pipe.read.get(), F_SETFL, ::fcntl(pipe.read.get(), F_GETFL) | O_NONBLOCK);
  return pipe;
}

// Asks on the waiting thread whether `pid` has gone, until it has, then forgets it.
void reap_later(pid_t pid) {
  auto context = posix::runtime_context();
  if (!context) return;
  g_autoptr(GSource) tick = g_timeout_source_new(static_cast<guint>(kReapPoll.count()));
  g_source_set_callback(
      tick,
      [](gpointer data) -> gboolean {
        const pid_t child = static_cast<pid_t>(GPOINTER_TO_INT(data));
        int status = 0;
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == 0 || (reaped < 0 && errno == EINTR)) return G_SOURCE_CONTINUE;
        return G_SOURCE_REMOVE;
      },
      GINT_TO_POINTER(pid), nullptr);
  g_source_attach(tick, *context);
}

// The exit code of a child that `waitid` reported as ended.
std::uint32_t exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
    return 128u + static_cast<std::uint32_t>(info.si_status);
  return 1;
}

// One child from its start to its answer; lives on the waiting thread and deletes itself
// once it has answered. The child is reaped only when the answer is given: until then its
// pid, which is also its process group's id, cannot be reused, so ending the group can
// never reach anyone else.
class RunningChild {
 public:
  RunningChild(pid_t pid, UniqueFd out, UniqueFd err, ChildLimits limits, ChildDone done)
      : pid_(pid), limits_(limits), done_(std::move(done)), started_(Clock::now()) {
    streams_[0].fd = std::move(out);
    streams_[1].fd = std::move(err);
  }

  // On the waiting thread: watch the pipes and start asking for the exit.
  void watch(GMainContext* context) {
    for (Stream& stream : streams_) {
      stream.owner = this;
      stream.source.reset(
          g_unix_fd_source_new(stream.fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
      g_source_set_callback(stream.source.get(), G_SOURCE_FUNC(on_readable), &stream, nullptr);
      g_source_attach(stream.source.get(), context);
    }
    tick_.reset(g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(1, limits_.poll.count()))));
    g_source_set_callback(tick_.get(), on_tick, this, nullptr);
    g_source_attach(tick_.get(), context);
  }

 private:
  struct Stream {
    RunningChild* owner = nullptr;
    UniqueFd fd;
    posix::AttachedSource source;
    std::string bytes;
  };

  // One read per wake-up, so a child that writes without pause shares the thread.
  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    static std::array<char, 65536> buffer;
    ssize_t got = 0;
    do got = ::read(stream->fd.get(), buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
    RunningChild* self = stream->owner;
    if (got > 0) {
      stream->bytes.append(buffer.data(), static_cast<std::size_t>(got));
      if (!self->limits_.max_output || stream->bytes.size() <= *self->limits_.max_output) return G_SOURCE_CONTINUE;
      self->end_group();
      self->finish(ChildFailure{ChildFailureKind::output, {}});
      return G_SOURCE_REMOVE;
    }
    // The end of the pipe, or a read that failed: what was read stays.
    stop_reading(*stream);
    self->answer_if_done();
    return G_SOURCE_REMOVE;
  }

  static void stop_reading(Stream& stream) {
    stream.source.reset();
    stream.fd.reset();
  }

  static gboolean on_tick(gpointer data) { return static_cast<RunningChild*>(data)->check(Clock::now()); }

  // Asks whether the child has ended, without reaping it; ends it, or what it left
  // holding its pipes, at the limits. False once it has answered.
  bool check(Clock::time_point now) {
    if (!exit_code_) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) return true;
        // Not ours to wait for any more: its pid may already be someone else's.
        gone_ = true;
        finish(ChildFailure{ChildFailureKind::status, os_error_text(errno)});
        return false;
      }
      if (info.si_pid == pid_) {
        exit_code_ = exit_code_of(info);
        ended_ = now;
        // What it wrote just before it ended may still be in the pipes: read them to the end.
        return !answer_if_done();
      }
    }
    const bool past_limit = limits_.limit && now - started_ >= *limits_.limit;
    if (exit_code_) {
      // It has ended, but something it started still holds its pipes.
      if (!past_limit && now - ended_ < limits_.drain) return true;
      end_group();
      finish(ChildOutput{*exit_code_, std::move(streams_[0].bytes), std::move(streams_[1].bytes)});
      return false;
    }
    if (!past_limit) return true;
    end_group();
    finish(ChildFailure{ChildFailureKind::timeout, {}});
    return false;
  }

  // Ends the child and everything in its process group; the child's own pid is pinned
  // until it is reaped, so the group is still ours.
  void end_group() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case it left its group
  }

  // Answers when the child has ended and both pipes have closed; true when it did.
  bool answer_if_done() {
    if (!exit_code_ || streams_[0].fd.valid() || streams_[1].fd.valid()) return false;
    finish(ChildOutput{*exit_code_, std::move(streams_[0].bytes), std::move(streams_[1].bytes)});
    return true;
  }

  // Answers once, drops what is left, reaps the child (at once when it has ended, else
  // once it has gone) and deletes this child.
  void finish(ChildResult result) {
    for (Stream& stream : streams_) stop_reading(stream);
    tick_.reset();
    if (!gone_) {
      if (exit_code_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
      } else {
        reap_later(pid_);
      }
    }
    ChildDone done = std::move(done_);
    delete this;
    done(std::move(result));
  }

  pid_t pid_;
  ChildLimits limits_;
  ChildDone done_;
  Clock::time_point started_;
  Clock::time_point ended_;
  std::array<Stream, 2> streams_;
  posix::AttachedSource tick_;
  std::optional<std::uint32_t> exit_code_;
  bool gone_ = false;  // reaped by someone else
};

class SystemProcessRunner final : public ProcessRunner {
 public:
  void run(ChildCommand command, ChildLimits limits, ChildDone done) override {
    auto started = start(command);
    if (!started) {
      done(ChildFailure{ChildFailureKind::start, started.error_text()});
      return;
    }
    auto* child = started->release(limits, std::move(done));
    GMainContext* context = started->context;
    // The waiting thread was started before the child, so this cannot fail.
    (void)posix::run_on_runtime([child, context] { child->watch(context); });
  }

  Status start_detached(ChildCommand command) override {
    auto context = posix::runtime_context();
    if (!context) return context.error();
    SpawnPlan plan;
    plan.own_session();
    plan.open_null(0, O_RDONLY);
    plan.open_null(1, O_WRONLY);
    plan.open_null(2, O_WRONLY);
    pid_t pid = -1;
    if (int error = plan.start(command, &pid); error != 0) return make_error(os_error_text(error));
    // Not waited for; only reaped once it has gone, so it leaves no zombie behind.
    reap_later(pid);
    return {};
  }

 private:
  struct Started {
    GMainContext* context;
    pid_t pid;
    UniqueFd out;
    UniqueFd err;
    RunningChild* release(ChildLimits limits, ChildDone done) {
      return new RunningChild(pid, std::move(out), std::move(err), limits, std::move(done));
    }
  };

  static Result<Started> start(const ChildCommand& command) {
    // The waiting thread first: a child must never start with nobody to reap it.
    auto context = posix::runtime_context();
    if (!context) return context.error();
    auto out = make_pipe();
    if (!out) return out.error();
    auto err = make_pipe();
    if (!err) return err.error();
    SpawnPlan plan;
    plan.own_group();
    plan.open_null(0, O_RDONLY);
    plan.dup_to(out->write.get(), 1);
    plan.dup_to(err->write.get(), 2);
    pid_t pid = -1;
    if (int error = plan.start(command, &pid); error != 0) return make_error(os_error_text(error));
    return Started{*context, pid, std::move(out->read), std::move(err->read)};
  }
};

}  // namespace

std::shared_ptr<ProcessRunner> make_system_process_runner() { return std::make_shared<SystemProcessRunner>(); }

}  // namespace parlune::platform
