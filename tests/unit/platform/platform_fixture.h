#pragma once
// Shared pieces of the platform tests: a long-running child process whose output is read
// line by line (and the temporary tree and environment changes of the test support).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_env.h"

namespace parlune::test {

inline std::string probe_path() { return PARLUNE_PLATFORM_PROBE; }

// A child with its stdin and stdout on pipes and stderr passed through; killed and reaped
// when it goes out of scope. `env` adds to or replaces the current environment.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of output, or nullopt at its end (or after a generous limit, against hangs).
  std::optional<std::string> read_line(std::chrono::seconds limit = std::chrono::seconds(30));
  void close_stdin();
  void kill_hard();
  // The exit code, or -1 when a signal ended it.
  int wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool reaped_ = false;
};

// A message bus of the test's own, with no services to start on demand.
class PrivateBus {
 public:
  PrivateBus(const TempTree& tree, const std::string& name);
  const std::string& address() const { return address_; }
  void stop() { daemon_.reset(); }

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

// Waits (with a generous limit, against hangs) until `path` exists.
bool wait_for_file(const std::filesystem::path& path);

}  // namespace parlune::test
