/*
 * Implements the shared test helpers. ChildProcess forks and execs a program with stdin and stdout
 * on pipes, then reads its stdout line by line against a deadline. The reaped_ flag ties
 * kill_hard, wait and the destructor together, so a pid is signalled or waited only while
 * unreaped. wait_for_file polls for a path. PrivateBus writes a session bus config, runs
 * dbus-daemon as a ChildProcess, and takes the bus address from its first output line.
 */
#include "platform_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

extern char** environ;

namespace parlune::test {

namespace fs = std::filesystem;

// The current environment is parsed into a map and env overrides it. Entries without '=' are
// dropped, and the resulting envp is sorted by name.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t equals = entry.find('=');
    if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : env) merged[name] = value;
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : merged) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers point into env_strings and args, so neither vector may change before execve.
  for (auto& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the exec'd program. dup2 onto 0 and 1 clears the
  // flag on those copies, so they stay open.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Dies with the test, so a test that is cut off leaves no process behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // gives up at once.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill_hard();
    wait();
  }
  close_stdin();
  if (out_ >= 0) ::close(out_);
}

// A line already in buffer_ is returned first. Example: buffer "a\nb" returns "a" and keeps "b".
// Otherwise poll waits for the time left. End of file or a read error returns nullopt, and any
// partial line stays in the buffer.
std::optional<std::string> ChildProcess::read_line(std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    // Time left is rounded down to milliseconds, so less than 1 ms counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[1024];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void ChildProcess::close_stdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void ChildProcess::kill_hard() {
  // Only an unreaped pid is signalled, because a reaped pid may already belong to another process.
  if (!reaped_) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
  if (reaped_) return -1;
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  // A child ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Checks every 20 ms for up to 30 s. It tests only that the path exists, not that writing has
// finished.
bool wait_for_file(const fs::path& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

PrivateBus::PrivateBus(const TempTree& tree, const std::string& name) {
  fs::path dir = tree.dir(name);
  fs::path config = dir / "bus.conf";
  // The config sets up a session bus that listens on a Unix socket in dir, uses EXTERNAL auth, and
  // allows any send, own and eavesdrop.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir.string()
                        << "</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy>"
                           "</busconfig>\n";
  // --nofork keeps the daemon as this child, so stop() or destruction kills it. --print-address=1
  // writes the address to the stdout pipe. The empty env map leaves the environment unchanged.
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                               "--print-address=1"},
      std::map<std::string, std::string>{});
  // The address is the first output line. It is empty if no line arrives within the 30 s default.
  address_ = daemon_->read_line().value_or("");
}

}  // namespace parlune::test
