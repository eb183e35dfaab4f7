// Child processes with posix_spawn from an argument vector, never through a shell. The
// waiting thread reads both pipes while the child runs (a chatty child never stalls on a
// full pipe), asks for its exit at every poll, and kills it at the limit.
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

// The exit code of a wait status; a child ended by a signal counts as 128 + the signal,
// as a shell reports it.
std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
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

// One child from its start to its answer; lives on the waiting thread and deletes itself
// once it has answered.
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

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    static std::array<char, 65536> buffer;
    for (;;) {
      const ssize_t got = ::read(stream->fd.get(), buffer.data(), buffer.size());
      if (got > 0) {
        stream->bytes.append(buffer.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
      // The end of the pipe, or a read that failed: what was read stays.
      break;
    }
    stop_reading(*stream);
    stream->owner->answer_if_done();
    return G_SOURCE_REMOVE;
  }

  static void stop_reading(Stream& stream) {
    stream.source.reset();
    stream.fd.reset();
  }

  static gboolean on_tick(gpointer data) {
    auto* self = static_cast<RunningChild*>(data);
    int status = 0;
    const pid_t reaped = ::waitpid(self->pid_, &status, WNOHANG);
    if (reaped == self->pid_) {
      self->exit_code_ = exit_code_of(status);
      self->stop_tick();
      // What it wrote just before it ended may still be in the pipes: read them to the end.
      self->answer_if_done();
      return G_SOURCE_REMOVE;
    }
    if (reaped < 0 && errno != EINTR) {
      const int error = errno;
      self->stop_tick();
      self->finish(ChildFailure{ChildFailureKind::status, os_error_text(error)});
      return G_SOURCE_REMOVE;
    }
    if (self->limits_.limit && Clock::now() - self->started_ >= *self->limits_.limit) {
      ::kill(self->pid_, SIGKILL);
      self->stop_tick();
      reap_later(self->pid_);
      self->finish(ChildFailure{ChildFailureKind::timeout, {}});
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  void stop_tick() { tick_.reset(); }

  void answer_if_done() {
    if (!exit_code_ || streams_[0].fd.valid() || streams_[1].fd.valid()) return;
    finish(ChildOutput{*exit_code_, std::move(streams_[0].bytes), std::move(streams_[1].bytes)});
  }

  // Answers once, drops what is left and deletes this child.
  void finish(ChildResult result) {
    for (Stream& stream : streams_) stop_reading(stream);
    ChildDone done = std::move(done_);
    delete this;
    done(std::move(result));
  }

  pid_t pid_;
  ChildLimits limits_;
  ChildDone done_;
  Clock::time_point started_;
  std::array<Stream, 2> streams_;
  posix::AttachedSource tick_;
  std::optional<std::uint32_t> exit_code_;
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
